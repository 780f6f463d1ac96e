// What opens a link on a Linux desktop, for each program name and each set of installed programs.
#include <gtest/gtest.h>

#include <set>

#include "platform/gtk/OpenerGtk.h"

namespace trelmark::platform::gtk {
namespace {

using Command = std::vector<std::string>;

TEST(OpenerGtk, NamedProgramWhenInstalledElseTheDefaultHandler) {
  const std::string path = "https://a.example/x y";
  struct Case {
    std::optional<std::string> application;
    std::set<std::string> installed;
    Command command;
  };
  const Case cases[] = {
      {std::nullopt, {"xdg-open", "gio"}, {"xdg-open", path}},
      {std::nullopt, {"gio"}, {"gio", "open", path}},
      {std::nullopt, {}, {"xdg-open", path}},  // nothing found: xdg-open's own error is the call's
      {"Firefox", {"xdg-open", "firefox"}, {"firefox", path}},
      {"Firefox", {"xdg-open", "firefox-esr"}, {"firefox-esr", path}},
      {"Firefox", {"xdg-open"}, {"xdg-open", path}},
      {"Google Chrome", {"xdg-open", "google-chrome-stable"}, {"google-chrome-stable", path}},
      {"Chromium", {"xdg-open", "chromium"}, {"chromium", path}},
      {"gio", {"xdg-open", "gio"}, {"gio", "open", path}},
      {"kde-open", {"xdg-open", "kde-open5"}, {"kde-open5", path}},
      {"wslview", {"xdg-open"}, {"xdg-open", path}},
      // Other systems' openers and browsers: the default handler ("open" is a console tool on Debian).
      {"open", {"xdg-open", "open"}, {"xdg-open", path}},
      {"start", {"xdg-open"}, {"xdg-open", path}},
      {"Safari", {"xdg-open"}, {"xdg-open", path}},
  };
  for (const auto& c : cases) {
    auto find = [&](const std::string& program) -> std::optional<std::string> {
      if (!c.installed.contains(program)) return std::nullopt;
      return "/usr/bin/" + program;
    };
    EXPECT_EQ(gtk_open_command(path, c.application, find), c.command) << c.application.value_or("(none)");
  }
}

}  // namespace
}  // namespace trelmark::platform::gtk
