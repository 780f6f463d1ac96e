// URL pattern creation (components compiled once) and matching of URLs and inits against it.
#include "url/UrlPattern.h"

#include "url/PatternCanonicalize.h"
#include "url/UrlParser.h"
#include "url/Utf8.h"

namespace trelmark::url {
namespace {

using detail::PatternComponent;
using detail::PatternOptions;

Result<std::string> encode_port(std::string_view value) { return detail::canonicalize_port(value); }

std::optional<std::string> to_scalar_values(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return detail::to_scalar_values(*text);
}

// The init as a scalar value string dictionary would arrive: ill-formed UTF-8 becomes U+FFFD.
UrlPatternInit scalar_values(const UrlPatternInit& init) {
  return UrlPatternInit{to_scalar_values(init.protocol), to_scalar_values(init.username),
                        to_scalar_values(init.password), to_scalar_values(init.hostname),
                        to_scalar_values(init.port),     to_scalar_values(init.pathname),
                        to_scalar_values(init.search),   to_scalar_values(init.hash),
                        to_scalar_values(init.base_url)};
}

}  // namespace

Result<UrlPattern> UrlPattern::create(std::string_view constructor_string, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
  auto init = parse_constructor_string(constructor_string);
  if (!init) return std::unexpected(std::move(init.error()));
  if (!base_url && !init->protocol) return fail("invalid URL pattern: relative pattern without a base URL");
  if (base_url) init->base_url = std::string(*base_url);
  return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& input, UrlPatternOptions options) {
  auto processed = detail::process_init(scalar_values(input), detail::InitType::Pattern);
  if (!processed) return std::unexpected(std::move(processed.error()));
  UrlPatternInit& init = *processed;
  for (std::optional<std::string>* component : {&init.protocol, &init.username, &init.password, &init.hostname,
                                                &init.port, &init.pathname, &init.search, &init.hash}) {
    if (!*component) *component = "*";
  }
  if (detail::is_special_scheme(*init.protocol)) {
    const std::optional<std::uint16_t> port = detail::default_port(*init.protocol);
    if (port && *init.port == std::to_string(*port)) init.port = "";
  }

  const auto compile = &PatternComponent::compile;
  auto protocol = compile(*init.protocol, detail::canonicalize_protocol, detail::kDefaultOptions);
  if (!protocol) return std::unexpected(std::move(protocol.error()));
  auto username = compile(*init.username, detail::canonicalize_username, detail::kDefaultOptions);
  if (!username) return std::unexpected(std::move(username.error()));
  auto password = compile(*init.password, detail::canonicalize_password, detail::kDefaultOptions);
  if (!password) return std::unexpected(std::move(password.error()));
  auto hostname = compile(*init.hostname,
                          detail::hostname_pattern_is_ipv6(*init.hostname) ? detail::canonicalize_ipv6_hostname
                                                                           : detail::canonicalize_hostname,
                          detail::kHostnameOptions);
  if (!hostname) return std::unexpected(std::move(hostname.error()));
  auto port = compile(*init.port, encode_port, detail::kDefaultOptions);
  if (!port) return std::unexpected(std::move(port.error()));

  PatternOptions compile_options = detail::kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  PatternOptions path_options = detail::kPathnameOptions;
  path_options.ignore_case = options.ignore_case;
  auto pathname = protocol->matches_special_scheme()
                      ? compile(*init.pathname, detail::canonicalize_pathname, path_options)
                      : compile(*init.pathname, detail::canonicalize_opaque_pathname, compile_options);
  if (!pathname) return std::unexpected(std::move(pathname.error()));
  auto search = compile(*init.search, detail::canonicalize_search, compile_options);
  if (!search) return std::unexpected(std::move(search.error()));
  auto hash = compile(*init.hash, detail::canonicalize_hash, compile_options);
  if (!hash) return std::unexpected(std::move(hash.error()));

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

std::optional<UrlPattern::Inputs> UrlPattern::url_inputs(std::string_view url,
                                                         std::optional<std::string_view> base_url) {
  std::optional<Url> base;
  if (base_url) {
    auto parsed_base = Url::parse(*base_url);
    if (!parsed_base) return std::nullopt;
    base = std::move(*parsed_base);
  }
  auto parsed = Url::parse(url, base ? &*base : nullptr);
  if (!parsed) return std::nullopt;
  return url_inputs(*parsed);
}

UrlPattern::Inputs UrlPattern::url_inputs(const Url& url) {
  return Inputs{url.scheme(),   url.username(), url.password(),           url.hostname(),
                url.port(),     url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
}

std::optional<UrlPattern::Inputs> UrlPattern::init_inputs(const UrlPatternInit& input) {
  auto processed = detail::process_init(scalar_values(input), detail::InitType::Url);
  if (!processed) return std::nullopt;  // an init that does not canonicalize matches nothing
  return Inputs{*processed->protocol, *processed->username, *processed->password, *processed->hostname,
                *processed->port,     *processed->pathname, *processed->search,   *processed->hash};
}

Result<std::optional<UrlPatternResult>> UrlPattern::match(const std::optional<Inputs>& inputs, bool want_groups) const {
  if (!inputs) return std::nullopt;
  std::array<std::vector<std::optional<std::string>>, kCount> groups;
  for (std::size_t i = 0; i < kCount; ++i) {
    auto matched = components_[i].regex.match((*inputs)[i], want_groups ? &groups[i] : nullptr);
    if (!matched) return std::unexpected(std::move(matched.error()));
    if (!*matched) return std::nullopt;
  }
  UrlPatternResult result;
  if (!want_groups) return result;
  UrlPatternComponentResult* results[kCount] = {&result.protocol, &result.username, &result.password,
                                                &result.hostname, &result.port,     &result.pathname,
                                                &result.search,   &result.hash};
  for (std::size_t i = 0; i < kCount; ++i) {
    results[i]->input = (*inputs)[i];
    const std::vector<std::string>& names = components_[i].group_names;
    for (std::size_t g = 0; g < names.size(); ++g) {
      results[i]->groups.emplace_back(names[g], g < groups[i].size() ? groups[i][g] : std::nullopt);
    }
  }
  return result;
}

Result<bool> UrlPattern::matches(const std::optional<Inputs>& inputs) const {
  auto matched = match(inputs, false);
  if (!matched) return std::unexpected(std::move(matched.error()));
  return matched->has_value();
}

Result<bool> UrlPattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  return matches(url_inputs(url, base_url));
}

Result<bool> UrlPattern::test(const Url& url) const { return matches(url_inputs(url)); }

Result<bool> UrlPattern::test(const UrlPatternInit& input) const { return matches(init_inputs(input)); }

Result<std::optional<UrlPatternResult>> UrlPattern::exec(std::string_view url,
                                                         std::optional<std::string_view> base_url) const {
  return match(url_inputs(url, base_url), true);
}

Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInit& input) const {
  return match(init_inputs(input), true);
}

}  // namespace trelmark::url
