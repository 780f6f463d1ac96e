// The permission catalog and its resolution into the access table: every manifest, every granted command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/SiteHost.h"
#include "bridge/Capability.h"
#include "bridge/PermissionCatalog.h"

namespace trelmark::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The commands that the site is granted, in byte order.
const std::vector<std::string> kGranted = {
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|trelmark_version",
    "plugin:app|version", "plugin:event|emit", "plugin:event|emit_to", "plugin:event|listen",
    "plugin:event|unlisten", "plugin:image|from_bytes", "plugin:image|from_path", "plugin:image|new",
    "plugin:image|rgba", "plugin:image|size", "plugin:menu|append", "plugin:menu|create_default", "plugin:menu|get",
    "plugin:menu|insert", "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items", "plugin:menu|new",
    "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:notification|batch", "plugin:notification|cancel", "plugin:notification|check_permissions",
    "plugin:notification|create_channel", "plugin:notification|delete_channel", "plugin:notification|get_active",
    "plugin:notification|get_pending", "plugin:notification|is_permission_granted",
    "plugin:notification|list_channels", "plugin:notification|notify", "plugin:notification|permission_state",
    "plugin:notification|register_action_types", "plugin:notification|register_listener",
    "plugin:notification|remove_active", "plugin:notification|request_permission", "plugin:notification|show",
    "plugin:path|basename", "plugin:path|dirname", "plugin:path|extname", "plugin:path|is_absolute",
    "plugin:path|join", "plugin:path|normalize", "plugin:path|resolve", "plugin:path|resolve_directory",
    "plugin:resources|close", "plugin:shell|open", "plugin:tray|get_by_id", "plugin:tray|new",
    "plugin:tray|remove_by_id", "plugin:tray|set_icon", "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size", "plugin:window|activity_name", "plugin:window|available_monitors",
    "plugin:window|current_monitor", "plugin:window|cursor_position", "plugin:window|get_all_windows",
    "plugin:window|inner_position", "plugin:window|inner_size", "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top", "plugin:window|is_closable", "plugin:window|is_decorated",
    "plugin:window|is_enabled", "plugin:window|is_focused", "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable", "plugin:window|is_maximized", "plugin:window|is_minimizable",
    "plugin:window|is_minimized", "plugin:window|is_resizable", "plugin:window|is_visible",
    "plugin:window|monitor_from_point", "plugin:window|outer_position", "plugin:window|outer_size",
    "plugin:window|primary_monitor", "plugin:window|scale_factor", "plugin:window|scene_identifier",
    "plugin:window|theme", "plugin:window|title",
};

// The identifier is the command with each underscore turned into a hyphen, behind allow- or deny-.
// Catalog keys and default sets are spelled this way, so a change to the rule has to reach them
// too.
TEST(PermissionNames, FollowTheNamingRule) {
  struct Case {
    const char* command;
    const char* allow;
    const char* deny;
  };
  const Case cases[] = {
      {"is_enabled", "allow-is-enabled", "deny-is-enabled"},
      {"set_as_windows_menu_for_nsapp", "allow-set-as-windows-menu-for-nsapp", "deny-set-as-windows-menu-for-nsapp"},
      {"close", "allow-close", "deny-close"},
      {"trelmark_version", "allow-trelmark-version", "deny-trelmark-version"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allow_permission_id(c.command), c.allow);
    EXPECT_EQ(deny_permission_id(c.command), c.deny);
  }
}

