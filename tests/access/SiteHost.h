// The host of the build's site, as the access patterns are written from it.
#pragma once

#include <string>

#include "config/BuildSettings.h"
#include "url/Url.h"

namespace trelmark::access_test {

inline std::string site_host() {
  return url::Url::parse(config::build_settings().site_origin).value().hostname();
}

}  // namespace trelmark::access_test
