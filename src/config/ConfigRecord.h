// The compiled-in configuration record, read-only after start.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/WindowRecord.h"

namespace trelmark::config {

// Plain value types for the settings the program starts from, nested under ConfigRecord.
// Application::build takes the identity fields from it and gives the application's command sets
// their entries from `plugins`; Application::create_windows later walks `app.windows`.
enum class Pattern { Brownfield, Isolation };

struct AssetProtocolConfig {
  bool enable = false;
  std::vector<std::string> scope;
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  AssetProtocolConfig asset_protocol;
  Pattern pattern = Pattern::Brownfield;
  std::vector<nlohmann::json> capabilities;
  std::optional<std::map<std::string, std::string>> headers;
};

struct AppConfig {
  // Opened in this order once the loop is ready. A label used twice makes the second window fail,
  // which ends startup with status 101.
  std::vector<WindowRecord> windows;
  SecurityConfig security;
  std::optional<nlohmann::json> tray_icon;
  bool macos_private_api = false;
  bool with_global_api = true;
  bool enable_gtk_app_id = false;
};

struct BuildConfig {
  std::string frontend_dist = "../dist";
  std::optional<std::string> dev_url;
  std::optional<std::string> before_dev_command, before_build_command, before_bundle_command;
  std::optional<std::vector<std::string>> features;
  std::optional<std::vector<std::string>> watch_folders;
};

struct BundleConfig {
  std::vector<std::string> icon;
};

struct ConfigRecord {
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  // Looked up by exact name; a set without an entry is initialised with JSON null.
  std::map<std::string, nlohmann::json> plugins;  // per command set, by set name
};

}  // namespace trelmark::config
