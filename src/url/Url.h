// A parsed WHATWG URL with the getters of the URL API.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/Result.h"
#include "url/UrlParser.h"

namespace trelmark::url {

class Url {
 public:
  // Parses `input` (UTF-8; ill-formed sequences count as U+FFFD), relative to `base` when given.
  // Failures: "invalid URL", "invalid host", "invalid port", "relative URL without a base".
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string href() const { return detail::serialize(record_); }
  // The serialized origin: scheme://host[:port] for http(s), ws(s) and ftp, the inner URL's origin for
  // blob, "null" for everything else (an opaque origin).
  std::string origin() const;
  std::string protocol() const { return record_.scheme + ':'; }
  const std::string& scheme() const { return record_.scheme; }
  const std::string& username() const { return record_.username; }
  const std::string& password() const { return record_.password; }
  // The serialized host and, when the port is not the scheme's default, ":" and the port.
  std::string host() const;
  // The serialized host; empty when the URL has none.
  const std::string& hostname() const;
  // The port in decimal; empty when the port is null, which includes the scheme's default port.
  std::string port() const;
  const std::string& pathname() const { return record_.path; }
  // "?" + query, or empty when the query is null or empty.
  std::string search() const;
  // "#" + fragment, or empty when the fragment is null or empty.
  std::string hash() const;
  const std::optional<std::string>& query() const { return record_.query; }
  const std::optional<std::string>& fragment() const { return record_.fragment; }
  bool has_opaque_path() const { return record_.opaque_path; }

 private:
  explicit Url(detail::UrlRecord record) : record_(std::move(record)) {}

  detail::UrlRecord record_;
};

}  // namespace trelmark::url
