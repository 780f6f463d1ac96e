// What opens a link on a Linux desktop: the desktop's default handler, or a named browser when it is installed.
#include "platform/gtk/OpenerGtk.h"

#include <glib.h>


#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {
namespace {

struct Candidate {
  std::string_view application;
  std::vector<std::string> programs;  // tried in order
  std::vector<std::string> before_path;  // arguments between the program and the path
};

// Application names that a Linux desktop can honour, and the programs that stand for them. "open" and "start"
// are other systems' openers ("open" is a console tool on Debian) and "Safari" does not exist here: those fall
// back to the default handler.
const std::vector<Candidate>& candidates() {
  static const std::vector<Candidate> table{
      {"xdg-open", {"xdg-open"}, {}},
      {"gio", {"gio"}, {"open"}},
      {"gnome-open", {"gnome-open"}, {}},
      {"kde-open", {"kde-open", "kde-open5"}, {}},
      {"wslview", {"wslview"}, {}},
      {"Firefox", {"firefox", "firefox-esr"}, {}},
      {"Google Chrome", {"google-chrome", "google-chrome-stable"}, {}},
      {"Chromium", {"chromium", "chromium-browser"}, {}},
  };
  return table;
}

}  // namespace

std::optional<std::string> find_program(const std::string& program) {
  GFreePtr<gchar> found(g_find_program_in_path(program.c_str()));
  if (!found) return std::nullopt;
  return std::string(found.get());
}

std::vector<std::string> gtk_open_command(const std::string& path, const std::optional<std::string>& application,
                                          const ProgramFinder& find) {
  if (application) {
    for (const auto& candidate : candidates()) {
      if (candidate.application != *application) continue;
      for (const auto& program : candidate.programs) {
        if (!find(program)) continue;
        std::vector<std::string> command{program};
        command.insert(command.end(), candidate.before_path.begin(), candidate.before_path.end());
        command.push_back(path);
        return command;
      }
    }
  }
  if (!find("xdg-open") && find("gio")) return {"gio", "open", path};
  return {"xdg-open", path};
}

}  // namespace trelmark::platform::gtk
