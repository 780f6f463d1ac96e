// Path text on this platform ("/" separated): normalising, joining, resolving and taking paths apart.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace trelmark::bridge::path {

inline constexpr char kSeparator = '/';

bool is_absolute(std::string_view path);
// "." segments dropped and ".." folded into their parent (dropped at the top); "." when nothing is left of a
// relative path. Not made absolute.
std::string normalize(std::string_view path);
// The parts joined with the separator, then normalised.
std::string join(const std::vector<std::string>& parts);
// From `cwd`, each part appended in turn (an absolute part replaces what came before), then normalised.
std::string resolve(std::string_view cwd, const std::vector<std::string>& parts);
// None for the root and the empty path; "." for a single relative segment.
std::optional<std::string> dirname(std::string_view path);
// The last segment; none when the path ends in ".." or has no segment.
std::optional<std::string> basename(std::string_view path);
// After the last dot of the last segment; none without a dot, or when the only dot starts the segment.
std::optional<std::string> extname(std::string_view path);
// A path as stored among the resources: root segments "_root_", ".." "_up_", "." dropped.
std::string resource_relative(std::string_view path);

}  // namespace trelmark::bridge::path
