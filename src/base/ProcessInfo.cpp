// Facts about this process fixed at start: its executable and its arguments.
#include "base/ProcessInfo.h"

#include <system_error>

namespace trelmark {
namespace {

std::vector<std::string>& arguments() {
  static std::vector<std::string> value;
  return value;
}

}  // namespace

void record_startup_arguments(int argc, char** argv) {
  arguments().assign(argv + (argc > 0 ? 1 : 0), argv + argc);
  starting_executable();  // pin it now, before anything can replace the files
}

const std::vector<std::string>& startup_arguments() { return arguments(); }

const std::optional<std::filesystem::path>& starting_executable() {
  static const std::optional<std::filesystem::path> path = []() -> std::optional<std::filesystem::path> {
    std::error_code error;
    auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return resolved;
  }();
  return path;
}

}  // namespace trelmark
