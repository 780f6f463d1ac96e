// Reading typed members of JSON objects with the reader's messages, for the settings and the release manifest.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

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
std::unexpected<Error> invalid_type(const nlohmann::json& value, std::string_view expected);
std::unexpected<Error> missing_field(std::string_view name);
std::unexpected<Error> duplicate_field(std::string_view name);
std::unexpected<Error> custom(std::string text);

Result<std::string> read_string(const nlohmann::json& value);
Result<bool> read_bool(const nlohmann::json& value);
Result<url::Url> read_url(const nlohmann::json& value);
// Fails unless `value` is an object.
Result<void> expect_object(const nlohmann::json& value, std::string_view what);

}  // namespace trelmark::update::json_fields
