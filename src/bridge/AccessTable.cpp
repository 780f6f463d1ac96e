// Matching one grant entry against a call's origin, window and web view.
#include "bridge/AccessTable.h"

#include <algorithm>

#include "bridge/Wildcard.h"

namespace trelmark::bridge {
namespace {

// Decides whether one grant entry covers a call: GrantEntry::admits() first has
// CallContext::matches() compare the call's origin, then needs one pattern to fit the web view's
// or the window's label. An empty pattern list fits nothing.
bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns, [label](const std::string& pattern) { return wildcard_match(pattern, label); });
}

}  // namespace

// Parsed before the text is moved away. A URL that does not parse still counts as remote, so it
// matches neither a local grant nor a remote pattern.
CallOrigin CallOrigin::remote(std::string url) {
  auto parsed = url::Url::parse(url);
  return {std::move(url), parsed ? std::optional<url::Url>(std::move(*parsed)) : std::nullopt};
}

bool CallContext::matches(const CallOrigin& origin) const {
  // With either side local, the answer is whether both are; past this line remote holds a pattern.
  if (is_local() || origin.is_local()) return is_local() == origin.is_local();
  return origin.parsed && remote->accepts(*origin.parsed);
}

bool GrantEntry::admits(std::string_view window_label, std::string_view webview_label,
                        const CallOrigin& origin) const {
  return context.matches(origin) && (any_matches(webviews, webview_label) || any_matches(windows, window_label));
}

}  // namespace trelmark::bridge
