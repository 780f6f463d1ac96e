// Where an archive entry goes inside the bundle: its path without the bundle's own folder.
#pragma once

#include <string_view>
#include <vector>

#include "base/Result.h"

namespace trelmark::update {

// The components of `entry_path` after its first one (the bundle folder, whatever its name). Empty and "."
// components are skipped, except that a leading "." counts as the first component ("./Contents/x" is
// Contents/x). Absolute paths and paths with a ".." component are refused, so nothing can point outside the
// destination. The views point into `entry_path`.
Result<std::vector<std::string_view>> bundle_relative_path(std::string_view entry_path);

}  // namespace trelmark::update
