// Facts about this process fixed at start: its executable and its arguments.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trelmark {

// Records the command line as received; main calls it first.
void record_startup_arguments(int argc, char** argv);

// The arguments after the program name.
const std::vector<std::string>& startup_arguments();

// The executable's path as it was when the process started (determined once, then kept: it still names the
// path of the start after an update has replaced the files). Empty when it cannot be determined.
const std::optional<std::filesystem::path>& starting_executable();

}  // namespace trelmark
