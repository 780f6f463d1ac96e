// Header validation follows the HTTP token and field-value grammar, so a bad header fails before any request.
#include "update/HttpHeaders.h"

#include <algorithm>
#include <string_view>

#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Visible ASCII, space and tab; no control characters, no bytes above 0x7E.
bool is_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7F); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<HttpHeader> validated(std::string_view name, std::string_view value) {
  if (name.empty() || !std::ranges::all_of(name, [](char c) { return is_token_char(static_cast<unsigned char>(c)); })) {
    return update_failure(UpdateErrorKind::BadHeaderName, "invalid HTTP header name");
  }
  if (!std::ranges::all_of(value, [](char c) { return is_value_char(static_cast<unsigned char>(c)); })) {
    return update_failure(UpdateErrorKind::BadHeaderValue, "failed to parse header value");
  }
  return HttpHeader{lower(name), std::string(value)};
}

}  // namespace

Result<void> HttpHeaders::insert(std::string_view name, std::string_view value) {
  auto header = validated(name, value);
  if (!header) return std::unexpected(header.error());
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
  std::string wanted = lower(name);
  return std::ranges::any_of(entries_, [&](const HttpHeader& entry) { return entry.name == wanted; });
}

}  // namespace trelmark::update
