// The local asset scheme: serves the embedded files, falling back to the placeholder page for every path.
#pragma once

#include <string>

#include "config/EmbeddedFiles.h"
#include "platform/WebView.h"

namespace trelmark::bridge {

// The answer to `uri` for a window whose URL grants its assets to `allowed_origin` (see asset_allowed_origin).
platform::SchemeResponse serve_asset(const config::EmbeddedFiles& assets, const std::string& allowed_origin,
                                     const std::string& uri);

// The origin a window's URL grants its assets to: scheme://host[:port], or "null" without a host.
std::string asset_allowed_origin(const std::string& window_url);

}  // namespace trelmark::bridge
