// Typed member reading with messages that say what was found and what was expected.
#include "update/JsonFields.h"

#include "bridge/ArgumentDecoding.h"
#include "bridge/JsonText.h"
#include "update/UpdateError.h"

namespace trelmark::update::json_fields {

using nlohmann::json;

std::optional<std::size_t> field_of(std::span<const Field> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (key == fields[i].name || (!fields[i].alias.empty() && key == fields[i].alias)) return i;
  }
  return std::nullopt;
}

std::unexpected<Error> invalid_type(const json& value, std::string_view expected) {
  return custom("invalid type: " + bridge::describe_json(value) + ", expected " + std::string(expected));
}

std::unexpected<Error> missing_field(std::string_view name) {
  return custom("missing field `" + std::string(name) + "`");
}

std::unexpected<Error> duplicate_field(std::string_view name) {
  return custom("duplicate field `" + std::string(name) + "`");
}

std::unexpected<Error> custom(std::string text) {
  return update_failure(UpdateErrorKind::ManifestFormat, std::move(text));
}

Result<std::string> read_string(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Result<bool> read_bool(const json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

Result<url::Url> read_url(const json& value) {
  auto text = read_string(value);
  if (!text) return std::unexpected(text.error());
  auto parsed = url::Url::parse(*text);
  if (!parsed) return custom("invalid value: string " + bridge::to_json_text(value) + ", expected " + parsed.error().text);
  return parsed;
}

Result<void> expect_object(const json& value, std::string_view what) {
  if (!value.is_object()) return invalid_type(value, what);
  return {};
}

}  // namespace trelmark::update::json_fields
