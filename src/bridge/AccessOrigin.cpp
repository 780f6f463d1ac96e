// Classifying a calling page as local or remote.
#include "bridge/AccessOrigin.h"

#include <algorithm>

#include "PageNames.h"
#include "url/Url.h"

namespace trelmark::bridge {
namespace {

constexpr std::string_view kLocalHost = "localhost";

bool expressible_relative_to(const url::Url& target, const url::Url& base) {
  return !target.has_opaque_path() && !base.has_opaque_path() && target.scheme() == base.scheme() &&
         target.hostname() == base.hostname() && target.port() == base.port();
}

const url::Url& app_url() {
  // A constant that parses: the scheme name is a plain word and the host is "localhost".
  static const url::Url app = *url::Url::parse(local_asset_origin());
  return app;
}

}  // namespace

std::string local_asset_origin() { return std::string(names::ASSET_SCHEME) + "://" + std::string(kLocalHost); }

CallOrigin classify_origin(std::string_view page_url, std::span<const std::string> custom_schemes) {
  auto parsed = url::Url::parse(page_url);
  if (!parsed) return CallOrigin::remote(std::string(page_url));
  return classify_origin(*parsed, custom_schemes);
}

CallOrigin classify_origin(const url::Url& page_url, std::span<const std::string> custom_schemes) {
  const bool local = (page_url.scheme() == names::ASSET_SCHEME && page_url.hostname() == kLocalHost) ||
                     expressible_relative_to(page_url, app_url()) ||
                     std::ranges::find(custom_schemes, page_url.scheme()) != custom_schemes.end();
  return local ? CallOrigin::local() : CallOrigin::remote(page_url);
}

}  // namespace trelmark::bridge
