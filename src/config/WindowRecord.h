// The configuration of one window: every field a window record has, with the values a record gets when a key is absent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace trelmark::config {

// Where a window's web view starts: a page of the embedded files, or an external URL (serialized).
struct WindowUrl {
  enum class Kind { App, External };
  // The defaults name the page index.html. Comparison is on the text, so "index.html" and
  // "/index.html" count as different.
  Kind kind = Kind::App;
  std::string value = "index.html";
  friend bool operator==(const WindowUrl&, const WindowUrl&) = default;
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct LogicalPosition {
  double x = 0, y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  friend bool operator==(const Color&, const Color&) = default;
};

// Either a flag or a margin kept free on the monitor's edges.
struct PreventOverflow {
  bool enabled = true;
  // Empty unless a margin was given. With the optional in WindowRecord this makes three cases: no
  // setting at all, a bare flag, or a flag with a margin.
  std::optional<std::pair<double, double>> margin;
  friend bool operator==(const PreventOverflow&, const PreventOverflow&) = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

struct WindowRecord {
  // Key of the application's window map, so it must be unique: when two records both keep the
  // default "main", the second create_window fails.
  std::string label = "main";
  // Application::create_windows skips a record with false here; calling create_window directly
  // makes the window regardless.
  bool create = true;
  WindowUrl url;
  std::optional<std::string> userAgent;
  bool dragDropEnabled = true;
  bool center = false;
  // Unset is not the same as 0: window_options hands the empty optional on, so the front-end can
  // tell "no position given" from a position of 0.
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> minWidth;
  std::optional<double> minHeight;
  std::optional<double> maxWidth;
  std::optional<double> maxHeight;
  std::optional<PreventOverflow> preventOverflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool alwaysOnBottom = false;
  bool alwaysOnTop = false;
  bool visibleOnAllWorkspaces = false;
  bool contentProtected = false;
  bool skipTaskbar = false;
  std::optional<std::string> windowClassname;
  std::optional<Theme> theme;
  TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
  std::optional<LogicalPosition> trafficLightPosition;
  bool hiddenTitle = false;
  bool acceptFirstMouse = false;
  std::optional<std::string> tabbingIdentifier;
  std::optional<std::string> additionalBrowserArgs;
  bool shadow = true;
  std::optional<WindowEffects> windowEffects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxyUrl;
  bool zoomHotkeysEnabled = false;
  bool browserExtensionsEnabled = false;
  bool useHttpsScheme = false;
  // Three states: unset, on and off, so an explicit false differs from an absent key, also under
  // ==.
  std::optional<bool> devtools;
  std::optional<Color> backgroundColor;
  std::optional<BackgroundThrottling> backgroundThrottling;
  bool javascriptDisabled = false;
  bool allowLinkPreview = true;
  bool disableInputAccessoryView = false;
  std::optional<std::string> dataDirectory;
  std::optional<std::array<std::uint8_t, 16>> dataStoreIdentifier;
  ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
  std::optional<std::string> activityName;
  std::optional<std::string> createdByActivityName;
  std::optional<std::string> requestedBySceneIdentifier;
  bool generalAutofillEnabled = true;

  // Compares member by member, so a field added above joins in by itself, but its type must have
  // == too, as the nested structs do. Two empty optionals are equal, an empty one and a set one
  // are not, and a NaN size makes a record differ from itself.
  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

}  // namespace trelmark::config
