// The access authority and the factory that builds it from the compiled-in catalog and capability.
#include "bridge/AccessAuthority.h"

#include <algorithm>
#include <cstdint>

#include "bridge/AccessOrigin.h"
#include "bridge/Capability.h"
#include "config/BuildSettings.h"
#include "url/Url.h"

namespace trelmark::bridge {

// Answers whether a page may call a command, and builds the object that answers.
// make_access_authority() resolves the built-in capability for the configured site's host. On each
// call decide() looks for a remembered decision; on a miss it classifies the page and asks
// resolve_access(), where one matching denial outweighs every grant. After construction only the
// remembered decisions change, under decisions_mutex_.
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

AccessAuthority::Decision AccessAuthority::decide(std::string_view command, std::string_view label,
                                                   const CallerUrl& page,
                                                   std::span<const std::string> custom_schemes) const {
  // The command's length first, so that no command and label pair reads as another.
  std::string key;
  // Length and address go in as raw bytes of fixed width, so the label between them needs no
  // length of its own.
  const std::size_t length = command.size();
  const auto address = reinterpret_cast<std::uintptr_t>(page.get());
  key.reserve(sizeof length + command.size() + label.size() + sizeof address);
  key.append(reinterpret_cast<const char*>(&length), sizeof length);
  key.append(command);
  key.append(label);
  key.append(reinterpret_cast<const char*>(&address), sizeof address);
  {
    std::lock_guard lock(decisions_mutex_);
    if (const auto found = decisions_.find(key); found != decisions_.end()) return found->second.second;
  }
  // Worked out without the lock, so two threads may miss on the same key together; both reach the
  // same decision and emplace keeps the first. A call without a page is classed as remote with an
  // empty URL.
  const CallOrigin origin = page ? classify_origin(*page, custom_schemes) : CallOrigin::remote(std::string());
  const Decision decision{resolve_access(command, label, label, origin) != nullptr, origin.is_local()};
  std::lock_guard lock(decisions_mutex_);
  // Dropping everything costs only repeated work, since any decision can be worked out again.
  if (decisions_.size() >= kRememberedDecisions) decisions_.clear();
  decisions_.emplace(std::move(key), std::pair{page, decision});
  return decision;
}

Result<std::shared_ptr<AccessAuthority>> make_access_authority() {
  const std::string_view site_origin = config::build_settings().site_origin;
  const auto site = url::Url::parse(site_origin);
  if (!site || site->hostname().empty()) return fail("the site origin " + std::string(site_origin) + " has no host");
  PermissionCatalog catalog = builtin_catalog();
  // Has to run before the catalog is moved into the authority below.
  auto table = resolve_capability(catalog, builtin_capability(site->hostname()));
  if (!table) return std::unexpected(table.error());
  return std::make_shared<AccessAuthority>(std::move(catalog), std::move(*table));
}

}  // namespace trelmark::bridge
