// The permission catalog: for every command set, its allow-/deny- permissions and its default permission set.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trelmark::bridge {

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;  // command names within the set, e.g. "is_enabled"
  std::vector<std::string> commands_denied;
};

// A named list of permission identifiers; an entry is an identifier of the same manifest ("allow-version")
// or a reference to another manifest's permission or set, written catalog key + ":" + identifier
// ("core:app:default").
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

// The identifier of every manifest's default permission set.
inline constexpr std::string_view kDefaultSetId = "default";

struct PluginManifest {
  PermissionSet default_set;  // identifier kDefaultSetId
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;  // further sets besides the default one
};

// Catalog key ("notification", "core:window") → manifest, ordered by key.
using PermissionCatalog = std::map<std::string, PluginManifest, std::less<>>;

// The naming rule: "allow-" / "deny-" + the command with every "_" written "-" ("is_enabled" →
// "allow-is-enabled").
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// A manifest by the naming rule: an allow- and a deny- permission for each command, and a default set
// whose entries are command names standing for their allow- permission, or, when they contain ":",
// references taken as they are.
PluginManifest make_manifest(std::span<const std::string_view> commands, std::span<const std::string_view> defaults);

// The command-set name that a catalog key's commands are called under: the key without "core:".
std::string_view command_set_name(std::string_view catalog_key);

// The 15 manifests of the built-in command sets and the desktop services.
PermissionCatalog builtin_catalog();

}  // namespace trelmark::bridge
