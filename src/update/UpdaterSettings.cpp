// Reading the updater settings: members and aliases, defaults, duplicates and the https-only endpoint rule.
#include "update/UpdaterSettings.h"

#include <array>
#include <vector>

#include "update/JsonFields.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

using nlohmann::json;
using json_fields::Field;

// Reads the settings either from a parsed JSON value or from text. The text route adds a
// DuplicateFinder that watches the parser's events, then hands the value to the same reader, which
// checks types, the required key and the endpoint schemes. Indices into the field tables are cast
// to or compared with the enums and also select the finder's flags, so each enum and its table
// must keep the same order.
enum SettingsMember : std::size_t { Endpoints, Pubkey, InsecureTransport, InvalidCerts, InvalidHostnames, Windows };
constexpr std::array<Field, 6> kSettingsFields{{
    {"endpoints"},
    {"pubkey"},
    {"dangerousInsecureTransportProtocol", "dangerous-insecure-transport-protocol"},
    {"dangerousAcceptInvalidCerts", "dangerous-accept-invalid-certs"},
    {"dangerousAcceptInvalidHostnames", "dangerous-accept-invalid-hostnames"},
    {"windows"},
}};

enum WindowsMember : std::size_t { InstallMode, InstallerArgs };
constexpr std::array<Field, 2> kWindowsFields{{
    {"installMode", "install-mode"},
    {"installerArgs", "installer-args"},
}};

