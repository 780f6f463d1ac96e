// Semantic Versioning 2.0.0 versions: strict parsing, canonical text and the order in which updates are offered.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

namespace trelmark {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty when there is none
  std::vector<std::string> build;        // build-metadata identifiers; empty when there is none

  // The whole text must be a version: no leading "v", no surrounding space. The error text says what is
  // wrong and where ("invalid leading zero in minor version number").
  static Result<SemVer> parse(std::string_view text);

  // Canonical text: "1.2.3-rc.1+build.5".
  std::string to_string() const;

  // Equal only when every part is the same, build metadata included.
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// The update order: Semantic Versioning precedence, then build metadata as a last key (none below any;
// identifiers compared like pre-release ones, numeric values ignoring leading zeros and, at equal value, more
// leading zeros above fewer). It is total and agrees with ==, so 0.1.0+2 > 0.1.0 and 0.1.0-rc.1 < 0.1.0.
std::strong_ordering compare(const SemVer& a, const SemVer& b);

inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return compare(a, b); }

}  // namespace trelmark
