// Launch at login: the launcher built at start, and the files that make a desktop start the application at login.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "platform/Platform.h"

namespace trelmark::services {

struct Launcher {
  std::string app_name;
  std::string app_path;  // the running executable, canonical
  std::vector<std::string> args;
};

// The launcher of `app_name` for `executable` made canonical (symbolic links and ".." resolved); fails with the
// operating system's text when the path cannot be made canonical.
Result<Launcher> make_launcher(std::string app_name, const std::optional<std::filesystem::path>& executable,
                               std::vector<std::string> args = {});

// A file that turns launch at login on by being present.
struct LoginItem {
  std::filesystem::path folder;
  std::filesystem::path file;
  std::string content;
  bool create_parents = false;  // whether folders above `folder` may be made too
};

// macOS: HOME/Library/LaunchAgents/NAME.plist, the launch agent's property list (only its own folder is made).
LoginItem launch_agent_item(const Launcher& launcher, const std::filesystem::path& home);
// Linux desktops: CONFIG/autostart/IDENTIFIER.desktop, a desktop entry (CONFIG: $XDG_CONFIG_HOME or ~/.config).
LoginItem xdg_autostart_item(const Launcher& launcher, std::string_view identifier,
                             const std::filesystem::path& config_home);

// The property list: twelve lines, no line feed after the last; texts XML-escaped.
std::string launch_agent_plist(const Launcher& launcher);
// The desktop entry; Exec quoted by the Desktop Entry rules.
std::string xdg_autostart_entry(const Launcher& launcher);

// "&", "<" and ">" as entities.
std::string xml_escape(std::string_view text);
// One Exec argument: double-quoted, with `"`, "`", "$" and "\" escaped inside the quotes and "%" doubled.
std::string desktop_exec_argument(std::string_view argument);
// A value of the desktop entry's string type: "\" doubled; line feed, tab and carriage return escaped.
std::string desktop_string(std::string_view text);

// The user's home folder ($HOME, else the password database), or none.
std::optional<std::filesystem::path> home_folder();
// $XDG_CONFIG_HOME when it is absolute, else HOME/.config; none without a home.
std::optional<std::filesystem::path> config_folder();

// The item of `kind` for this user; fails when no home folder is known.
Result<LoginItem> login_item(platform::LoginItemKind kind, const Launcher& launcher, std::string_view identifier);

// Writes the item (creating its folder when missing); checks first that the app path exists and is absolute.
Result<void> enable_login_item(const Launcher& launcher, const LoginItem& item);
// Removes the file; nothing to do when it is not there.
Result<void> disable_login_item(const LoginItem& item);
// Whether the file is there (its content is not checked).
bool login_item_enabled(const LoginItem& item);

}  // namespace trelmark::services
