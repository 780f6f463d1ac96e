// URL Pattern canonicalization through the URL parser, and the processing of a URLPatternInit.
#include "url/PatternCanonicalize.h"

#include "base/Ascii.h"
#include "url/PatternParser.h"
#include "url/PatternTokenizer.h"
#include "url/PercentEncoding.h"
#include "url/Url.h"
#include "url/UrlParser.h"

namespace trelmark::url::detail {
namespace {

// The URL record of "https://dummy.invalid/".
UrlRecord dummy_url() {
  UrlRecord url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.path = "/";
  return url;
}

// Counts "\/x" and "{/x}" as absolute besides "/x" when components are patterns, since both
// spellings begin with a literal slash; a URL part needs the slash itself. Empty input is
// relative, so process_init gives it the directory of the base's path.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url) return false;
  return input.size() >= 2 && (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Base URL parts are literal text, so as patterns their syntax characters must be escaped: a base
// path "/a+b" becomes "/a\+b".
std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

// Sets `target` to `value` as given (Pattern) or canonicalized (Url).
Result<void> set_component(std::optional<std::string>& target, std::string value, InitType type,
                           const EncodingCallback& canonicalize) {
  // A pattern string may hold syntax such as ":id" that a URL parser would misread, so it passes
  // through whole; PatternParser applies an encoding callback to the literal pieces only.
  if (type == InitType::Pattern) {
    target = std::move(value);
    return {};
  }
  auto canonical = canonicalize(value);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  target = std::move(*canonical);
  return {};
}

std::string strip_prefix(std::string_view value, char c) {
  return std::string(!value.empty() && value.front() == c ? value.substr(1) : value);
}

// Lets a protocol be given as "https:" or "https"; one trailing `c` at most is removed.
std::string strip_suffix(std::string_view value, char c) {
  return std::string(!value.empty() && value.back() == c ? value.substr(0, value.size() - 1) : value);
}

}  // namespace

// Parses a whole URL built around the value and reads the scheme back, so "HTTPS" gives "https".
// The empty value returns early because "://dummy.invalid/" has no scheme to parse.
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = Url::parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return fail(std::string(kInvalidPattern));
  return parsed->scheme();
}

// Encodes directly, with no dummy URL and no special case for empty input: "a@b" becomes "a%40b".
Result<std::string> canonicalize_username(std::string_view value) {
  return utf8_percent_encode(value, EncodeSet::Userinfo);
}

// Shares the username's encode set, which covers the ":" that separates the two in a URL: "a:b"
// becomes "a%3Ab".
Result<std::string> canonicalize_password(std::string_view value) {
  return utf8_percent_encode(value, EncodeSet::Userinfo);
}

// The dummy's "https" scheme makes the parser treat the value as a domain, so "EXAMPLE.com" gives
// "example.com". An https URL cannot have an empty host, hence the early return.
Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  if (!basic_parse(value, nullptr, url, ParseState::Hostname)) return fail(std::string(kInvalidPattern));
  return url.host.value_or(std::string());
}

// Checks characters, not address structure, because a literal piece of a pattern may be just a
// fragment: "[2001:DB8" gives "[2001:db8". A dotted IPv4 tail is rejected for its ".".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    if (!ascii::is_hex_digit(c) && c != '[' && c != ']' && c != ':') return fail(std::string(kInvalidPattern));
    result += ascii::lower(c);
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  // Without a protocol no port is anyone's default: the dummy URL's "https" would otherwise turn a
  // pattern's "443*" into "*" (the conformance data keeps "443*").
  url.scheme = protocol.value_or("");
  if (!basic_parse(value, nullptr, url, ParseState::Port)) return fail(std::string(kInvalidPattern));
  // The port state leaves the port unset when it is the scheme's default: "443" gives "" with
  // protocol "https" but "443" with "http". Writing the number back also drops leading zeros.
  return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The parser would add a leading "/"; "/-" stands in for it (the "-" keeps a leading "." from being
  // taken as a dot segment) and is cut off again.
  const bool leading_slash = value.front() == '/';
  const std::string modified = leading_slash ? std::string(value) : "/-" + std::string(value);
  UrlRecord url = dummy_url();
  // The path states append to the path, so the dummy's own "/" must go first or it would end up in
  // the result.
  url.path.clear();
  (void)basic_parse(modified, nullptr, url, ParseState::PathStart);  // cannot fail in the path states
  return leading_slash ? url.path : url.path.substr(2);
}

