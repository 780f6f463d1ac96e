// Decoding JSON values into C++ values, with the decoder's message on a mismatch (command arguments, settings).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Result.h"

namespace trelmark {

using Json = nlohmann::json;

// "string \"x\"", "integer `5`", "map": what was found, for messages.
std::string describe_json(const Json& value);
// For a value of the wrong JSON kind, such as a string where a number is wanted.
std::unexpected<Error> invalid_type(const Json& value, const char* expected);
// For a value of the right kind that the target cannot hold, such as 300 for an 8-bit integer.
std::unexpected<Error> invalid_value(const Json& value, const char* expected);

// Declared without a body, so decoding into a type that has no specialization fails to compile.
template <typename T>
struct Decoder;

template <typename T>
Result<T> decode(const Json& value) {
  return Decoder<T>::decode(value);
}

// Hands the value through unchanged, null included, so this decoder never fails.
template <>
struct Decoder<Json> {
  static Result<Json> decode(const Json& value) { return value; }
};

template <>
struct Decoder<bool> {
  static Result<bool> decode(const Json& value) {
    if (!value.is_boolean()) return invalid_type(value, "a boolean");
    return value.get<bool>();
  }
};

template <>
struct Decoder<std::string> {
  static Result<std::string> decode(const Json& value) {
    if (!value.is_string()) return invalid_type(value, "a string");
    return value.get<std::string>();
  }
};

template <>
struct Decoder<double> {
  static Result<double> decode(const Json& value) {
    // Integers pass as well as floating point numbers; one beyond 2^53 may be rounded by the
    // conversion to double.
    if (!value.is_number()) return invalid_type(value, "a number");
    return value.get<double>();
  }
};

// bool is an integral type in C++ too, but its own decoder above takes only JSON booleans, never 0
// or 1.
template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Decoder<T> {
  static constexpr const char* expected() {
    constexpr bool is_signed = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 1) return is_signed ? "an 8-bit integer" : "an 8-bit unsigned integer";
    if constexpr (sizeof(T) == 2) return is_signed ? "a 16-bit integer" : "a 16-bit unsigned integer";
    if constexpr (sizeof(T) == 4) return is_signed ? "a 32-bit integer" : "a 32-bit unsigned integer";
    return is_signed ? "a 64-bit integer" : "a 64-bit unsigned integer";
  }
  static Result<T> decode(const Json& value) {
    // Must come before the signed branch, because is_number_integer is also true for unsigned
    // values, and one above the int64 maximum would not survive being read as int64.
    if (value.is_number_unsigned()) {
      auto n = value.get<std::uint64_t>();
      // Compared at 64 bits before narrowing: for an 8-bit signed target 200 exceeds 127 and is
      // refused, not wrapped to a negative number.
      if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return invalid_value(value, expected());
      return static_cast<T>(n);
    }
    if (value.is_number_integer()) {
      auto n = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (n < 0) return invalid_value(value, expected());
      } else {
        if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) {
          return invalid_value(value, expected());
        }
      }
      return static_cast<T>(n);
    }
    // Floating point values end here too, even whole ones: 5.0 is refused, not converted to 5.
    return invalid_type(value, expected());
  }
};

template <typename T>
struct Decoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const Json& value) {
    if (!value.is_array()) return invalid_type(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) {
      // Going through Decoder<T> again lets vectors nest. The first bad element fails the whole
      // list, and its error is passed on without the element's index.
      auto decoded = Decoder<T>::decode(item);
      if (!decoded) return std::unexpected(decoded.error());
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

}  // namespace trelmark
