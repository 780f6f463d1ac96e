// URL pattern creation (components compiled once) and matching of URLs and inits against it.
#include "url/UrlPattern.h"

#include "base/Utf8.h"
#include "url/PatternCanonicalize.h"
#include "url/UrlParser.h"

namespace trelmark::url {
namespace {

using detail::PatternComponent;
using detail::PatternOptions;

// An absent member stays absent instead of turning into an empty string: create later gives absent
// components "*", while an empty one stays a pattern for empty text.
std::optional<std::string> to_scalar_values(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return utf8::to_scalar_values(*text);
}

// The init as a scalar value string dictionary would arrive: ill-formed UTF-8 becomes U+FFFD.
UrlPatternInit scalar_values(const UrlPatternInit& init) {
  // The initializers are positional, so they must follow the declaration order of UrlPatternInit.
  // All members have the same type, so a swapped pair would still compile.
  return UrlPatternInit{to_scalar_values(init.protocol), to_scalar_values(init.username),
                        to_scalar_values(init.password), to_scalar_values(init.hostname),
                        to_scalar_values(init.port),     to_scalar_values(init.pathname),
                        to_scalar_values(init.search),   to_scalar_values(init.hash),
                        to_scalar_values(init.base_url)};
}

// Absent and empty text both give an empty view, so a URL without a query matches like one with an
// empty query. The view points into the caller's string, which must outlive it.
std::string_view or_empty(const std::optional<std::string>& text) { return text ? std::string_view(*text) : ""; }

// Whether there was a match, or the failure of the regular-expression engine.
Result<bool> found(Result<std::optional<UrlPatternResult>> matched) {
  if (!matched) return std::unexpected(std::move(matched.error()));
  return matched->has_value();
}

}  // namespace

// Parses the string into an init, attaches the base, and leaves canonicalization and compilation
// to the overload taking an init.
Result<UrlPattern> UrlPattern::create(std::string_view constructor_string, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return std::unexpected(std::move(init.error()));
  // Only presence is tested here, so a protocol that is given but empty passes.
  if (!base_url && !init->protocol) return fail("invalid URL pattern: relative pattern without a base URL");
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& input, UrlPatternOptions options) {
  auto processed = detail::process_init(scalar_values(input), detail::InitType::Pattern);
  if (!processed) return std::unexpected(std::move(processed.error()));
  UrlPatternInit& init = *processed;
  // Filling in wildcards has to wait until process_init has run, since that call must still see
  // which members were absent. After the loop all eight components hold a value, which the
  // dereferences below rely on. base_url is not a component and is left out.
  for (std::optional<std::string>* component : {&init.protocol, &init.username, &init.password, &init.hostname,
                                                &init.port, &init.pathname, &init.search, &init.hash}) {
    if (!*component) *component = "*";
  }
  // Only special schemes have a default port.
  if (const std::optional<std::uint16_t> port = detail::default_port(*init.protocol);
      port && *init.port == std::to_string(*port)) {
    init.port = "";
  }

  const auto compile = &PatternComponent::compile;
  auto protocol = compile(*init.protocol, detail::canonicalize_protocol, detail::kDefaultOptions);
  if (!protocol) return std::unexpected(std::move(protocol.error()));
  auto username = compile(*init.username, detail::canonicalize_username, detail::kDefaultOptions);
  if (!username) return std::unexpected(std::move(username.error()));
  auto password = compile(*init.password, detail::canonicalize_password, detail::kDefaultOptions);
  if (!password) return std::unexpected(std::move(password.error()));
  // The canonicalizer is chosen from the pattern text before compiling, because IPv6 hostnames
  // need their own.
  auto hostname = compile(*init.hostname,
                          detail::hostname_pattern_is_ipv6(*init.hostname) ? detail::canonicalize_ipv6_hostname
                                                                           : detail::canonicalize_hostname,
                          detail::kHostnameOptions);
  if (!hostname) return std::unexpected(std::move(hostname.error()));
  // The lambda gives compile a callable that takes just the one string_view.
  auto port = compile(*init.port, [](std::string_view value) { return detail::canonicalize_port(value); },
                      detail::kDefaultOptions);
  if (!port) return std::unexpected(std::move(port.error()));

  // ignore_case reaches only pathname, search and hash. The five components compiled above use
  // fixed options, so the caller's flag has no effect on them.
  PatternOptions compile_options = detail::kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  PatternOptions path_options = detail::kPathnameOptions;
  path_options.ignore_case = options.ignore_case;
  // This asks the compiled protocol, not its text, so protocol must be compiled before pathname. A
  // protocol such as "data", which matches no special scheme, gets the opaque path canonicalizer
  // and no pathname options.
  auto pathname = protocol->matches_special_scheme()
                      ? compile(*init.pathname, detail::canonicalize_pathname, path_options)
                      : compile(*init.pathname, detail::canonicalize_opaque_pathname, compile_options);
  if (!pathname) return std::unexpected(std::move(pathname.error()));
  auto search = compile(*init.search, detail::canonicalize_search, compile_options);
  if (!search) return std::unexpected(std::move(search.error()));
  auto hash = compile(*init.hash, detail::canonicalize_hash, compile_options);
  if (!hash) return std::unexpected(std::move(hash.error()));

  // The order must be that of the Index enum, because the accessors and match look components up
  // by it.
  return UrlPattern(std::array<Component, kCount>{std::move(*protocol), std::move(*username), std::move(*password),
                                                  std::move(*hostname), std::move(*port), std::move(*pathname),
                                                  std::move(*search), std::move(*hash)});
}

bool UrlPattern::has_regexp_groups() const {
  for (const Component& component : components_) {
    if (component.has_regexp_groups) return true;
  }
  return false;
}

Result<std::optional<UrlPatternResult>> UrlPattern::match_url(std::string_view url,
                                                              std::optional<std::string_view> base_url,
                                                              bool want_groups) const {
  std::optional<Url> base;
  if (base_url) {
    auto parsed_base = Url::parse(*base_url);
    // A base that does not parse means no match, not an error, even when `url` is absolute and
    // would parse alone.
    if (!parsed_base) return std::nullopt;
    base = std::move(*parsed_base);
  }
  auto parsed = Url::parse(url, base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  return match_url(*parsed, want_groups);
}

Result<std::optional<UrlPatternResult>> UrlPattern::match_url(const Url& url, bool want_groups) const {
  // Inputs holds only views, so this local keeps the port text alive until match returns.
  const std::string port = url.port();  // the one component a URL does not hold as text
  return match(Inputs{url.scheme(), url.username(), url.password(), url.hostname(), port, url.pathname(),
                      or_empty(url.query()), or_empty(url.fragment())},
               want_groups);
}

Result<std::optional<UrlPatternResult>> UrlPattern::match_init(const UrlPatternInit& input, bool want_groups) const {
  // `processed` owns the strings that the views below point into. Unlike create, nothing fills
  // absent components here, so the dereferences depend on process_init setting all eight for
  // InitType::Url.
  const auto processed = detail::process_init(scalar_values(input), detail::InitType::Url);
  if (!processed) return std::nullopt;  // an init that does not canonicalize matches nothing
  return match(Inputs{*processed->protocol, *processed->username, *processed->password, *processed->hostname,
                      *processed->port, *processed->pathname, *processed->search, *processed->hash},
               want_groups);
}

// Has three outcomes: an error when the regex engine fails, nullopt at the first component that
// does not match, and otherwise a result. Components run in Index order, so an earlier mismatch
// hides an engine failure that a later component would have had.
Result<std::optional<UrlPatternResult>> UrlPattern::match(const Inputs& inputs, bool want_groups) const {
  std::array<std::vector<std::optional<std::string>>, kCount> groups;
  for (std::size_t i = 0; i < kCount; ++i) {
    auto matched = components_[i].regex.match(inputs[i], want_groups ? &groups[i] : nullptr);
    if (!matched) return std::unexpected(std::move(matched.error()));
    if (!*matched) return std::nullopt;
  }
  UrlPatternResult result;
  // The result is present but its members are empty, which is enough for test, as found looks only
  // at presence.
  if (!want_groups) return result;
  // Maps each Index value to its result member, so this order must follow the enum too.
  UrlPatternComponentResult* results[kCount] = {&result.protocol, &result.username, &result.password,
                                                &result.hostname, &result.port,     &result.pathname,
                                                &result.search,   &result.hash};
  for (std::size_t i = 0; i < kCount; ++i) {
    // Copies the viewed text, so the result stays valid after the URL or init is gone.
    results[i]->input = inputs[i];
    const std::vector<std::string>& names = components_[i].group_names;
    for (std::size_t g = 0; g < names.size(); ++g) {
      // A name without a captured entry gets nullopt: names "a" and "b" with the single capture
      // "x" give a = "x" and b absent.
      results[i]->groups.emplace_back(names[g], g < groups[i].size() ? groups[i][g] : std::nullopt);
    }
  }
  return result;
}

Result<bool> UrlPattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  // Shares its path with exec, so both agree on what matches; passing false skips collecting
  // groups.
  return found(match_url(url, base_url, false));
}

Result<bool> UrlPattern::test(const Url& url) const { return found(match_url(url, false)); }

Result<bool> UrlPattern::test(const UrlPatternInit& input) const { return found(match_init(input, false)); }

Result<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view url,
                                                         std::optional<std::string_view> base_url) const {
  return match_url(url, base_url, true);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input) const {
  return match_init(input, true);
}

}  // namespace trelmark::url
