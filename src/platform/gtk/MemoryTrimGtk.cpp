// Gives the allocator's free memory back to the system once the page's calls have paused.
#include "platform/gtk/MemoryTrimGtk.h"

#include <glib.h>
#include <malloc.h>

namespace trelmark::platform::gtk {
namespace {

// Two seconds, not one: a page moving large bodies pauses for about a second between them (checking what it got,
// other work), and memory given back then must be faulted in again for the next body, 4 KiB at a time: a
// 10 MiB upload on the ipc scheme took 0.3 s instead of 0.2.
constexpr gint64 kQuietMicroseconds = 2 * G_USEC_PER_SEC;

// Main thread only. One pending check at a time: a call only moves the time of the last call.
gint64 last_call = 0;
bool check_pending = false;

gboolean trim_if_quiet(gpointer) noexcept {
  const gint64 quiet = g_get_monotonic_time() - last_call;
  if (quiet < kQuietMicroseconds) {
    g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>((kQuietMicroseconds - quiet) / 1000) + 1, trim_if_quiet,
                       nullptr, nullptr);
    return G_SOURCE_REMOVE;
  }
  check_pending = false;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

void note_page_call() {
  last_call = g_get_monotonic_time();
  if (check_pending) return;
  check_pending = true;
  g_timeout_add_full(G_PRIORITY_LOW, static_cast<guint>(kQuietMicroseconds / 1000), trim_if_quiet, nullptr, nullptr);
}

}  // namespace trelmark::platform::gtk
