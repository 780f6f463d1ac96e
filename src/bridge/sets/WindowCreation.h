// New windows, each with its web view, made by a page call.
#pragma once

#include "bridge/Invocation.h"

namespace trelmark::bridge {

// Builds the window of the call's `options` (label, url, title, size, position and the on/off settings) with
// its web view, prepared like the main one; the web view loads `url`, by default the caller's page. Everyone
// listening hears that a window and a web view were created. Main thread.
Result<Json> create_webview_window(Invocation& call);

}  // namespace trelmark::bridge
