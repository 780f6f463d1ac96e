// Splits archive entry paths and refuses those that could leave the destination.
#include "update/EntryPath.h"

#include <algorithm>
#include <string>

#include "update/IoError.h"

namespace trelmark::update {

// Cuts the path at each slash in one pass from left to right, drops the first component that
// counts and collects the rest. An entry for the bundle folder itself, such as "App/", succeeds
// with an empty vector.
Result<std::vector<std::string_view>> bundle_relative_path(std::string_view entry_path) {
  auto refuse = [&] { return io_failure("Refusing archive entry outside the bundle: " + std::string(entry_path)); };
  if (entry_path.starts_with('/')) return refuse();
  std::vector<std::string_view> components;
  bool bundle_folder_seen = false;
  // After a trailing slash, start equals the size, and one last pass sees an empty part.
  for (std::size_t start = 0; start <= entry_path.size();) {
    const std::size_t end = std::min(entry_path.find('/', start), entry_path.size());
    const std::string_view part = entry_path.substr(start, end - start);
    const bool leading = start == 0;
    start = end + 1;
    // Tested before the first component is dropped, so "../x" is refused too.
    if (part == "..") return refuse();
    if (part.empty() || (part == "." && !leading)) continue;
    if (!bundle_folder_seen) {
      bundle_folder_seen = true;
      continue;
    }
    components.push_back(part);
  }
  return components;
}

}  // namespace trelmark::update
