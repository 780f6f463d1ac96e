// The release manifest that the update server answers with, in its static and dynamic forms.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Result.h"
#include "base/Rfc3339.h"
#include "base/SemVer.h"
#include "url/Url.h"

namespace trelmark::update {

struct PlatformEntry {
  url::Url url;           // the archive's download URL
  std::string signature;  // base64 of a minisign signature file
};

struct ReleaseManifest {
  SemVer version;  // leading lower-case "v"s already removed
  std::optional<std::string> notes{};
  std::optional<DateTime> pub_date{};
  // Static form: an entry per platform key ("darwin-x86_64-app"); keys compared exactly.
  std::map<std::string, PlatformEntry> platforms{};
  // Dynamic form (no "platforms" member): one download for whatever platform asked.
  std::optional<PlatformEntry> dynamic_entry{};

  bool is_static() const { return !dynamic_entry.has_value(); }
};

// Reads a manifest from the JSON value the server sent. Failures have the ManifestFormat kind and the reader's
// text ("missing field `version`", "invalid value for `pub_date`: ...",
// "the `url` field was not set on the updater response").
Result<ReleaseManifest> read_release_manifest(const nlohmann::json& value);

}  // namespace trelmark::update
