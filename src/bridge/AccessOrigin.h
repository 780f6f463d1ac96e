// Telling local pages (the app's own assets and custom schemes) from remote ones, per call.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "bridge/AccessTable.h"
#include "url/Url.h"

namespace trelmark::bridge {

// The origin of the local asset scheme, which is also the application's own URL: "trelmark://localhost".
const std::string& local_asset_origin();

// The origin of a call from the page at `page_url`. Local when its scheme and host are those of the local
// asset origin (whatever its port; this takes in every page on the application's own URL), or when its
// scheme is one of `custom_schemes`, the schemes registered on the calling web view; otherwise remote with
// the full URL. A URL that does not parse is remote as it is written, and no pattern accepts it.
CallOrigin classify_origin(std::string_view page_url, std::span<const std::string> custom_schemes);
CallOrigin classify_origin(const url::Url& page_url, std::span<const std::string> custom_schemes);

}  // namespace trelmark::bridge
