// A compiled PCRE2 regular expression, owned and movable, with matching that reports capture groups.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"

struct pcre2_real_code_8;

namespace trelmark::url::detail {

class Regex {
 public:
  // Compiles an ECMAScript 'v'-flag regular expression (translated to PCRE2), JIT-compiled when possible.
  static Result<Regex> compile(std::string_view js_source, bool ignore_case);

  // Whether the expression matches `subject` (UTF-8). With `groups`, also fills in capture groups 1..n,
  // absent when a group took no part in the match. Fails only when PCRE2 gives up (for example at its
  // match limit).
  Result<bool> match(std::string_view subject, std::vector<std::optional<std::string>>* groups = nullptr) const;

 private:
  struct Free {
    void operator()(pcre2_real_code_8* code) const;
  };
  Regex(pcre2_real_code_8* code, std::uint32_t capture_count) : code_(code), capture_count_(capture_count) {}

  std::unique_ptr<pcre2_real_code_8, Free> code_;
  std::uint32_t capture_count_;
};

}  // namespace trelmark::url::detail
