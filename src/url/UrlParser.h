// The URL record and the basic URL parser state machine, shared by Url and the URL Pattern canonicalizers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"

namespace trelmark::url::detail {

// A URL record. The host is kept serialized; the path is kept as its serialization too: a list path is
// "/" + segment for each segment (so "" is the empty list and "/" the list of one empty segment), an opaque
// path is its text.
struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

enum class ParseState {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> default_port;
};

inline constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The basic URL parser. Without a state override `url` must be a new record and receives the parsed URL.
// With one, `url` is modified in place as the URL API setters need, and parsing may stop early (success)
// or fail, leaving partial changes behind. Input is UTF-8; ill-formed sequences count as U+FFFD.
Result<void> basic_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                         std::optional<ParseState> state_override = std::nullopt);

// The URL serializer.
std::string serialize(const UrlRecord& url);

}  // namespace trelmark::url::detail
