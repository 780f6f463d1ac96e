// The URL API getters over a parsed URL record, and the origin of a URL.
#include "url/Url.h"

#include <utility>

namespace trelmark::url {

// Builds a URL from text and answers questions about its parts. Parsing fills a local record that
// is wrapped in a Url only on success, so a failed parse yields no half-filled object. The getters
// below read that record and add the separators it leaves out.
Result<Url> Url::parse(std::string_view input, const Url* base) {
  detail::UrlRecord record;
  auto parsed = detail::basic_parse(input, base != nullptr ? &base->record_ : nullptr, record);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return Url(std::move(record));
}

std::string Url::origin() const {
  const std::string& scheme = record_.scheme;
  if (scheme == "blob") {
    auto inner = parse(record_.path);
    // The scheme test also limits the recursion to one level: a blob URL inside a blob URL gives
    // "null".
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    return scheme + "://" + host();
  }
  return "null";
}

std::string Url::host() const {
  if (!record_.host) return {};
  if (!record_.port) return *record_.host;
  return *record_.host + ':' + std::to_string(*record_.port);
}

const std::string& Url::hostname() const {
  // Static, because the getter returns a reference that must outlive the call.
  static const std::string kNone;
  return record_.host ? *record_.host : kNone;
}

std::string Url::port() const { return record_.port ? std::to_string(*record_.port) : std::string(); }

std::string Url::search() const {
  // A null and an empty query look the same here, while href() still writes the "?" of an empty
  // one.
  if (!record_.query || record_.query->empty()) return {};
  return '?' + *record_.query;
}

std::string Url::hash() const {
  if (!record_.fragment || record_.fragment->empty()) return {};
  return '#' + *record_.fragment;
}

}  // namespace trelmark::url
