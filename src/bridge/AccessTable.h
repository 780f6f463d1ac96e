// The resolved access data: which command may be called from which origin, window and web view.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/AccessPattern.h"
#include "url/Url.h"

namespace trelmark::bridge {

// The calling page as the access check sees it: local, or remote with the page's full URL.
struct CallOrigin {
  std::optional<std::string> remote_url;  // absent for a local page
  std::optional<url::Url> parsed;         // the remote URL, parsed once for every pattern test; none if it does not parse

  static CallOrigin local() { return {}; }
  static CallOrigin remote(std::string url);
  static CallOrigin remote(url::Url url) {
    std::string text = url.href();
    return {std::move(text), std::move(url)};
  }
  bool is_local() const { return !remote_url; }
  bool operator==(const CallOrigin& other) const { return remote_url == other.remote_url; }
};

// Where a grant applies: local pages, or remote pages whose URL a pattern accepts.
struct CallContext {
  std::optional<RemotePattern> remote;  // absent for local pages

  static CallContext local() { return {}; }
  static CallContext remote_at(RemotePattern pattern) { return {std::move(pattern)}; }
  bool is_local() const { return !remote; }
  // Local matches only local, remote only a remote URL that the pattern accepts.
  bool matches(const CallOrigin& origin) const;
};

struct GrantEntry {
  CallContext context;
  std::vector<std::string> windows;   // wildcard patterns over window labels
  std::vector<std::string> webviews;  // wildcard patterns over web-view labels
  std::optional<std::uint64_t> scope_id;

  // Whether the entry lets a call from `origin` in this window and web view through.
  bool admits(std::string_view window_label, std::string_view webview_label, const CallOrigin& origin) const;
};

// The values a command set reads from a scope: what it allows and what it denies.
struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Full command name → grant entries; ordered by name in byte order, which is how it is searched.
using CommandGrants = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct AccessTable {
  CommandGrants allowed;
  CommandGrants denied;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;  // by command-set name
  bool has_app_manifest = false;
};

}  // namespace trelmark::bridge
