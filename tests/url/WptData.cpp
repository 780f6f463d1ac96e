// Web Platform Tests data loading (with lone-surrogate repair) and the per-file tally.
#include "url/WptData.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "support/Files.h"

namespace trelmark::url::test {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// The UTF-16 unit of a "\uXXXX" escape starting at `pos`, or -1.
int escaped_unit(const std::string& text, std::size_t pos) {
  if (pos + 6 > text.size() || text[pos] != '\\' || text[pos + 1] != 'u') return -1;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    if (!is_hex(text[i])) return -1;
  }
  return std::stoi(text.substr(pos + 2, 4), nullptr, 16);
}

std::string repair_lone_surrogates(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    const int unit = escaped_unit(text, i);
    if (unit < 0) {  // some other escape: copy it whole so an escaped backslash is not misread
      out += text[i];
      if (i + 1 < text.size()) out += text[++i];
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    const int next = escaped_unit(text, i + 6);
    if (high && next >= 0xDC00 && next <= 0xDFFF) {
      out += text.substr(i, 12);
      i += 11;
    } else if (high || low) {
      out += "\\uFFFD";
      i += 5;
    } else {
      out += text.substr(i, 6);
      i += 5;
    }
  }
  return out;
}

}  // namespace

nlohmann::json load_wpt(std::string_view name) {
  const std::string path = std::string(TRELMARK_CONFORMANCE) + "/" + std::string(name);
  if (!std::ifstream(path)) throw std::runtime_error("cannot read " + path);
  return nlohmann::json::parse(repair_lone_surrogates(test_support::read_file(path)));
}

void Tally::fail(std::string description) {
  ++failed_;
  if (failures_.size() < 40) failures_.push_back(std::move(description));
}

void Tally::report(std::string_view file) const {
  std::printf("%.*s: %d passed, %d failed\n", static_cast<int>(file.size()), file.data(), passed_, failed_);
  for (const std::string& failure : failures_) std::printf("  FAILED %s\n", failure.c_str());
  std::fflush(stdout);
}

}  // namespace trelmark::url::test