// For non-special schemes: the value is one opaque string, so slashes and dot segments get no
// special treatment. The flag and the cleared path put the record in the form that state expects.
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  url.path.clear();
  url.opaque_path = true;
  if (!basic_parse(value, nullptr, url, ParseState::OpaquePath)) return fail(std::string(kInvalidPattern));
  return url.path;
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  // The query state appends to this string and the return dereferences it, so it must be set
  // before parsing.
  url.query = std::string();
  (void)basic_parse(value, nullptr, url, ParseState::Query);  // the query state cannot fail
  return *url.query;
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url = dummy_url();
  // Must hold a value before parsing, for the same reason as the query in canonicalize_search.
  url.fragment = std::string();
  (void)basic_parse(value, nullptr, url, ParseState::Fragment);  // the fragment state cannot fail
  return *url.fragment;
}

// Looks at the opening characters only. A lone "[" is too short to count.
bool hostname_pattern_is_ipv6(std::string_view pattern) {
  if (pattern.size() < 2) return false;
  return pattern[0] == '[' || ((pattern[0] == '{' || pattern[0] == '\\') && pattern[1] == '[');
}

Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  if (type == InitType::Url) {
    result = UrlPatternInit{"", "", "", "", "", "", "", "", std::nullopt};
  }
  std::optional<Url> base_url;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) return fail("invalid base URL");
    base_url = std::move(*parsed);
    const Url& base = *base_url;
    // Each component comes from the base unless the init gives it or a less specific one.
    const bool protocol = init.protocol.has_value();
    // The flags form a chain, each true once its own or an earlier component is given: a lone port
    // blocks the base's port, pathname, search and hash, but not its protocol and hostname.
    const bool hostname = protocol || init.hostname;
    const bool port = hostname || init.port;
    const bool pathname = port || init.pathname;
    const bool search = pathname || init.search;
    const bool hash = search || init.hash;
    if (!protocol) result.protocol = process_base_url_string(base.scheme(), type);
    // Credentials are inherited for URLs only; patterns leave them unset. A given username also
    // blocks the base's password, while a given password still lets the base's username through.
    if (type != InitType::Pattern && !port && !init.username) {
      result.username = process_base_url_string(base.username(), type);
    }
    if (type != InitType::Pattern && !port && !init.username && !init.password) {
      result.password = process_base_url_string(base.password(), type);
    }
    if (!hostname) result.hostname = process_base_url_string(base.hostname(), type);
    if (!port) result.port = base.port();
    if (!pathname) result.pathname = process_base_url_string(base.pathname(), type);
    // A base without a query gives an empty string, not an unset component, so a pattern then
    // demands an empty search.
    if (!search) result.search = process_base_url_string(base.query().value_or(""), type);
    if (!hash) result.hash = process_base_url_string(base.fragment().value_or(""), type);
  }
  // Starts as success; each later step runs only while it still is, so the first error is the one
  // returned.
  Result<void> done;
  if (init.protocol) {
    done = set_component(result.protocol, strip_suffix(*init.protocol, ':'), type, canonicalize_protocol);
  }
  if (done && init.username) done = set_component(result.username, *init.username, type, canonicalize_username);
  if (done && init.password) done = set_component(result.password, *init.password, type, canonicalize_password);
  if (done && init.hostname) done = set_component(result.hostname, *init.hostname, type, canonicalize_hostname);
  // Read after the protocol step, so it is the given or the inherited protocol. For patterns it is
  // pattern text, but set_component then never calls the callbacks that would use it.
  const std::string protocol = result.protocol.value_or("");
  if (done && init.port) {
    done = set_component(result.port, *init.port, type,
                         [&](std::string_view port) { return canonicalize_port(port, protocol); });
  }
  if (done && init.pathname) {
    std::string pathname = *init.pathname;
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      // A relative pathname replaces the last segment of the base's path.
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      // Only the base path was escaped, so the given pathname keeps its syntax: base "/a+b/c" with
      // ":id" gives "/a\+b/:id".
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    // Without a protocol the pathname is taken as the common, special kind.
    const bool special = protocol.empty() || is_special_scheme(protocol);
    done = set_component(result.pathname, std::move(pathname), type,
                         special ? canonicalize_pathname : canonicalize_opaque_pathname);
  }
  if (done && init.search) {
    done = set_component(result.search, strip_prefix(*init.search, '?'), type, canonicalize_search);
  }
  if (done && init.hash) done = set_component(result.hash, strip_prefix(*init.hash, '#'), type, canonicalize_hash);
  if (!done) return std::unexpected(std::move(done.error()));
  return result;
}

}  // namespace trelmark::url::detail
