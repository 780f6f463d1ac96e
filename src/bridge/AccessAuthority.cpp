// The access authority and the factory that builds it from the compiled-in catalog and capability.
#include "bridge/AccessAuthority.h"

#include <algorithm>

#include "bridge/Capability.h"
#include "config/BuildSettings.h"
#include "url/Url.h"

namespace trelmark::bridge {

const GrantEntry* AccessAuthority::resolve_access(std::string_view command, std::string_view window_label,
                                                  std::string_view webview_label, const CallOrigin& origin) const {
  const auto admits = [&](const GrantEntry& entry) { return entry.admits(window_label, webview_label, origin); };
  if (const auto denied = table_.denied.find(command);
      denied != table_.denied.end() && std::ranges::any_of(denied->second, admits)) {
    return nullptr;
  }
  const auto allowed = table_.allowed.find(command);
  if (allowed == table_.allowed.end()) return nullptr;
  const auto first = std::ranges::find_if(allowed->second, admits);
  return first == allowed->second.end() ? nullptr : &*first;
}

Result<std::shared_ptr<AccessAuthority>> make_access_authority() {
  const std::string_view site_origin = config::build_settings().site_origin;
  const auto site = url::Url::parse(site_origin);
  if (!site || site->hostname().empty()) return fail("the site origin " + std::string(site_origin) + " has no host");
  PermissionCatalog catalog = builtin_catalog();
  auto table = resolve_capability(catalog, builtin_capability(site->hostname()));
  if (!table) return std::unexpected(table.error());
  return std::make_shared<AccessAuthority>(std::move(catalog), std::move(*table));
}

}  // namespace trelmark::bridge
