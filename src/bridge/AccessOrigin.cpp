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
  const auto parsed = url::Url::parse(page_url);
  if (!parsed) return CallOrigin::remote(std::string(page_url));
  const bool local = (parsed->scheme() == names::ASSET_SCHEME && parsed->hostname() == kLocalHost) ||
                     expressible_relative_to(*parsed, app_url()) ||
                     std::ranges::find(custom_schemes, parsed->scheme()) != custom_schemes.end();
  return local ? CallOrigin::local() : CallOrigin::remote(parsed->href());
}

}  // namespace trelmark::bridge
