// The run-time access authority: decides, per call, whether a command is granted to the calling page.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/Result.h"
#include "bridge/AccessTable.h"
#include "bridge/CallerUrl.h"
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

  // What the call gate needs to know of a call of `command` from the web view `label` (in the window of the same
  // label) on the page at `page` (none: a call that named no page).
  struct Decision {
    bool granted = false;  // some entry admits it, as resolve_access answers
    bool local = false;    // the page counts as local, as classify_origin tells with `custom_schemes`
  };
  // The decision, remembered per command, label and page URL object: the table never changes, a page makes the
  // same few calls over and over, and its calls share one URL object (see parse_caller_url). `custom_schemes`
  // must be the same list on every call.
  Decision decide(std::string_view command, std::string_view label, const CallerUrl& page,
                  std::span<const std::string> custom_schemes) const;

  bool has_app_manifest() const { return table_.has_app_manifest; }

  const PermissionCatalog& catalog() const { return catalog_; }

 private:
  // Both fixed at construction, so every thread reads them without a lock.
  const PermissionCatalog catalog_;
  const AccessTable table_;

  // Command, label and the page object's address → the page (held, so that no other object takes its address
  // while the entry lasts) and the decision. Emptied when full: any string may be a command.
  static constexpr std::size_t kRememberedDecisions = 256;
  mutable std::mutex decisions_mutex_;
  mutable std::unordered_map<std::string, std::pair<CallerUrl, Decision>> decisions_;
};

// The authority of this build: the built-in catalog and capability for the host of
// config::build_settings().site_origin, resolved and compiled once. Fails when the site origin has no host or
// a grant does not resolve or compile, which stops the start.
Result<std::shared_ptr<AccessAuthority>> make_access_authority();

}  // namespace trelmark::bridge
