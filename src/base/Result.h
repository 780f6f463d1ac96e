// The one error-value type: every operation that can fail returns Result<T>.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace trelmark {

// An expected failure. `text` is the fixed display text that reaches users and pages;
// `code` optionally tells failures apart where a caller must (an errno, or a subsystem's kind).
struct Error {
  std::string text;
  int code = 0;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text, int code = 0) {
  return std::unexpected<Error>(Error{std::move(text), code});
}

}  // namespace trelmark
