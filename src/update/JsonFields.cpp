// Typed member reading with messages that say what was found and what was expected.
#include "update/JsonFields.h"

#include "update/UpdateError.h"

namespace trelmark::update::json_fields {

using nlohmann::json;

std::optional<std::size_t> field_of(std::span<const Field> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The emptiness test matters: without it a member with the key "" would match the first field
    // that has no alias.
    if (key == fields[i].name || (!fields[i].alias.empty() && key == fields[i].alias)) return i;
  }
  return std::nullopt;
}

std::unexpected<Error> invalid_type(const json& value, const char* expected) {
  // The shared reader builds the wording; only its text is kept, so the failure leaves with the
  // ManifestFormat kind like the others here.
  return custom(trelmark::invalid_type(value, expected).error().text);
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

Result<url::Url> read_url(const json& value) {
  auto text = read<std::string>(value);
  if (!text) return std::unexpected(text.error());
  auto parsed = url::Url::parse(*text);
  // The parser's own message fills the expected part of the text.
  if (!parsed) return custom(trelmark::invalid_value(value, parsed.error().text.c_str()).error().text);
  return parsed;
}

Result<void> expect_object(const json& value, const char* what) {
  if (!value.is_object()) return invalid_type(value, what);
  return {};
}

Result<std::vector<bool>> read_members(const json& object, std::span<const Field> fields,
                                       const MemberReader& read_member) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : object.items()) {
    auto field = field_of(fields, key);
    if (!field) continue;
    // Flags are kept per field and not per key, so a name and its alias in one object collide
    // here. The message gives the main name, whichever spelling came second.
    if (seen[*field]) return duplicate_field(fields[*field].name);
    seen[*field] = true;
    if (auto read = read_member(*field, member); !read) return std::unexpected(read.error());
  }
  // An absent field is no failure at this level: its flag stays false and the caller decides.
  return seen;
}

}  // namespace trelmark::update::json_fields