// Compares the built-in catalog with a table of counts, then checks the structure of each
// manifest. The permission counts add up to 386, an allow and a deny for each of 193 commands,
// which is the total that the authority test walks through.
TEST(PermissionCatalog, HoldsFifteenManifestsWithAnAllowAndADenyPerCommand) {
  struct Row {
    const char* key;
    std::size_t permissions;
    std::size_t defaults;
  };
  // A permission count is twice the number of commands: shell has 10 for its 5 commands, and 1 of
  // them is in its default set. The core row has no permissions of its own, only 9 references to
  // other sets.
  const Row rows[] = {
      {"autostart", 6, 3},      {"core", 0, 9},           {"core:app", 30, 8},   {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22},    {"core:path", 16, 8},  {"core:resources", 2, 1},
      {"core:tray", 24, 12},    {"core:webview", 36, 4},  {"core:window", 156, 28}, {"notification", 32, 16},
      {"process", 4, 2},        {"shell", 10, 1},         {"updater", 8, 4},
  };
  const PermissionCatalog catalog = builtin_catalog();
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : catalog) keys.push_back(key);
  std::vector<std::string> expected_keys;
  for (const Row& row : rows) expected_keys.push_back(row.key);
  // The comparison is ordered, so a row for a new manifest must stand where the catalog iterates
  // it, here in byte order with core ahead of core:app.
  EXPECT_THAT(keys, ElementsAreArray(expected_keys));

  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    const PluginManifest& manifest = catalog.at(row.key);
    EXPECT_EQ(manifest.permissions.size(), row.permissions);
    EXPECT_EQ(manifest.default_set.identifier, "default");
    EXPECT_EQ(manifest.default_set.description, "");
    EXPECT_EQ(manifest.default_set.permissions.size(), row.defaults);
    EXPECT_THAT(manifest.permission_sets, IsEmpty());
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // Each permission names exactly one command, and its identifier is that command's by the rule.
      const bool allows = permission.commands_denied.empty();
      // A permission with no denied commands counts as an allow. One that names no command at all
      // therefore ends up with an empty list here and fails the size check, which also guards the
      // commands[0] reads below.
      const auto& commands = allows ? permission.commands_allowed : permission.commands_denied;
      ASSERT_EQ(commands.size(), 1u) << id;
      EXPECT_EQ(id, allows ? allow_permission_id(commands[0]) : deny_permission_id(commands[0]));
      // The counterpart is looked up by the opposite rule: allow-open needs deny-open in the same
      // manifest, and the other way round.
      EXPECT_TRUE(manifest.permissions.contains(allows ? deny_permission_id(commands[0])
                                                       : allow_permission_id(commands[0])))
          << id << " has no counterpart";
    }
    // A default set names permissions of its own manifest, or sets of others by reference.
    for (const std::string& entry : manifest.default_set.permissions) {
      // A deny identifier fails this check, as does an allow identifier that belongs to another
      // manifest, so a default set can only add grants.
      EXPECT_TRUE(entry.ends_with(":default") || (entry.starts_with("allow-") && manifest.permissions.contains(entry)))
          << entry;
    }
  }
}

