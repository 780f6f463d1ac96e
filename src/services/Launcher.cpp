// Launch at login: the launcher built at start, and the files that make a desktop start the application at login.
#include "services/Launcher.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace trelmark::services {
namespace {

// Makes a desktop start the application at login by keeping one file in a folder that the desktop
// reads. make_launcher fixes the executable's path, and login_item turns the launcher into a
// folder, a file path and the full file content, as a property list or a desktop entry. Nothing is
// written until enable_login_item stores that content; disable_login_item deletes the file and
// login_item_enabled looks for it. The file is the only record of the setting, so the three agree
// only while the item's path stays the same.
std::unexpected<Error> os_failure(int error) { return fail(std::strerror(error)); }

Result<void> write_file(const std::filesystem::path& path, std::string_view content) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return os_failure(errno);
  while (!content.empty()) {
    ssize_t written = write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int error = errno;
      close(fd);
      return os_failure(error);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  // Some file systems report a failed write only at close, so its result decides success as well.
  if (close(fd) != 0) return os_failure(errno);
  return {};
}

// Makes missing parents first, from the top down: with only /home/u present,
// /home/u/.config/autostart makes .config and then autostart. The recursion stops at the first
// folder that exists.
Result<void> make_folder(const std::filesystem::path& folder, bool create_parents) {
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) return {};
  if (create_parents && folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto made = make_folder(folder.parent_path(), true); !made) return made;
  }
  // Another process may make the folder between stat and mkdir, so finding it there is no failure.
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return os_failure(errno);
  return {};
}

}  // namespace

Result<Launcher> make_launcher(std::string app_name, const std::optional<std::filesystem::path>& executable,
                               std::vector<std::string> args) {
  if (!executable) return fail("cannot find the running executable's path");
  std::error_code error;
  // Follows symbolic links and needs the file to exist; the error_code form reports failure
  // without throwing.
  auto canonical = std::filesystem::canonical(*executable, error);
  if (error) return fail(error.message());
  return Launcher{std::move(app_name), canonical.string(), std::move(args)};
}

// Quotes stay as they are because the result is used only as element content, not inside
// attributes. One pass over the input means that the ampersands it adds are not escaped again.
std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// Each argument has a string element of its own, so spaces in a path or argument do not split it.
// The executable comes first.
std::string launch_agent_plist(const Launcher& launcher) {
  std::string arguments = "<string>" + xml_escape(launcher.app_path) + "</string>";
  for (const auto& arg : launcher.args) arguments += "<string>" + xml_escape(arg) + "</string>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n"
         "  <dict>\n"
         "  <key>Label</key>\n"
         "  <string>" + xml_escape(launcher.app_name) + "</string>\n"
         "  <key>ProgramArguments</key>\n"
         "  <array>" + arguments + "</array>\n"
         "  <key>RunAtLoad</key>\n"
         "  <true/>\n"
         "  </dict>\n"
         "</plist>";
}

// Quotes one argument of an Exec line. A percent sign is doubled because a single one starts a
// field code there: 50%$a becomes "50%%\$a", quotes included.
std::string desktop_exec_argument(std::string_view argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::string desktop_string(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string xdg_autostart_entry(const Launcher& launcher) {
  std::string exec = desktop_exec_argument(launcher.app_path);
  for (const auto& arg : launcher.args) exec += " " + desktop_exec_argument(arg);
  // Exec is escaped twice, for the quoting and then as a desktop string, and a reader undoes these
  // in reverse. A dollar sign in the path becomes \$ and then \\$; a single backslash ends up as
  // four.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + desktop_string(launcher.app_name) + "\n"
         "Exec=" + desktop_string(exec) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

// The file is named after the application, and only LaunchAgents itself is made when missing;
// without Library, enabling fails.
LoginItem launch_agent_item(const Launcher& launcher, const std::filesystem::path& home) {
  auto folder = home / "Library" / "LaunchAgents";
  return {folder, folder / (launcher.app_name + ".plist"), launch_agent_plist(launcher), false};
}

// The file is named after the identifier, so the application's name affects only the content.
// Parents are made too, as a new account may have no configuration folder yet.
LoginItem xdg_autostart_item(const Launcher& launcher, std::string_view identifier,
                             const std::filesystem::path& config_home) {
  auto folder = config_home / "autostart";
  return {folder, folder / (std::string(identifier) + ".desktop"), xdg_autostart_entry(launcher), true};
}

// HOME counts only as an absolute path; unset, empty or relative, it gives way to the user's entry
// in the password database.
std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it knows no limit, and 16384 bytes are used then. The entry's strings
  // lie in this buffer, so the path is copied out before returning.
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> config_folder() {
  // A relative value is ignored, and the .config folder in the home folder is used instead.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') {
    return std::filesystem::path(config);
  }
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".config";
}

Result<LoginItem> login_item(platform::LoginItemKind kind, const Launcher& launcher, std::string_view identifier) {
  if (kind == platform::LoginItemKind::XdgAutostart) {
    auto config = config_folder();
    if (!config) return fail("cannot find the user's home folder");
    return xdg_autostart_item(launcher, identifier, *config);
  }
  auto home = home_folder();
  if (!home) return fail("cannot find the user's home folder");
  return launch_agent_item(launcher, *home);
}

// Both path checks come before the first change on disk, so a launcher that fails them leaves no
// folder or file behind.
Result<void> enable_login_item(const Launcher& launcher, const LoginItem& item) {
  std::error_code error;
  if (!std::filesystem::exists(launcher.app_path, error)) return fail("app path doesn't exist: " + launcher.app_path);
  if (!std::filesystem::path(launcher.app_path).is_absolute()) {
    return fail("app path is not absolute: " + launcher.app_path);
  }
  if (auto made = make_folder(item.folder, item.create_parents); !made) return made;
  return write_file(item.file, item.content);
}

Result<void> disable_login_item(const LoginItem& item) {
  // A file that is already gone is the wanted result, so disabling twice succeeds.
  if (unlink(item.file.c_str()) != 0 && errno != ENOENT) return os_failure(errno);
  return {};
}

// Looks only for the file and not at its content, so an entry written for an earlier path also
// counts as enabled. A stat that fails for another reason reads as disabled.
bool login_item_enabled(const LoginItem& item) {
  struct stat status {};
  return stat(item.file.c_str(), &status) == 0;
}

}  // namespace trelmark::services
