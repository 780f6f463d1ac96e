// Header validation follows the HTTP token and field-value grammar, so a bad header fails before any request.
#include "update/HttpHeaders.h"

#include <algorithm>
#include <string_view>

#include "base/Ascii.h"
#include "base/HttpText.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

// Shared gate of insert and append, which run it before they touch the list. The name is checked
// first, so a header with both parts bad fails as BadHeaderName. An empty name is refused
// explicitly because all_of holds for an empty range; for the same reason an empty value passes.
Result<HttpHeader> validated(std::string_view name, std::string_view value) {
  if (name.empty() || !std::ranges::all_of(name, http::is_token_char)) {
    return update_failure(UpdateErrorKind::BadHeaderName, "invalid HTTP header name");
  }
  if (!std::ranges::all_of(value, http::is_field_value_char)) {
    return update_failure(UpdateErrorKind::BadHeaderValue, "failed to parse header value");
  }
  // insert and contains compare stored names with plain ==, which works only while each entry is
  // lowered here: "X-Token" is kept as "x-token".
  return HttpHeader{ascii::lower(name), std::string(value)};
}

}  // namespace

Result<void> HttpHeaders::insert(std::string_view name, std::string_view value) {
  auto header = validated(name, value);
  if (!header) return std::unexpected(header.error());
  // The replacement goes to the end and does not take the old position.
  std::erase_if(entries_, [&](const HttpHeader& entry) { return entry.name == header->name; });
  entries_.push_back(std::move(*header));
  return {};
}

Result<void> HttpHeaders::append(std::string_view name, std::string_view value) {
  auto header = validated(name, value);
  if (!header) return std::unexpected(header.error());
  entries_.push_back(std::move(*header));
  return {};
}

bool HttpHeaders::contains(std::string_view name) const {
  std::string wanted = ascii::lower(name);
  return std::ranges::any_of(entries_, [&](const HttpHeader& entry) { return entry.name == wanted; });
}

}  // namespace trelmark::update
