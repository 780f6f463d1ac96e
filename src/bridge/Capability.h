// A capability: which pages, windows and web views get which permissions, and its resolution into the
// access table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "bridge/AccessTable.h"
#include "bridge/PermissionCatalog.h"

namespace trelmark::bridge {

struct Capability {
  bool local = false;                    // applies to local pages
  std::vector<std::string> remote_urls;  // URL pattern texts of the remote pages it applies to, in order
  std::vector<std::string> windows;      // wildcard patterns over window labels
  std::vector<std::string> webviews;     // wildcard patterns over web-view labels
  std::vector<std::string> permissions;  // catalog key + ":" + permission or set identifier
};

// The one capability of the program: local pages and the site at `site_host` and its subdomains, in the
// window "main", get the core and notification defaults and the shell's open command. The patterns are
// built from the host alone and leave the port open, so a site served on a port of its own (the test
// build's loopback site) is covered as well.
Capability builtin_capability(std::string_view site_host);

// The capability's grants, command by command: each command that a referenced permission allows (set
// references followed through the catalog) gets one entry for local pages, if the capability applies to
// them, then one per remote pattern, in order. Fails on a reference the catalog does not hold, a set that
// refers back to itself, or a remote pattern that does not compile.
Result<AccessTable> resolve_capability(const PermissionCatalog& catalog, const Capability& capability);

}  // namespace trelmark::bridge