Result<WindowsInstallerSettings::InstallMode> read_install_mode(const json& value) {
  auto text = json_fields::read<std::string>(value);
  if (!text) return std::unexpected(text.error());
  // Compared exactly, so "Quiet" is an unknown variant.
  if (*text == "basicUi") return WindowsInstallerSettings::InstallMode::BasicUi;
  if (*text == "quiet") return WindowsInstallerSettings::InstallMode::Quiet;
  if (*text == "passive") return WindowsInstallerSettings::InstallMode::Passive;
  return json_fields::custom("unknown variant `" + *text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

Result<std::vector<url::Url>> read_urls(const json& value) {
  if (!value.is_array()) return json_fields::invalid_type(value, "a sequence");
  std::vector<url::Url> out;
  // The first unreadable URL fails the whole list; an empty array is accepted and gives no
  // endpoints.
  for (const json& item : value) {
    auto parsed = json_fields::read_url(item);
    if (!parsed) return std::unexpected(parsed.error());
    out.push_back(std::move(*parsed));
  }
  return out;
}

Result<WindowsInstallerSettings> read_windows(const json& value) {
  if (auto object = json_fields::expect_object(value, "struct WindowsConfig"); !object) {
    return std::unexpected(object.error());
  }
  WindowsInstallerSettings out;
  auto read = json_fields::read_members(value, kWindowsFields, [&out](std::size_t field, const json& member) {
    // InstallMode is the WindowsMember enumerator here, not the type of that name inside
    // WindowsInstallerSettings. The table has two entries, so the other index is InstallerArgs.
    if (field == InstallMode) return json_fields::store(read_install_mode(member), out.install_mode);
    return json_fields::store(json_fields::read<std::vector<std::string>>(member), out.installer_args);
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

// Reads one member into `settings`.
Result<void> read_member(SettingsMember field, const json& value, UpdaterSettings& settings) {
  using json_fields::read;
  using json_fields::store;
  switch (field) {
    case Endpoints: return store(read_urls(value), settings.endpoints);
    case Pubkey: return store(read<std::string>(value), settings.pubkey);
    case InsecureTransport: return store(read<bool>(value), settings.dangerous_insecure_transport_protocol);
    case InvalidCerts: return store(read<bool>(value), settings.dangerous_accept_invalid_certs);
    case InvalidHostnames: return store(read<bool>(value), settings.dangerous_accept_invalid_hostnames);
    case Windows:
      // Null counts as absent for this member alone and leaves the defaults; for the others it
      // goes to their readers.
      if (value.is_null()) return {};
      return store(read_windows(value), settings.windows);
  }
  return {};
}

// Which fields a member key at `path` (the keys leading to its object, "" for the settings object) belongs to.
std::span<const Field> fields_at(std::string_view path) {
  if (path.empty()) return kSettingsFields;
  if (path == "/windows") return kWindowsFields;
  return {};
}

// A JSON value keeps only the last of two equal member names, so duplicates are found while parsing the text.
struct DuplicateFinder {
  // One object or array that is still open. `seen` has a flag for each known field of an object
  // and is empty for arrays and for objects without a field table.
  struct Frame {
    std::string path;
    std::vector<bool> seen;
  };
  std::vector<Frame> frames;
  // The latest key, which names the object that opens next if that object is its value.
  std::string last_key;
  std::optional<std::string> duplicate;

  void open(bool is_object) {
    std::string path;
    // The outermost object gets "". After the key "windows" an object gets "/windows", whose
    // fields are known, but an array there gets "/[]" and an object inside it "/[]/[]", which
    // match no table.
    if (!frames.empty()) path = frames.back().path + "/" + (is_object && !last_key.empty() ? last_key : "[]");
    std::size_t count = is_object ? fields_at(path).size() : 0;
    frames.push_back({std::move(path), std::vector<bool>(count, false)});
    // Otherwise an object inside an array would take the name of the key that holds the array.
    last_key.clear();
  }

  void close() {
    frames.pop_back();
    // A scalar value leaves its key behind; in [{"a":1},{}] the second object would otherwise be
    // named "a".
    last_key.clear();
  }

  void key(const std::string& name) {
    last_key = name;
    Frame& frame = frames.back();
    auto fields = fields_at(frame.path);
    auto field = json_fields::field_of(fields, name);
    // Names outside the table are ignored, and the size test keeps *field within `seen`.
    if (!field || frame.seen.size() != fields.size()) return;
    // With "pubkey" given twice, the first sets flag 1 and the second finds it set. Only the first
    // duplicate in the text is kept, under the table's main name.
    if (frame.seen[*field] && !duplicate) duplicate = std::string(fields[*field].name);
    frame.seen[*field] = true;
  }
};

}  // namespace

Result<UpdaterSettings> read_updater_settings(const json& value) {
  if (auto object = json_fields::expect_object(value, "struct Config"); !object) return std::unexpected(object.error());
  UpdaterSettings settings;
  auto seen = json_fields::read_members(value, kSettingsFields, [&settings](std::size_t field, const json& member) {
    return read_member(static_cast<SettingsMember>(field), member, settings);
  });
  if (!seen) return std::unexpected(seen.error());
  // Taken from the flags of the members met, as the settings alone cannot tell an absent key from
  // an empty one.
  if (!(*seen)[Pubkey]) return json_fields::missing_field("pubkey");
  // Waits until all members are read, so the flag counts wherever it stands relative to the
  // endpoints.
  if (!settings.dangerous_insecure_transport_protocol) {
    for (const url::Url& endpoint : settings.endpoints) {
      if (endpoint.scheme() != "https") {
        return update_failure(UpdateErrorKind::InsecureEndpoint,
                              "The configured updater endpoint must use a secure protocol like `https`.");
      }
    }
  }
  return settings;
}

Result<UpdaterSettings> read_updater_settings_text(std::string_view json_text) {
  DuplicateFinder finder;
  json::parser_callback_t watch = [&finder](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: finder.open(true); break;
      case json::parse_event_t::array_start: finder.open(false); break;
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end: finder.close(); break;
      case json::parse_event_t::key: finder.key(parsed.get<std::string>()); break;
      case json::parse_event_t::value: break;
    }
    // Returning false would make the parser drop the value; the finder only watches.
    return true;
  };
  json value;
  try {
    value = json::parse(json_text, watch);
  } catch (const json::exception& error) {  // syntax, and numbers out of range too
    return json_fields::custom(error.what());
  }
  // A syntax error is reported before a duplicate, and a duplicate before wrong types or missing
  // members.
  if (finder.duplicate) return json_fields::duplicate_field(*finder.duplicate);
  return read_updater_settings(value);
}

}  // namespace trelmark::update
