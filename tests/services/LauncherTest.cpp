// Launch at login: the launch agent's property list byte for byte, the desktop entry's quoting, and turning it
// on and off in a scratch home folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "services/Launcher.h"
#include "support/Files.h"
#include "support/TempDir.h"

namespace trelmark::services {
namespace {

using test_support::read_file;
using test_support::TempDir;

TEST(LaunchAgent, PropertyListIsTheTwelveLinesWithEscapedTexts) {
  Launcher launcher{"Trelmark", "/Applications/Tom & Jerry <1>.app/Contents/MacOS/trelmark-app", {}};
  // The text is compared whole, including the absence of a newline after the closing plist tag.
  // The path's "&", "<" and ">" must come out as entities, or the file would not be well-formed
  // XML.
  EXPECT_EQ(launch_agent_plist(launcher),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "  <dict>\n"
            "  <key>Label</key>\n"
            "  <string>Trelmark</string>\n"
            "  <key>ProgramArguments</key>\n"
            "  <array><string>/Applications/Tom &amp; Jerry &lt;1&gt;.app/Contents/MacOS/trelmark-app</string>"
            "</array>\n"
            "  <key>RunAtLoad</key>\n"
            "  <true/>\n"
            "  </dict>\n"
            "</plist>");
  // Each argument becomes a string element of its own after the path, on the same line of the
  // array, and is escaped in the same way: "a&b" turns into "a&amp;b".
  launcher.args = {"--minimized", "a&b"};
  EXPECT_NE(launch_agent_plist(launcher).find("<array><string>/Applications/Tom &amp; Jerry &lt;1&gt;.app/Contents/"
                                              "MacOS/trelmark-app</string><string>--minimized</string>"
                                              "<string>a&amp;b</string></array>"),
            std::string::npos);
}

TEST(XdgAutostart, ExecIsQuotedByTheDesktopEntryRules) {
  // The argument is put in double quotes even when it has nothing special in it. Inside them a
  // double quote, backtick, dollar sign or backslash gets a backslash in front, and a percent sign
  // is doubled because a single one starts a field code in Exec.
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/trelmark/trelmark-app", R"("/opt/trelmark/trelmark-app")"},
      {"/opt/Tre lmark/app", R"("/opt/Tre lmark/app")"},
      {"/opt/a\"b/app", R"("/opt/a\"b/app")"},
      {"/opt/$HOME`x`/app", R"("/opt/\$HOME\`x\`/app")"},
      {"/opt/100%/app", R"("/opt/100%%/app")"},
      {"/opt/back\\slash/app", R"("/opt/back\\slash/app")"},
  };
  for (const auto& [path, quoted] : cases) EXPECT_EQ(desktop_exec_argument(path), quoted) << path;
  // The whole value is then a string of the file format, where a backslash is written twice.
  Launcher launcher{"Trelmark", "/opt/back\\slash/app", {"--x"}};
  // The path's single backslash becomes two by the argument quoting and four by the file format's
  // own escaping, which this C++ literal has to write as eight.
  EXPECT_EQ(xdg_autostart_entry(launcher),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Trelmark\n"
            "Exec=\"/opt/back\\\\\\\\slash/app\" \"--x\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(Launcher, IsBuiltFromTheCanonicalExecutablePath) {
  TempDir dir;
  test_support::write_file(dir / "real-app", "", 0755);
  std::filesystem::create_symlink(dir / "real-app", dir / "link");
  std::filesystem::create_directory(dir / "sub");
  // The path takes a detour through "sub/.." and ends at a symbolic link, so both must be resolved
  // to arrive at real-app.
  auto launcher = make_launcher("Trelmark", dir / "sub" / ".." / "link");
  ASSERT_TRUE(launcher) << launcher.error().text;
  // The expected path is made canonical too, because the temporary folder may itself lie behind a
  // symbolic link.
  EXPECT_EQ(launcher->app_path, std::filesystem::canonical(dir / "real-app").string());
  EXPECT_EQ(launcher->app_name, "Trelmark");

  auto missing = make_launcher("Trelmark", dir / "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory");
  // With no executable path at all, the result is an error and not a launcher with an empty path.
  EXPECT_FALSE(make_launcher("Trelmark", std::nullopt));
}

// Gives each test a fresh home folder and a launcher whose program really exists in it, since
// enabling a login item checks for that. The space and "&" in the program's name carry the
// escaping through to the written files.
class LoginItemFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::write_file(home_ / "app & co", "", 0755);
    launcher_ = {"Trelmark", (home_ / "app & co").string(), {}};
  }
  TempDir home_;
  Launcher launcher_;
};

TEST_F(LoginItemFiles, LaunchAgentIsWrittenRemovedAndDetectedByPresence) {
  // Enabling creates the LaunchAgents folder but not its parent, so Library has to be there first.
  std::filesystem::create_directory(home_ / "Library");
  LoginItem item = launch_agent_item(launcher_, home_.path());
  // The property list is named after the launcher's app name.
  EXPECT_EQ(item.file, home_ / "Library/LaunchAgents/Trelmark.plist");
  EXPECT_FALSE(login_item_enabled(item));
  EXPECT_TRUE(disable_login_item(item));  // nothing to remove

  ASSERT_TRUE(enable_login_item(launcher_, item));  // makes the LaunchAgents folder
  EXPECT_TRUE(login_item_enabled(item));
  EXPECT_EQ(read_file(item.file), launch_agent_plist(launcher_));
  // Looks for the escaped path literally, so the check does not rest on launch_agent_plist alone,
  // which the comparison above uses for its expected text.
  EXPECT_NE(read_file(item.file).find("<string>" + (home_ / "app &amp; co").string() + "</string>"),
            std::string::npos);

  // Enabling over an existing file must replace its whole content, with nothing of the old text
  // left behind.
  test_support::write_file(item.file, "left by an earlier version");
  ASSERT_TRUE(enable_login_item(launcher_, item));
  EXPECT_EQ(read_file(item.file), launch_agent_plist(launcher_));

  ASSERT_TRUE(disable_login_item(item));
  EXPECT_FALSE(login_item_enabled(item));
}

TEST_F(LoginItemFiles, LaunchAgentsFolderIsMadeOneLevelOnly) {
  // Library is missing here, so making LaunchAgents inside it fails, and the parent must not be
  // created as a side effect.
  auto refused = enable_login_item(launcher_, launch_agent_item(launcher_, home_.path()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(home_ / "Library"));
}

TEST_F(LoginItemFiles, AppPathMustExistAndBeAbsolute) {
  std::filesystem::create_directory(home_ / "Library");
  LoginItem item = launch_agent_item(launcher_, home_.path());
  Launcher gone{"Trelmark", (home_ / "gone").string(), {}};
  auto missing = enable_login_item(gone, item);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "app path doesn't exist: " + gone.app_path);

  // Relative to the current folder, the path exists: only its form is wrong.
  const auto previous = std::filesystem::current_path();
  // The current folder is shared by the whole process, so it is put back before any assertion can
  // leave the test.
  std::filesystem::current_path(home_.path());
  Launcher relative{"Trelmark", "app & co", {}};
  auto not_absolute = enable_login_item(relative, item);
  std::filesystem::current_path(previous);
  ASSERT_FALSE(not_absolute);
  EXPECT_EQ(not_absolute.error().text, "app path is not absolute: app & co");
  // Covers both refusals: neither the missing path nor the relative one may leave a file behind.
  EXPECT_FALSE(login_item_enabled(item));
}

TEST_F(LoginItemFiles, XdgEntryGoesToTheAutostartFolderOfTheConfigHome) {
  LoginItem item = xdg_autostart_item(launcher_, "in.trelmark.app", home_ / ".config");
  // Unlike the launch agent, the desktop entry takes its file name from the identifier passed in
  // and not from the app name.
  EXPECT_EQ(item.file, home_ / ".config/autostart/in.trelmark.app.desktop");
  ASSERT_TRUE(enable_login_item(launcher_, item));  // makes .config and autostart
  EXPECT_EQ(read_file(item.file), xdg_autostart_entry(launcher_));
  EXPECT_TRUE(login_item_enabled(item));
  ASSERT_TRUE(disable_login_item(item));
  EXPECT_FALSE(login_item_enabled(item));
}

TEST_F(LoginItemFiles, FolderThatCannotBeMadeFailsWithTheSystemsText) {
  // A regular file stands where the parent folder should be, so the system reports a different
  // error from the one for a missing Library.
  test_support::write_file(home_ / "Library", "a file, not a folder");
  auto refused = enable_login_item(launcher_, launch_agent_item(launcher_, home_.path()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Not a directory");
}

}  // namespace
}  // namespace trelmark::services
