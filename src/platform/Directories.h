// The user's well-known folders by code, and where they are on macOS and on an XDG desktop.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace trelmark::platform {

// The codes the page resolves folders by.
enum class BaseDirectory {
  Audio = 1, Cache, Config, Data, LocalData, Document, Download, Picture, Public, Video, Resource, Temp,
  AppConfig, AppData, AppLocalData, AppCache, AppLog, Desktop, Executable, Font, Home, Runtime, Template
};

inline std::optional<BaseDirectory> base_directory(long code) {
  if (code < 1 || code > static_cast<long>(BaseDirectory::Template)) return std::nullopt;
  return static_cast<BaseDirectory>(code);
}

// What a folder's location is made from.
struct FolderBases {
  std::string home;
  std::string identifier;  // the application's, naming its own folders
  std::string resources;   // the application's resources
  std::string temp;
  // XDG only: the base folders ($XDG_CONFIG_HOME and so on, already defaulted) and the user folders of
  // user-dirs.dirs by their key ("MUSIC", "DOCUMENTS", ...), absent when the user has none.
  std::string config, data, cache, runtime;
  std::map<std::string, std::string> user_dirs;
};

// The macOS locations: ~/Music, ~/Library/Caches, ~/Library/Application Support, ..., ~/Library/Logs/<id>.
inline std::optional<std::string> macos_directory(BaseDirectory code, const FolderBases& bases) {
  const std::string& home = bases.home;
  const std::string support = home + "/Library/Application Support";
  switch (code) {
    case BaseDirectory::Audio: return home + "/Music";
    case BaseDirectory::Cache: return home + "/Library/Caches";
    case BaseDirectory::Config:
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return support;
    case BaseDirectory::Document: return home + "/Documents";
    case BaseDirectory::Download: return home + "/Downloads";
    case BaseDirectory::Picture: return home + "/Pictures";
    case BaseDirectory::Public: return home + "/Public";
    case BaseDirectory::Video: return home + "/Movies";
    case BaseDirectory::Resource: return bases.resources;
    case BaseDirectory::Temp: return bases.temp;
    case BaseDirectory::AppConfig:
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return support + "/" + bases.identifier;
    case BaseDirectory::AppCache: return home + "/Library/Caches/" + bases.identifier;
    case BaseDirectory::AppLog: return home + "/Library/Logs/" + bases.identifier;
    case BaseDirectory::Desktop: return home + "/Desktop";
    case BaseDirectory::Font: return home + "/Library/Fonts";
    case BaseDirectory::Home: return home;
    case BaseDirectory::Executable:
    case BaseDirectory::Runtime:
    case BaseDirectory::Template: return std::nullopt;
  }
  return std::nullopt;
}

// The XDG locations a Linux user expects: the user folders of user-dirs.dirs, the XDG base folders, the
// application's folders named by its identifier inside them, logs under its local data, ~/.local/bin and
// ~/.local/share/fonts.
inline std::optional<std::string> xdg_directory(BaseDirectory code, const FolderBases& bases) {
  auto user = [&](const char* key) -> std::optional<std::string> {
    auto it = bases.user_dirs.find(key);
    if (it == bases.user_dirs.end() || it->second.empty()) return std::nullopt;
    return it->second;
  };
  const std::string& id = bases.identifier;
  switch (code) {
    case BaseDirectory::Audio: return user("MUSIC");
    case BaseDirectory::Cache: return bases.cache;
    case BaseDirectory::Config: return bases.config;
    case BaseDirectory::Data:
    case BaseDirectory::LocalData: return bases.data;
    case BaseDirectory::Document: return user("DOCUMENTS");
    case BaseDirectory::Download: return user("DOWNLOAD");
    case BaseDirectory::Picture: return user("PICTURES");
    case BaseDirectory::Public: return user("PUBLICSHARE");
    case BaseDirectory::Video: return user("VIDEOS");
    case BaseDirectory::Resource: return bases.resources;
    case BaseDirectory::Temp: return bases.temp;
    case BaseDirectory::AppConfig: return bases.config + "/" + id;
    case BaseDirectory::AppData:
    case BaseDirectory::AppLocalData: return bases.data + "/" + id;
    case BaseDirectory::AppCache: return bases.cache + "/" + id;
    case BaseDirectory::AppLog: return bases.data + "/" + id + "/logs";
    case BaseDirectory::Desktop: return user("DESKTOP");
    case BaseDirectory::Executable: return bases.home + "/.local/bin";
    case BaseDirectory::Font: return bases.data + "/fonts";
    case BaseDirectory::Home: return bases.home;
    case BaseDirectory::Runtime:
      if (bases.runtime.empty()) return std::nullopt;
      return bases.runtime;
    case BaseDirectory::Template: return user("TEMPLATES");
  }
  return std::nullopt;
}

}  // namespace trelmark::platform
