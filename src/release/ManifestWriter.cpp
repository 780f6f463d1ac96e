// The release manifest (latest.json) in its static form, as the update server serves it.
#include "release/ManifestWriter.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "url/Url.h"

namespace trelmark::release {

Result<std::string> write_manifest(const ManifestContent& content) {
  if (content.platforms.empty()) return fail("A manifest needs at least one platform");
  // ordered_json keeps insertion order, where the plain json type would sort members by name. The
  // platforms themselves follow the key order of the map.
  nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
  for (const auto& [key, entry] : content.platforms) {
    auto url = url::Url::parse(entry.url);
    if (!url || (url->scheme() != "https" && url->scheme() != "http"))
      return fail("Not an absolute http(s) URL for " + key + ": " + entry.url);
    // Writes the parsed URL's serialized form rather than the text that was given.
    platforms[key] = {{"signature", entry.signature}, {"url", url->href()}};
  }
  nlohmann::ordered_json manifest;
  manifest["version"] = content.version.to_string();
  // Absent notes and dates leave their member out altogether instead of writing null.
  if (content.notes) manifest["notes"] = *content.notes;
  if (content.pub_date) manifest["pub_date"] = rfc3339::format(*content.pub_date);
  manifest["platforms"] = std::move(platforms);
  return manifest.dump(2) + "\n";
}

DateTime now_utc() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  // Cuts the time at midnight UTC; the rest, `now - days`, is the time of day. A remainder of 3725
  // seconds becomes 01:02:05.
  const auto days = floor<std::chrono::days>(now);
  const year_month_day date{days};
  const hh_mm_ss time{now - days};
  // A chrono year converts to int only, hence the double cast.
  return DateTime{.year = static_cast<unsigned>(static_cast<int>(date.year())),
                  .month = static_cast<unsigned>(date.month()),
                  .day = static_cast<unsigned>(date.day()),
                  .hour = static_cast<unsigned>(time.hours().count()),
                  .minute = static_cast<unsigned>(time.minutes().count()),
                  .second = static_cast<unsigned>(time.seconds().count())};
}

}  // namespace trelmark::release
