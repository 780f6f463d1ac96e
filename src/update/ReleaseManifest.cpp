// Reading the release manifest: members in name order, then the date, then the dynamic form's download.
#include "update/ReleaseManifest.h"

#include <array>

#include "update/JsonFields.h"

namespace trelmark::update {
namespace {

using nlohmann::json;
using json_fields::Field;

// Turns the server's JSON into a ReleaseManifest in two phases. The first reads each member into
// an optional slot of Members, and the second runs the checks that depend on several slots. An
// error leaves at once as the result, so a manifest is never returned half filled. The field index
// handed to the callback is cast straight to this enum, so the enumerators and the entries of
// kManifestFields must stay in the same order.
enum ManifestMember : std::size_t { Version, Notes, PubDate, Platforms, Url, Signature };
constexpr std::array<Field, 6> kManifestFields{{
    {"version", "name"},
    {"notes"},
    {"pub_date"},
    {"platforms"},
    {"url"},
    {"signature"},
}};

Result<SemVer> read_version(const json& value) {
  auto text = json_fields::read<std::string>(value);
  if (!text) return std::unexpected(text.error());
  std::string_view version = *text;
  // "vv1.2.0" has its first other character at 2, so "1.2.0" remains. A text of nothing but "v"s
  // gives npos, which min cuts to the text's length; the parser then gets an empty text instead of
  // remove_prefix running past the end.
  version.remove_prefix(std::min(version.find_first_not_of('v'), version.size()));
  auto parsed = SemVer::parse(version);
  if (!parsed) return json_fields::custom(parsed.error().text);
  return parsed;
}

Result<PlatformEntry> read_platform_entry(const json& value) {
  if (auto object = json_fields::expect_object(value, "struct ReleaseManifestPlatform"); !object) {
    return std::unexpected(object.error());
  }
  auto url = value.find("url");
  auto signature = value.find("signature");
  std::optional<url::Url> parsed_url;
  std::optional<std::string> parsed_signature;
  // Members in name order, as the reader meets them: "signature" before "url".
  if (signature != value.end()) {
    // A null is not skipped here as read_member skips it for top-level members; it goes to the
    // reader like other values.
    auto text = json_fields::read<std::string>(*signature);
    if (!text) return std::unexpected(text.error());
    parsed_signature = std::move(*text);
  }
  if (url != value.end()) {
    auto parsed = json_fields::read_url(*url);
    if (!parsed) return std::unexpected(parsed.error());
    parsed_url = std::move(*parsed);
  }
  // Absence is checked only after both members were read, so an entry with an unreadable signature
  // and no URL reports the signature, while an empty object reports "url".
  if (!parsed_url) return json_fields::missing_field("url");
  if (!parsed_signature) return json_fields::missing_field("signature");
  return PlatformEntry{std::move(*parsed_url), std::move(*parsed_signature)};
}

Result<std::map<std::string, PlatformEntry>> read_platforms(const json& value) {
  if (auto object = json_fields::expect_object(value, "a map"); !object) return std::unexpected(object.error());
  std::map<std::string, PlatformEntry> out;
  for (const auto& [key, entry] : value.items()) {
    auto read = read_platform_entry(entry);
    // One bad entry fails the whole manifest, even when it belongs to a platform that nobody asked
    // for.
    if (!read) return std::unexpected(read.error());
    out.emplace(key, std::move(*read));
  }
  return out;
}

// The members as read, before the checks that need all of them.
struct Members {
  // An empty slot means that the member was absent or, except for the version, null.
  std::optional<SemVer> version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::map<std::string, PlatformEntry>> platforms;
  std::optional<url::Url> url;
  std::optional<std::string> signature;
};

Result<void> read_member(ManifestMember field, const json& value, Members& members) {
  // Optional members given as null count as absent; the version is required and must be a string.
  if (field != Version && value.is_null()) return {};
  using json_fields::read;
  using json_fields::store;
  switch (field) {
    case Version: return store(read_version(value), members.version);
    case Notes: return store(read<std::string>(value), members.notes);
    case PubDate: return store(read<std::string>(value), members.pub_date);
    case Platforms: return store(read_platforms(value), members.platforms);
    case Url: return store(json_fields::read_url(value), members.url);
    case Signature: return store(read<std::string>(value), members.signature);
  }
  // Each enumerator returns from the switch, so only an index outside the enum gets here.
  return {};
}

}  // namespace

Result<ReleaseManifest> read_release_manifest(const json& value) {
  if (auto object = json_fields::expect_object(value, "struct RemoteRelease"); !object) {
    return std::unexpected(object.error());
  }
  Members members;
  auto read = json_fields::read_members(value, kManifestFields, [&members](std::size_t field, const json& member) {
    return read_member(static_cast<ManifestMember>(field), member, members);
  });
  if (!read) return std::unexpected(read.error());
  if (!members.version) return json_fields::missing_field("version");

  ReleaseManifest manifest{.version = std::move(*members.version), .notes = std::move(members.notes)};
  if (members.pub_date) {
    // Parsed after all members were read, so an unreadable member is reported before a malformed
    // date.
    auto date = rfc3339::parse(*members.pub_date);
    if (!date) return json_fields::custom("invalid value for `pub_date`: " + date.error().text);
    manifest.pub_date = *date;
  }
  // The presence of "platforms" decides the form, even when it is an empty object. Top-level "url"
  // and "signature" are then dropped, though an unreadable one has already failed above. Leaving
  // dynamic_entry unset is what makes is_static() true.
  if (members.platforms) {
    manifest.platforms = std::move(*members.platforms);
    return manifest;
  }
  if (!members.url) return json_fields::custom("the `url` field was not set on the updater response");
  if (!members.signature) return json_fields::custom("the `signature` field was not set on the updater response");
  manifest.dynamic_entry = PlatformEntry{std::move(*members.url), std::move(*members.signature)};
  return manifest;
}

}  // namespace trelmark::update
