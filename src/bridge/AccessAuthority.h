// The run-time access authority: decides, per call, whether a command is granted to the calling page.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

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

  // The grant entries (copies, in table order) that admit `command`, compared exactly, from `origin` in this
  // window and web view; nullopt when none does or a denial matches. Takes the authority's lock for the
  // duration of the lookup only.
  std::optional<std::vector<GrantEntry>> resolve_access(std::string_view command, std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const CallOrigin& origin) const;

  bool has_app_manifest() const;

  // Fixed at construction; read without the lock.
  const PermissionCatalog& catalog() const { return catalog_; }

 private:
  mutable std::mutex mutex_;
  const PermissionCatalog catalog_;
  AccessTable table_;
};

// The authority of this build: the built-in catalog and capability for the host of
// config::build_settings().site_origin, resolved and compiled once. Fails when the site origin has no host or
// a grant does not resolve or compile, which stops the start.
Result<std::shared_ptr<AccessAuthority>> make_access_authority();

}  // namespace trelmark::bridge
