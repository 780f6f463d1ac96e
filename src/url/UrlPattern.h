// URL patterns (WHATWG URL Pattern): construction from a constructor string or an init, test and exec.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "url/PatternComponent.h"
#include "url/Url.h"

namespace trelmark::url {

// The components of a pattern (or of a URL to match); an absent member is not given.
struct UrlPatternInit {
  std::optional<std::string> protocol = std::nullopt;
  std::optional<std::string> username = std::nullopt;
  std::optional<std::string> password = std::nullopt;
  std::optional<std::string> hostname = std::nullopt;
  std::optional<std::string> port = std::nullopt;
  std::optional<std::string> pathname = std::nullopt;
  std::optional<std::string> search = std::nullopt;
  std::optional<std::string> hash = std::nullopt;
  std::optional<std::string> base_url = std::nullopt;

  bool operator==(const UrlPatternInit&) const = default;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name → matched text, in pattern order; absent when an optional group did not take part.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

// The constructor-string parser alone: the components that `input` names, others left absent, no
// compilation. (A hostname without a port gives the empty port, as the standard's parser does.)
// Fails with "invalid URL pattern" when the string cannot be tokenized or its protocol does not compile.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

class UrlPattern {
 public:
  // From an init: absent components match anything ("*"), unless base_url supplies them.
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});
  // From a constructor string such as "https://*.example.com/:path*", resolved against `base_url` if given;
  // without a base the string must name a protocol.
  static Result<UrlPattern> create(std::string_view constructor_string,
                                   std::optional<std::string_view> base_url = std::nullopt,
                                   UrlPatternOptions options = {});

  // Whether the URL (relative to `base_url` when given) matches. A URL that does not parse matches nothing.
  // Fails only when the regular-expression engine gives up on a component.
  Result<bool> test(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  Result<bool> test(const UrlPatternInit& input) const;
  // For a URL already parsed, so that one parse serves several patterns.
  Result<bool> test(const Url& url) const;
  // As test, with the matched inputs and groups of every component; nullopt when there is no match.
  Result<std::optional<UrlPatternResult>> exec(std::string_view url,
                                               std::optional<std::string_view> base_url = std::nullopt) const;
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInit& input) const;

  // The normalized pattern string of each component.
  const std::string& protocol() const { return components_[kProtocol].pattern; }
  const std::string& username() const { return components_[kUsername].pattern; }
  const std::string& password() const { return components_[kPassword].pattern; }
  const std::string& hostname() const { return components_[kHostname].pattern; }
  const std::string& port() const { return components_[kPort].pattern; }
  const std::string& pathname() const { return components_[kPathname].pattern; }
  const std::string& search() const { return components_[kSearch].pattern; }
  const std::string& hash() const { return components_[kHash].pattern; }
  // Whether any component holds a custom regular expression group such as "(\\d+)".
  bool has_regexp_groups() const;

 private:
  using Component = detail::PatternComponent;

  enum Index { kProtocol, kUsername, kPassword, kHostname, kPort, kPathname, kSearch, kHash, kCount };
  // The text of each component of the URL or init being matched; the caller keeps the storage.
  using Inputs = std::array<std::string_view, kCount>;

  explicit UrlPattern(std::array<Component, kCount> components) : components_(std::move(components)) {}

  // The match result, with groups only when `want_groups`; nullopt also when the URL does not parse or the init
  // does not canonicalize, since such input matches nothing.
  Result<std::optional<UrlPatternResult>> match_url(std::string_view url, std::optional<std::string_view> base_url,
                                                    bool want_groups) const;
  Result<std::optional<UrlPatternResult>> match_url(const Url& url, bool want_groups) const;
  Result<std::optional<UrlPatternResult>> match_init(const UrlPatternInit& input, bool want_groups) const;
  Result<std::optional<UrlPatternResult>> match(const Inputs& inputs, bool want_groups) const;

  std::array<Component, kCount> components_;
};

}  // namespace trelmark::url
