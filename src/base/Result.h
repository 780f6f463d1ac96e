// The one error-value type: every operation that can fail returns Result<T>.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace trelmark {

// Which failure an error is, where a caller must tell failures apart: one value of a scoped enum (a module's own
// kinds, or std::errc for an errno), kept with its enum's type, so that a kind of one enum never reads as another's.
class ErrorKind {
 public:
  ErrorKind() = default;  // none: the failure is told by its text alone
  template <typename Enum>
    requires std::is_scoped_enum_v<Enum>
  ErrorKind(Enum value) : type_(typeid(Enum)), value_(static_cast<long long>(std::to_underlying(value))) {}

  // The kind as an `Enum`; none when the error has no kind of that enum.
  template <typename Enum>
    requires std::is_scoped_enum_v<Enum>
  std::optional<Enum> as() const {
    if (type_ != typeid(Enum)) return std::nullopt;
    return static_cast<Enum>(value_);
  }

 private:
  std::type_index type_ = typeid(void);
  long long value_ = 0;
};

// An expected failure. `text` is the fixed display text that reaches users and pages.
struct Error {
  std::string text;
  ErrorKind kind{};
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text, ErrorKind kind = {}) {
  return std::unexpected<Error>(Error{std::move(text), kind});
}

}  // namespace trelmark

// TRY(expression): the value of a Result expression, or else a return of its error from the enclosing function
// (which returns a Result too). A statement expression; __extension__ keeps -Wpedantic quiet about it.
#define TRY(expression)                                                                         \
  __extension__({                                                                                \
    auto&& try_result_ = (expression);                                                           \
    if (!try_result_) return std::unexpected(std::move(try_result_).error());                    \
    *std::move(try_result_);                                                                     \
  })
