// What opens a link on a Linux desktop: the desktop's default handler, or a named browser when it is installed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelmark::platform::gtk {

// The full path of `program` on PATH, or none.
using ProgramFinder = std::function<std::optional<std::string>(const std::string& program)>;
std::optional<std::string> find_program(const std::string& program);

// The command that opens `path`: with an application name of the shell set's program table, the matching
// program when `find` finds it; otherwise "xdg-open PATH", or "gio open PATH" where xdg-open is missing.
std::vector<std::string> gtk_open_command(const std::string& path, const std::optional<std::string>& application,
                                          const ProgramFinder& find);

}  // namespace trelmark::platform::gtk
