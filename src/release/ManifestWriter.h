// The release manifest (latest.json) in its static form, as the update server serves it.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "base/Result.h"
#include "base/Rfc3339.h"
#include "base/SemVer.h"

namespace trelmark::release {

struct ManifestPlatform {
  std::string url;
  std::string signature;  // base64 of the signature file's text
};

struct ManifestContent {
  SemVer version;
  std::optional<std::string> notes{};
  std::optional<DateTime> pub_date{};
  std::map<std::string, ManifestPlatform> platforms;  // platform key ("darwin-x86_64-app") -> entry
};

// The JSON text, members in a fixed order, ending in a new line. Refuses a manifest without platforms and a URL
// that is not an absolute https or http URL.
Result<std::string> write_manifest(const ManifestContent& content);

// The current time in UTC, whole seconds.
DateTime now_utc();

}  // namespace trelmark::release
