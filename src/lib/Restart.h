// Starting the application again: which program to start, and the start itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trelmark {

// The restart exit code: the largest signed 32-bit integer, so handlers can tell a restart from an exit.
inline constexpr int kRestartExitCode = 2147483647;

// For an executable in an application bundle (…/Contents/MacOS/exe) the program its Contents/Info.plist names
// under CFBundleExecutable, in the same MacOS folder; otherwise the executable itself.
std::filesystem::path restart_program(const std::filesystem::path& executable);

// Starts `program` with `arguments` (without the program name), inheriting the standard streams and the
// environment, without waiting for it. Returns the error text when it cannot be started.
std::string spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace trelmark
