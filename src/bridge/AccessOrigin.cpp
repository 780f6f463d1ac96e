// Classifying a calling page as local or remote.
#include "bridge/AccessOrigin.h"

#include <algorithm>

#include "PageNames.h"
#include "url/Url.h"

namespace trelmark::bridge {
namespace {

constexpr std::string_view kLocalHost = "localhost";

}  // namespace

const std::string& local_asset_origin() {
  static const std::string origin = std::string(names::ASSET_SCHEME) + "://" + std::string(kLocalHost);
  return origin;
}

CallOrigin classify_origin(std::string_view page_url, std::span<const std::string> custom_schemes) {
  auto parsed = url::Url::parse(page_url);
  if (!parsed) return CallOrigin::remote(std::string(page_url));
  return classify_origin(*parsed, custom_schemes);
}

CallOrigin classify_origin(const url::Url& page_url, std::span<const std::string> custom_schemes) {
  // A page on the application's own URL (same scheme, host and port) has the asset scheme and host as well, so
  // the scheme and host decide alone; a port of its own does not make such a page remote.
  const bool local = (page_url.scheme() == names::ASSET_SCHEME && page_url.hostname() == kLocalHost) ||
                     std::ranges::find(custom_schemes, page_url.scheme()) != custom_schemes.end();
  return local ? CallOrigin::local() : CallOrigin::remote(page_url);
}

}  // namespace trelmark::bridge
