// The local asset scheme: serves the embedded files, falling back to the placeholder page for every path.
#pragma once

#include <string>

#include "config/EmbeddedFiles.h"
#include "platform/WebView.h"

namespace trelmark::bridge {

// The answer to `uri` for a window created with `window_url`.
platform::SchemeResponse serve_asset(const config::EmbeddedFiles& assets, const std::string& window_url,
                                     const std::string& uri);

// The origin a window's URL grants its assets to: scheme://host[:port], or "null" without a host.
std::string asset_allowed_origin(const std::string& window_url);

}  // namespace trelmark::bridge
