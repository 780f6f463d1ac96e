// Typed member reading with messages that say what was found and what was expected.
#include "update/JsonFields.h"

#include "update/UpdateError.h"

namespace trelmark::update::json_fields {
namespace {

using nlohmann::json;

// Text of a value for messages; never throws on strings that are not UTF-8.
std::string text_of(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + text_of(value) + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + text_of(value) + "`";
    case json::value_t::number_float: return "floating point `" + text_of(value) + "`";
    case json::value_t::string: return "string " + text_of(value);
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary:
    case json::value_t::discarded: break;
  }
  return "value";
}

}  // namespace

std::optional<std::size_t> field_of(std::span<const Field> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (key == fields[i].name || (!fields[i].alias.empty() && key == fields[i].alias)) return i;
  }
  return std::nullopt;
}

std::unexpected<Error> invalid_type(const json& value, std::string_view expected) {
  return custom("invalid type: " + describe(value) + ", expected " + std::string(expected));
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
  if (!parsed) return custom("invalid value: string " + text_of(value) + ", expected " + parsed.error().text);
  return parsed;
}

Result<void> expect_object(const json& value, std::string_view what) {
  if (!value.is_object()) return invalid_type(value, what);
  return {};
}

}  // namespace trelmark::update::json_fields
