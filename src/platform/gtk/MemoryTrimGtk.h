// Gives the allocator's free memory back to the system once the page's calls have paused.
#pragma once

namespace trelmark::platform::gtk {

// Notes a page call (main thread). Two seconds after the last one, the free memory that bursts of calls leave in the
// allocator's per-thread arenas goes back to the system; the allocator keeps it resident otherwise.
void note_page_call();

}  // namespace trelmark::platform::gtk
