// sni-watcher: a stand-alone StatusNotifierWatcher on the session bus for end-to-end tests.
//
//   sni-watcher [--click LABEL]
//
// Prints "ready" once it owns the watcher name, then "registered SERVICE" and "unregistered SERVICE" as items come
// and go (SERVICE is the bus name followed by the object path). With --click, it looks in the menu of each newly
// registered item for the entry labelled LABEL, sends it a "clicked" event and prints "clicked SERVICE". Runs until
// SIGTERM or SIGINT (status 0); status 1 when the bus cannot be reached or another watcher runs, 2 on a bad command
// line, 3 when a click cannot be delivered.
#include <glib-unix.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/sni-watcher.h"

namespace {

using namespace trelmark::test;

struct Watch {
  GMainLoop* loop = nullptr;
  GDBusConnection* bus = nullptr;
  std::optional<std::string> click_label;
  int status = 0;
};

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// An item may register a moment before its menu is served, so the menu is read again for a while.
struct ClickAttempt {
  Watch* watch;
  SniService item;
  int tries_left = 100;
};

gboolean try_click(gpointer data) {
  auto* attempt = static_cast<ClickAttempt*>(data);
  Watch& watch = *attempt->watch;
  auto menu_path = sni_get_property(watch.bus, attempt->item, "Menu");
  if (menu_path) {
    const std::string path = g_variant_get_string(menu_path->get(), nullptr);
    auto layout = sni_menu_layout(watch.bus, attempt->item.bus_name, path);
    const SniMenuEntry* entry = layout ? sni_find_entry(*layout, *watch.click_label) : nullptr;
    if (entry) {
      if (sni_menu_click(watch.bus, attempt->item.bus_name, path, entry->id)) {
        say("clicked " + attempt->item.text());
      } else {
        watch.status = 3;
        g_main_loop_quit(watch.loop);
      }
      return G_SOURCE_REMOVE;
    }
  }
  if (--attempt->tries_left > 0) return G_SOURCE_CONTINUE;
  say("no entry \"" + *watch.click_label + "\" in the menu of " + attempt->item.text());
  watch.status = 3;
  g_main_loop_quit(watch.loop);
  return G_SOURCE_REMOVE;
}

gboolean stop(gpointer data) {
  g_main_loop_quit(static_cast<Watch*>(data)->loop);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  Watch watch;
  if (argc == 3 && std::string(argv[1]) == "--click") {
    watch.click_label = argv[2];
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: sni-watcher [--click LABEL]\n");
    return 2;
  }
  GError* raw_error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
  if (!bus) {
    std::fprintf(stderr, "sni-watcher: %s\n", raw_error->message);
    g_error_free(raw_error);
    return 1;
  }
  watch.bus = bus.get();
  watch.loop = g_main_loop_new(nullptr, FALSE);

  SniWatcher watcher(
      bus.get(),
      [&](const SniService& item, bool registered) {
        say((registered ? "registered " : "unregistered ") + item.text());
        if (registered && watch.click_label) {
          g_timeout_add_full(G_PRIORITY_DEFAULT, 100, try_click, new ClickAttempt{&watch, item},
                             [](gpointer data) { delete static_cast<ClickAttempt*>(data); });
        }
      },
      [] { say("ready"); });
  while (!watcher.ready() && !watcher.failed()) g_main_context_iteration(nullptr, TRUE);
  if (watcher.failed()) {
    std::fprintf(stderr, "sni-watcher: another StatusNotifierWatcher owns the name\n");
    return 1;
  }

  g_unix_signal_add(SIGTERM, stop, &watch);
  g_unix_signal_add(SIGINT, stop, &watch);
  g_main_loop_run(watch.loop);
  g_main_loop_unref(watch.loop);
  return watch.status;
}