// Spells out the smaller default sets entry by entry, where the count check above would miss one
// command swapped for another. ElementsAre is ordered, so reordering a set fails here even when
// the grants stay the same.
TEST(PermissionCatalog, DefaultSetsAreThoseOfTheTable) {
  const PermissionCatalog catalog = builtin_catalog();
  EXPECT_THAT(catalog.at("core").default_set.permissions,
              ElementsAre("core:path:default", "core:event:default", "core:window:default", "core:webview:default",
                          "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
                          "core:tray:default"));
  EXPECT_THAT(catalog.at("core:app").default_set.permissions,
              ElementsAre("allow-version", "allow-name", "allow-trelmark-version", "allow-identifier",
                          "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                          "allow-supports-multiple-windows"));
  EXPECT_THAT(catalog.at("autostart").default_set.permissions,
              ElementsAre("allow-enable", "allow-disable", "allow-is-enabled"));
  EXPECT_THAT(catalog.at("updater").default_set.permissions,
              ElementsAre("allow-check", "allow-download", "allow-install", "allow-download-and-install"));
  EXPECT_THAT(catalog.at("process").default_set.permissions, ElementsAre("allow-exit", "allow-restart"));
  EXPECT_THAT(catalog.at("shell").default_set.permissions, ElementsAre("allow-open"));
}

// Resolves the real capability against the real catalog and compares every resulting command. The
// 109 are the default sets of the nine core plugins (92 commands), of notification (16) and of
// shell (1). Enlarging one of those default sets therefore widens what the site may call, and this
// list has to change with it.
TEST(AccessTable, GrantsTheSite109CommandsWithTheSameThreeEntries) {
  // The names are compared in order with the keys of the allowed table further down, so an entry
  // added out of byte order would fail there with a far less direct message.
  ASSERT_TRUE(std::ranges::is_sorted(kGranted));
  ASSERT_EQ(kGranted.size(), 109u);
  const std::string host = access_test::site_host();
  const Capability capability = builtin_capability(host);
  // Two patterns are needed because neither covers the other: the first admits the bare host, the
  // second only its subdomains.
  EXPECT_THAT(capability.remote_urls, ElementsAre("https://" + host, "https://*." + host));

  auto table = resolve_capability(builtin_catalog(), capability);
  ASSERT_TRUE(table) << table.error().text;
  std::vector<std::string> names;
  for (const auto& [name, entries] : table->allowed) names.push_back(name);
  EXPECT_THAT(names, ElementsAreArray(kGranted));

  for (const auto& [name, entries] : table->allowed) {
    SCOPED_TRACE(name);
    // Each command gets one entry for local pages, then one per remote URL in the capability's
    // order. The count must hold before the entries are indexed.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].context.is_local());
    // Has to hold before the next line, which reads the pattern of a remote context.
    ASSERT_FALSE(entries[1].context.is_local());
    EXPECT_EQ(entries[1].context.remote->source(), "https://" + host);
    ASSERT_FALSE(entries[2].context.is_local());
    EXPECT_EQ(entries[2].context.remote->source(), "https://*." + host);
    for (const GrantEntry& entry : entries) {
      EXPECT_THAT(entry.windows, ElementsAre("main"));
      // With no web-view patterns the window label alone decides, so any web view inside main is
      // covered.
      EXPECT_THAT(entry.webviews, IsEmpty());
      EXPECT_EQ(entry.scope_id, std::nullopt);
    }
  }
  // The built-in capability denies nothing: a command is refused simply because it has no entry in
  // the allowed table.
  EXPECT_THAT(table->denied, IsEmpty());
  EXPECT_THAT(table->command_scopes, IsEmpty());
  EXPECT_THAT(table->global_scopes, IsEmpty());
  EXPECT_FALSE(table->has_app_manifest);
}

// A small catalog to reach what the built-in one never does: further sets, denials, and broken references.
PermissionCatalog toy_catalog() {
  const std::vector<std::string_view> commands = {"a", "b", "c"};
  const std::vector<std::string_view> defaults = {"a", "toy:pair"};
  PermissionCatalog catalog;
  PluginManifest toy = make_manifest(commands, defaults);
  // The bare identifiers are looked up in the manifest that holds the set, so these mean toy's own
  // allow-b and allow-c.
  toy.permission_sets.emplace("pair", PermissionSet{"pair", "", {"allow-b", "allow-c"}});
  // Together with the next set this forms a cycle, loop to outer and back to loop. One link is
  // written with the toy: prefix and the other without, so both spellings are followed.
  toy.permission_sets.emplace("loop", PermissionSet{"loop", "", {"allow-a", "toy:outer"}});
  toy.permission_sets.emplace("outer", PermissionSet{"outer", "", {"loop"}});
  catalog.emplace("toy", std::move(toy));
  return catalog;
}

// A capability for local pages in any window. Having no remote URLs, it yields a single entry per
// command; a test that needs remote patterns sets them on the returned value.
Capability toy_capability(std::vector<std::string> permissions) {
  return Capability{.local = true, .remote_urls = {}, .windows = {"*"}, .webviews = {}, .permissions = permissions};
}

// The default set grants a directly, and b and c through the nested pair set. Denying c does not
// take it out of the allowed table: it stands in both, and the denial wins later, when the
// authority looks the call up.
TEST(ResolveCapability, FollowsSetsAndCollectsDenials) {
  auto table = resolve_capability(toy_catalog(), toy_capability({"toy:default", "toy:deny-c"}));
  ASSERT_TRUE(table) << table.error().text;
  std::vector<std::string> allowed;
  for (const auto& [name, entries] : table->allowed) allowed.push_back(name);
  EXPECT_THAT(allowed, ElementsAre("plugin:toy|a", "plugin:toy|b", "plugin:toy|c"));
  // Checked first, since begin() of an empty table must not be dereferenced.
  ASSERT_EQ(table->denied.size(), 1u);
  EXPECT_EQ(table->denied.begin()->first, "plugin:toy|c");
  // Only local pages: one entry per command.
  EXPECT_EQ(table->allowed.at("plugin:toy|a").size(), 1u);
}

TEST(ResolveCapability, FailsOnWhatDoesNotResolveOrCompile) {
  struct Case {
    std::vector<std::string> permissions;
    std::vector<std::string> remote_urls;
    const char* message;
  };
  // The first three rows fail on an unknown permission in a known plugin, an unknown plugin, and
  // an identifier without a plugin prefix. The last row uses permissions that resolve, so its
  // failure can only come from compiling the URL pattern.
  const Case cases[] = {
      {{"toy:allow-d"}, {}, "unknown permission toy:allow-d"},
      {{"nowhere:default"}, {}, "unknown permission nowhere:default"},
      {{"allow-a"}, {}, "unknown permission allow-a"},  // no application manifest to hold it
      {{"toy:loop"}, {}, "permission set toy:loop refers to itself"},
      {{"toy:default"}, {"https://site.(example"}, "invalid remote URL pattern \"https://site.(example\""},
  };
  for (const auto& c : cases) {
    Capability capability = toy_capability(c.permissions);
    capability.remote_urls = c.remote_urls;
    auto table = resolve_capability(toy_catalog(), capability);
    ASSERT_FALSE(table) << c.message;
    // Only the start of the message is fixed, which leaves room for details after it, such as why
    // a pattern did not compile.
    EXPECT_THAT(table.error().text, ::testing::StartsWith(c.message));
  }
}

}  // namespace
}  // namespace trelmark::bridge
