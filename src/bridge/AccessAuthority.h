// The run-time access authority: decides, per call, whether a command is granted to the calling page.
#pragma once

#include <memory>
#include <string_view>

#include "base/Result.h"
#include "bridge/AccessTable.h"
#include "bridge/PermissionCatalog.h"

namespace trelmark::bridge {

class AccessAuthority {
 public:
  AccessAuthority(PermissionCatalog catalog, AccessTable table)
      : catalog_(std::move(catalog)), table_(std::move(table)) {}
  AccessAuthority(const AccessAuthority&) = delete;
  AccessAuthority& operator=(const AccessAuthority&) = delete;

  // The first grant entry, in table order, that admits `command`, compared exactly, from `origin` in this
  // window and web view; null when none does or a denial matches. The entry lives as long as the authority.
  const GrantEntry* resolve_access(std::string_view command, std::string_view window_label,
                                   std::string_view webview_label, const CallOrigin& origin) const;

  bool has_app_manifest() const { return table_.has_app_manifest; }

  const PermissionCatalog& catalog() const { return catalog_; }

 private:
  // Both fixed at construction, so every thread reads them without a lock.
  const PermissionCatalog catalog_;
  const AccessTable table_;
};

// The authority of this build: the built-in catalog and capability for the host of
// config::build_settings().site_origin, resolved and compiled once. Fails when the site origin has no host or
// a grant does not resolve or compile, which stops the start.
Result<std::shared_ptr<AccessAuthority>> make_access_authority();

}  // namespace trelmark::bridge
