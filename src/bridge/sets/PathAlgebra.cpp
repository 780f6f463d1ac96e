// Path text on this platform ("/" separated): normalising, joining, resolving and taking paths apart.
#include "bridge/sets/PathAlgebra.h"

namespace trelmark::bridge::path {
namespace {

// The returned views point into `path`, so the caller's text must outlive them. Empty and "."
// segments are skipped, while ".." is kept because each caller treats it differently:
// "/a//./../b/" gives "a", "..", "b".
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(kSeparator, start);
    if (end == std::string_view::npos) end = path.size();
    auto segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") out.push_back(segment);
    start = end + 1;
  }
  return out;
}

// With no parts the result is "/" for an absolute path and empty for a relative one; `normalize`
// and `dirname` turn that empty text into ".".
std::string assemble(bool absolute, const std::vector<std::string_view>& parts) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += kSeparator;
    out += parts[i];
  }
  return out;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == kSeparator; }

std::string normalize(std::string_view path) {
  std::vector<std::string_view> kept;
  for (auto segment : segments(path)) {
    if (segment == "..") {
      // A ".." removes the segment kept before it, so "a/b/../c" becomes "a/c".
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(segment);
    }
  }
  std::string out = assemble(is_absolute(path), kept);
  return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // An absolute later part does not restart the path here, unlike in `resolve`: {"a", "/b"} is
    // glued to "a//b" and normalised to "a/b".
    if (!joined.empty() && joined.back() != kSeparator) joined += kSeparator;
    joined += part;
  }
  return normalize(joined);
}

std::string resolve(std::string_view cwd, const std::vector<std::string>& parts) {
  std::string path(cwd);
  for (const auto& part : parts) {
    if (is_absolute(part)) {
      // From "/home", the parts {"a", "/b", "c"} drop everything before "/b" and end as "/b/c".
      path = part;
    } else if (!part.empty()) {
      if (!path.empty() && path.back() != kSeparator) path += kSeparator;
      path += part;
    }
  }
  return normalize(path);
}

std::optional<std::string> dirname(std::string_view path) {
  auto parts = segments(path);
  if (parts.empty()) return std::nullopt;
  // The path is not normalised first, so ".." counts as a segment like the others: "a/.." has the
  // parent "a", and "/a" has "/".
  parts.pop_back();
  std::string parent = assemble(is_absolute(path), parts);
  return parent.empty() ? "." : parent;
}

std::optional<std::string> basename(std::string_view path) {
  auto parts = segments(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::optional<std::string> extname(std::string_view path) {
  auto name = basename(path);
  if (!name) return std::nullopt;
  auto dot = name->rfind('.');
  // A dot at index 0 marks a hidden name, so ".profile" has no extension. "a.tar.gz" gives "gz",
  // and "a." gives an empty extension rather than none.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

std::string resource_relative(std::string_view path) {
  std::string out;
  auto add = [&](std::string_view segment) {
    if (!out.empty()) out += kSeparator;
    out += segment;
  };
  // Nothing is folded, so the text keeps every step and never starts with the separator: "/a/../b"
  // becomes "_root_/a/_up_/b".
  if (is_absolute(path)) add("_root_");
  for (auto segment : segments(path)) add(segment == ".." ? "_up_" : segment);
  return out;
}

}  // namespace trelmark::bridge::path
