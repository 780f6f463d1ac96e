// Resolving the capability through the permission catalog into the access table.
#include "bridge/Capability.h"

#include <set>

namespace trelmark::bridge {
namespace {

// Full command names ("plugin:" + set + "|" + command) collected from the permissions a capability names.
struct CommandNames {
  // A set, so a command reached through several permissions is kept once.
  std::set<std::string, std::less<>> allowed;
  std::set<std::string, std::less<>> denied;
};

class Resolver {
 public:
  explicit Resolver(const PermissionCatalog& catalog) : catalog_(catalog) {}

  // Follows `reference` ("key:identifier"); a reference without a key is one of `current_key`'s.
  Result<void> add(std::string_view reference, std::string_view current_key, CommandNames& names) {
    // Split at the last colon, so the key may hold colons itself: "core:default" gives key "core"
    // and id "default", while "a:b:c" gives key "a:b" and id "c".
    const auto split = reference.rfind(':');
    const std::string_view key = split == std::string_view::npos ? current_key : reference.substr(0, split);
    const std::string_view id = split == std::string_view::npos ? reference : reference.substr(split + 1);
    const auto manifest = catalog_.find(key);
    if (manifest == catalog_.end()) return fail("unknown permission " + std::string(reference));
    // A single permission wins over a set of the same identifier, and the default set wins over
    // one listed in permission_sets under that name.
    if (const auto permission = manifest->second.permissions.find(id);
        permission != manifest->second.permissions.end()) {
      add_commands(key, permission->second, names);
      return {};
    }
    if (id == kDefaultSetId) return add_set(key, manifest->second.default_set, names);
    if (const auto set = manifest->second.permission_sets.find(id); set != manifest->second.permission_sets.end()) {
      return add_set(key, set->second, names);
    }
    return fail("unknown permission " + std::string(reference));
  }

 private:
  static void add_commands(std::string_view key, const Permission& permission, CommandNames& names) {
    // Builds the form that dispatch_call() takes apart again: set "shell" and command "open"
    // become "plugin:shell|open".
    const auto full_name = [set = command_set_name(key)](const std::string& command) {
      return "plugin:" + std::string(set) + "|" + command;
    };
    for (const std::string& command : permission.commands_allowed) names.allowed.insert(full_name(command));
    for (const std::string& command : permission.commands_denied) names.denied.insert(full_name(command));
  }

  Result<void> add_set(std::string_view key, const PermissionSet& set, CommandNames& names) {
    const std::string path = std::string(key) + ":" + set.identifier;
    // Only the sets on the current path are open. If a lists b and b lists a, the second visit to
    // a fails here instead of recursing without end. Two sets that both list a third are fine,
    // because its path is erased after each expansion.
    if (!open_sets_.insert(path).second) return fail("permission set " + path + " refers to itself");
    for (const std::string& entry : set.permissions) {
      // An entry without a key belongs to this set's catalog key, not to that of whatever referred
      // to the set. A failure leaves path in open_sets_, which does not matter because
      // resolve_capability() gives up at the first one.
      if (auto added = add(entry, key, names); !added) return added;
    }
    open_sets_.erase(path);
    return {};
  }

  const PermissionCatalog& catalog_;
  std::set<std::string, std::less<>> open_sets_;  // sets being expanded, to catch a set that contains itself
};

}  // namespace

// With webviews empty, GrantEntry::admits() decides by the window label "main" alone.
Capability builtin_capability(std::string_view site_host) {
  const std::string host(site_host);
  return Capability{
      .local = true,
      .remote_urls = {"https://" + host, "https://*." + host},
      .windows = {"main"},
      .webviews = {},
      .permissions = {"core:default", "notification:default", "shell:allow-open"},
  };
}

Result<AccessTable> resolve_capability(const PermissionCatalog& catalog, const Capability& capability) {
  // Built once and then copied to each command. The built-in capability yields three entries: one
  // local, then one for the host and one for its subdomains.
  std::vector<GrantEntry> entries;
  const auto add_entry = [&](CallContext context) {
    entries.push_back(GrantEntry{std::move(context), capability.windows, capability.webviews, std::nullopt});
  };
  if (capability.local) add_entry(CallContext::local());
  for (const std::string& text : capability.remote_urls) {
    auto pattern = RemotePattern::compile(text);
    if (!pattern) return std::unexpected(pattern.error());
    add_entry(CallContext::remote_at(std::move(*pattern)));
  }

  CommandNames names;
  Resolver resolver(catalog);
  for (const std::string& reference : capability.permissions) {
    // A reference without a catalog key would name the application's own manifest, which does not exist.
    if (auto added = resolver.add(reference, {}, names); !added) return std::unexpected(added.error());
  }

  // Denied commands get the same entries as allowed ones, so a denial reaches exactly the pages
  // and windows that the capability covers. The scope maps stay empty and has_app_manifest stays
  // false.
  AccessTable table;
  for (const std::string& command : names.allowed) table.allowed.emplace(command, entries);
  for (const std::string& command : names.denied) table.denied.emplace(command, entries);
  return table;
}

}  // namespace trelmark::bridge
