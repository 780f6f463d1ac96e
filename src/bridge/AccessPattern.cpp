// Compiling and testing the remote URL patterns of the access table.
#include "bridge/AccessPattern.h"

#include <optional>
#include <utility>

namespace trelmark::bridge {
namespace {

void widen_to_any(std::optional<std::string>& component, std::initializer_list<std::string_view> narrow) {
  if (!component) {
    component = "*";
    return;
  }
  for (std::string_view value : narrow) {
    if (*component == value) {
      component = "*";
      return;
    }
  }
}

}  // namespace

Result<RemotePattern> RemotePattern::compile(std::string_view source) {
  const auto invalid = [source](const Error& error) {
    return fail("invalid remote URL pattern \"" + std::string(source) + "\": " + error.text);
  };
  auto init = url::parse_constructor_string(source);
  if (!init) return invalid(init.error());
  // As for any constructor string without a base URL, the text must say which scheme it is for.
  if (!init->protocol) return invalid(Error{"no scheme"});
  widen_to_any(init->search, {""});
  widen_to_any(init->hash, {""});
  widen_to_any(init->pathname, {"", "/"});
  if (init->port && init->port->empty()) init->port.reset();
  auto pattern = url::UrlPattern::create(*init, {.ignore_case = false});
  if (!pattern) return invalid(pattern.error());
  return RemotePattern(std::string(source), std::make_shared<const url::UrlPattern>(std::move(*pattern)));
}

bool RemotePattern::accepts(std::string_view url) const {
  auto matched = pattern_->test(url);
  return matched && *matched;
}

bool RemotePattern::accepts(const url::Url& url) const {
  auto matched = pattern_->test(url);
  return matched && *matched;
}

}  // namespace trelmark::bridge
