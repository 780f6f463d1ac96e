// Reading typed members of JSON objects with the reader's messages, for the settings and the release manifest.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/JsonDecoding.h"
#include "base/Result.h"
#include "url/Url.h"

namespace trelmark::update::json_fields {

// A member of a JSON object read into a record: its name and the one other name it is accepted under.
struct Field {
  std::string_view name;
  std::string_view alias = {};
};

// Index of the field that `key` names, or none for an unknown member.
std::optional<std::size_t> field_of(std::span<const Field> fields, std::string_view key);

// Failures carry the ManifestFormat kind; their texts are the reader's ("missing field `pubkey`").
std::unexpected<Error> invalid_type(const nlohmann::json& value, const char* expected);
std::unexpected<Error> missing_field(std::string_view name);
std::unexpected<Error> duplicate_field(std::string_view name);
std::unexpected<Error> custom(std::string text);

// `value` as a T, with the command decoder's texts ("invalid type: integer `5`, expected a string").
template <typename T>
Result<T> read(const nlohmann::json& value) {
  auto decoded = trelmark::decode<T>(value);
  if (!decoded) return custom(std::move(decoded.error().text));
  return decoded;
}

Result<url::Url> read_url(const nlohmann::json& value);
// Fails unless `value` is an object.
Result<void> expect_object(const nlohmann::json& value, const char* what);

// Stores `read` into `target` or passes its failure on.
template <typename T, typename Target>
Result<void> store(Result<T> read, Target& target) {
  if (!read) return std::unexpected(read.error());
  target = std::move(*read);
  return {};
}

// Hands each member of `object` that `fields` name to `read_member` (field index, value), in the object's order;
// other members are ignored. Stops at the first member given twice (under either name) or refused. Tells which
// fields were present.
using MemberReader = std::function<Result<void>(std::size_t field, const nlohmann::json& value)>;
Result<std::vector<bool>> read_members(const nlohmann::json& object, std::span<const Field> fields,
                                       const MemberReader& read_member);

}  // namespace trelmark::update::json_fields
