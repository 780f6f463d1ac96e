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
  auto text = json_fields::read_string(value);
  if (!text) return std::unexpected(text.error());
  if (*text == "basicUi") return WindowsInstallerSettings::InstallMode::BasicUi;
  if (*text == "quiet") return WindowsInstallerSettings::InstallMode::Quiet;
  if (*text == "passive") return WindowsInstallerSettings::InstallMode::Passive;
  return json_fields::custom("unknown variant `" + *text + "`, expected one of `basicUi`, `quiet`, `passive`");
}

Result<std::vector<std::string>> read_strings(const json& value) {
  if (!value.is_array()) return json_fields::invalid_type(value, "a sequence");
  std::vector<std::string> out;
  for (const json& item : value) {
    auto text = json_fields::read_string(item);
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

Result<std::vector<url::Url>> read_urls(const json& value) {
  if (!value.is_array()) return json_fields::invalid_type(value, "a sequence");
  std::vector<url::Url> out;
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
  std::array<bool, kWindowsFields.size()> seen{};
  for (const auto& [key, member] : value.items()) {
    auto field = json_fields::field_of(kWindowsFields, key);
    if (!field) continue;
    if (seen[*field]) return json_fields::duplicate_field(kWindowsFields[*field].name);
    seen[*field] = true;
    Result<void> read;
    if (*field == InstallMode) {
      auto mode = read_install_mode(member);
      if (mode) out.install_mode = *mode;
      else read = std::unexpected(mode.error());
    } else {
      auto args = read_strings(member);
      if (args) out.installer_args = std::move(*args);
      else read = std::unexpected(args.error());
    }
    if (!read) return std::unexpected(read.error());
  }
  return out;
}

// Reads one member into `settings`.
Result<void> read_member(SettingsMember field, const json& value, UpdaterSettings& settings) {
  auto store_bool = [&](bool& target) -> Result<void> {
    auto flag = json_fields::read_bool(value);
    if (!flag) return std::unexpected(flag.error());
    target = *flag;
    return {};
  };
  switch (field) {
    case Endpoints: {
      auto urls = read_urls(value);
      if (!urls) return std::unexpected(urls.error());
      settings.endpoints = std::move(*urls);
      return {};
    }
    case Pubkey: {
      auto key = json_fields::read_string(value);
      if (!key) return std::unexpected(key.error());
      settings.pubkey = std::move(*key);
      return {};
    }
    case InsecureTransport: return store_bool(settings.dangerous_insecure_transport_protocol);
    case InvalidCerts: return store_bool(settings.dangerous_accept_invalid_certs);
    case InvalidHostnames: return store_bool(settings.dangerous_accept_invalid_hostnames);
    case Windows: {
      if (value.is_null()) return {};
      auto windows = read_windows(value);
      if (!windows) return std::unexpected(windows.error());
      settings.windows = std::move(*windows);
      return {};
    }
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
  struct Frame {
    std::string path;
    std::vector<bool> seen;
  };
  std::vector<Frame> frames;
  std::string last_key;
  std::optional<std::string> duplicate;

  void open(bool is_object) {
    std::string path;
    if (!frames.empty()) path = frames.back().path + "/" + (is_object && !last_key.empty() ? last_key : "[]");
    std::size_t count = is_object ? fields_at(path).size() : 0;
    frames.push_back({std::move(path), std::vector<bool>(count, false)});
    last_key.clear();
  }

  void close() {
    frames.pop_back();
    last_key.clear();
  }

  void key(const std::string& name) {
    last_key = name;
    Frame& frame = frames.back();
    auto fields = fields_at(frame.path);
    auto field = json_fields::field_of(fields, name);
    if (!field || frame.seen.size() != fields.size()) return;
    if (frame.seen[*field] && !duplicate) duplicate = std::string(fields[*field].name);
    frame.seen[*field] = true;
  }
};

}  // namespace

Result<UpdaterSettings> read_updater_settings(const json& value) {
  if (auto object = json_fields::expect_object(value, "struct Config"); !object) return std::unexpected(object.error());
  UpdaterSettings settings;
  std::array<bool, kSettingsFields.size()> seen{};
  for (const auto& [key, member] : value.items()) {
    auto field = json_fields::field_of(kSettingsFields, key);
    if (!field) continue;
    if (seen[*field]) return json_fields::duplicate_field(kSettingsFields[*field].name);
    seen[*field] = true;
    if (auto read = read_member(static_cast<SettingsMember>(*field), member, settings); !read) {
      return std::unexpected(read.error());
    }
  }
  if (!seen[Pubkey]) return json_fields::missing_field("pubkey");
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
    return true;
  };
  json value;
  try {
    value = json::parse(json_text, watch);
  } catch (const json::parse_error& error) {
    return json_fields::custom(error.what());
  }
  if (finder.duplicate) return json_fields::duplicate_field(*finder.duplicate);
  return read_updater_settings(value);
}

}  // namespace trelmark::update
