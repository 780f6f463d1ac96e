// What the page may open: the open pattern every path must match, and the program names it may ask for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Result.h"

namespace trelmark::services {

inline constexpr std::string_view kDefaultOpenPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// A compiled pattern (PCRE2, UTF-8 with Unicode properties), shared read-only by every call.
class OpenPattern {
 public:
  static Result<OpenPattern> compile(std::string text);
  // Whether `path` matches from its start (the pattern's own "^"); it need not reach the end.
  bool matches(std::string_view path) const;
  const std::string& text() const { return text_; }

 private:
  struct Code;
  OpenPattern(std::string text, std::shared_ptr<Code> code) : text_(std::move(text)), code_(std::move(code)) {}
  std::string text_;
  std::shared_ptr<Code> code_;
};

// The pattern for the set's "open" setting: absent (null) or true the default pattern, false none, a string s
// the pattern "^(?:s)$" (the group keeps an alternation in s anchored at both ends). Another value, or a
// string that does not compile, is an error.
Result<std::optional<OpenPattern>> open_pattern_for(const nlohmann::json& setting);

// "Scoped command argument at position 0 was found, but failed regex validation {pattern}".
std::string failed_validation_message(std::string_view pattern);

// The application name for a `with` program name, compared without regard to case ("safari" → "Safari");
// "unknown program {name}" otherwise.
Result<std::string> application_for(std::string_view program);

// How macOS opens `path`: "/usr/bin/open" with the path, then "-a" and the application when one is named.
std::vector<std::string> mac_open_command(const std::string& path, const std::optional<std::string>& application);

}  // namespace trelmark::services
