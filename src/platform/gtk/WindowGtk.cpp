// A GTK application window holding one web view.
#include "platform/gtk/WindowGtk.h"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/MainThread.h"

namespace trelmark::platform::gtk {

// Everything is set up before the window appears: size, limits, position and state first, then the
// view and its signals, and the load last. Handlers get a plain `this`, so the object must stay
// where it is until the destructor has disconnected them.
WindowGtk::WindowGtk(GtkApplication* application, WebContextGtk& context, const WindowOptions& options,
                     WebViewOptions webview, EventSink* sink)
    : label_(options.label),
      sink_(sink),
      maximizable_(options.maximizable),
      minimizable_(options.minimizable),
      always_on_top_(options.always_on_top) {
  // The application menu is exported by the application, not drawn in the window, so the web view keeps the
  // whole content area.
  window_ = GObjectPtr<GtkWidget>::retain(
      GTK_WIDGET(g_object_new(GTK_TYPE_APPLICATION_WINDOW, "application", application, "show-menubar", FALSE, nullptr)));
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(options.width), static_cast<int>(options.height));
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_keep_above(window, options.always_on_top);
  // One bound may come alone; the missing one becomes 0, which limits nothing. A minimum width of
  // 400 with no height is kept as {400, 0}.
  if (options.min_width || options.min_height) {
    min_size_ = {static_cast<int>(options.min_width.value_or(0)), static_cast<int>(options.min_height.value_or(0))};
  }
  // Here the missing bound becomes the largest int, since a 0 would forbid any extent in that
  // direction.
  if (options.max_width || options.max_height) {
    max_size_ = {static_cast<int>(options.max_width.value_or(G_MAXINT)),
                 static_cast<int>(options.max_height.value_or(G_MAXINT))};
  }
  apply_size_limits();
  // Centering wins over a given position, and a position counts only when both coordinates are
  // there; otherwise the window manager places the window.
  if (options.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (options.x && options.y) {
    gtk_window_move(window, static_cast<int>(*options.x), static_cast<int>(*options.y));
  }

  // The view has to exist before the signals below, because the drag handlers are connected to its
  // widget and not to the window.
  webview_ = std::make_unique<WebViewGtk>(context, std::move(webview));
  gtk_container_add(GTK_CONTAINER(window), webview_->widget());

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale_factor), this);
  GtkWidget* view = webview_->widget();
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), this);
  // The window manager functions belong to the GdkWindow, which exists only once the window is
  // realised. Flags given in the options, or changed before that moment, are applied here.
  g_signal_connect(window, "realize", G_CALLBACK(+[](GtkWidget*, gpointer self) noexcept {
                     static_cast<WindowGtk*>(self)->apply_functions();
                   }), this);
  // The default settings object is shared by the whole process and outlives this window, so the
  // destructor must disconnect these two handlers as well.
  GtkSettings* settings = gtk_settings_get_default();
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(on_theme_setting), this);
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme_setting), this);
  // The starting point for ThemeChanged: later changes are reported only when the result differs
  // from this value.
  last_dark_ = dark_theme();

  // Asking for these states before the window is shown lets it appear in them, instead of
  // appearing at its normal size and changing afterwards.
  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);
  gtk_widget_show(webview_->widget());
  if (options.visible) {
    if (options.focus) {
      gtk_window_present(window);
    } else {
      gtk_widget_show(window_.get());
    }
    // The map request leaves now: the engine starts its helper processes inside the first load and holds this
    // thread meanwhile, and the window need not wait for that to appear.
    gdk_display_flush(gtk_widget_get_display(window_.get()));
  }
  // A window created hidden loads its page too; only the showing is optional.
  webview_->start_loading();
}

// The handlers go first, so destroying the widget below no longer reaches on_destroy() and the
// sink hears nothing from a window that is being deleted. The view's widget can still be used here
// because members are released after this body.
WindowGtk::~WindowGtk() {
  // The pending idle callback holds a plain pointer to this object and would run after it is gone.
  if (drag_leave_source_) g_source_remove(drag_leave_source_);
  g_signal_handlers_disconnect_by_data(webview_->widget(), this);
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this);
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

Result<void> WindowGtk::show() {
  MAIN_THREAD_ONLY();
  gtk_widget_show(window_.get());
  return {};
}

Result<void> WindowGtk::hide() {
  MAIN_THREAD_ONLY();
  gtk_widget_hide(window_.get());
  return {};
}

Result<void> WindowGtk::unminimize() {
  MAIN_THREAD_ONLY();
  // Set only when there is a restore to wait for: on_window_state() clears it when the minimised
  // state changes, and a window that is not minimised would get no such report.
  if (is_minimized()) restoring_ = true;
  gtk_window_deiconify(gtk_window());
  return {};
}

Result<void> WindowGtk::set_focus() {
  MAIN_THREAD_ONLY();
  // The window manager reports a restore some time after it was asked for; a window being restored is focused
  // now (presenting also restores it) and once more when the restore is reported, so it ends up in front.
  if (!is_visible() || (is_minimized() && !restoring_)) return {};
  // After unminimize() the window still counts as minimised, but restoring_ lets the call through:
  // it presents now and leaves this flag for on_window_state() to present again. Without a restore
  // under way the assignment clears an older wish.
  focus_when_restored_ = restoring_;
  present();
  return {};
}

void WindowGtk::present() {
  guint32 time = gtk_get_current_event_time();
  // Outside an event handler (a status-bar menu click arrives over D-Bus) the X server's current time stands for
  // the user's action; window managers refuse activations without a time as focus stealing.
  GdkWindow* window = gtk_widget_get_window(window_.get());
  // The X11 check matters because the server time can be asked only of an X11 window. On other
  // display systems, or before the window is realised, the time stays GDK_CURRENT_TIME.
  if (time == GDK_CURRENT_TIME && window && GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
  gtk_window_present_with_time(gtk_window(), time);
}

bool WindowGtk::is_visible() const {
  MAIN_THREAD_ONLY();
  return gtk_widget_get_visible(window_.get());
}

bool WindowGtk::is_focused() const {
  MAIN_THREAD_ONLY();
  return gtk_window_is_active(gtk_window());
}

bool WindowGtk::is_minimized() const {
  MAIN_THREAD_ONLY();
  // A window never realised has no state yet, and is not minimised.
  GdkWindow* window = gtk_widget_get_window(window_.get());
  return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
}

// The whole-number factor between GTK's logical pixels and the device pixels in which this class
// takes and reports sizes and positions after construction.
int WindowGtk::scale() const { return gtk_widget_get_scale_factor(window_.get()); }

// A theme set through set_text() decides alone. Otherwise the desktop counts as dark if it prefers
// dark themes or if the theme's name contains "dark" in any letter case.
bool WindowGtk::dark_theme() const {
  if (theme_dark_) return *theme_dark_;
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  GFreePtr<char> theme;
  {
    char* name = nullptr;
    // g_object_get() hands out a new copy of the name, which `theme` takes over and frees.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
    theme.reset(name);
  }
  // Dark variants of desktop themes are named so ("Adwaita-dark", "Yaru-dark").
  GFreePtr<char> lower(theme ? g_ascii_strdown(theme.get(), -1) : nullptr);
  return prefer_dark || (lower && std::strstr(lower.get(), "dark"));
}

// Geometry is given in device pixels: at factor 2, a window of 800x600 at (100, 50) is reported as
// 1600x1200 at (200, 100). Before the window is realised there is no frame to measure, so outer
// equals inner.
WindowState WindowGtk::state() const {
  MAIN_THREAD_ONLY();
  WindowState state;
  GtkWindow* window = gtk_window();
  int factor = scale();
  state.scale_factor = factor;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  state.inner = {x * factor, y * factor, width * factor, height * factor};
  state.outer = state.inner;
  if (GdkWindow* gdk = gtk_widget_get_window(window_.get())) {
    // Once realised, the inner position is where the content really starts on the screen, while
    // the frame extents include the border and title bar the window manager adds.
    gdk_window_get_origin(gdk, &x, &y);
    state.inner.x = x * factor, state.inner.y = y * factor;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    state.outer = {frame.x * factor, frame.y * factor, frame.width * factor, frame.height * factor};
    auto flags = gdk_window_get_state(gdk);
    state.fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
  }
  state.minimized = is_minimized();
  state.maximized = gtk_window_is_maximized(window);
  state.focused = is_focused();
  state.decorated = gtk_window_get_decorated(window);
  state.resizable = gtk_window_get_resizable(window);
  // These two, and always_on_top_ below, repeat what was last asked for, not what the window
  // manager made of it.
  state.maximizable = maximizable_;
  state.minimizable = minimizable_;
  state.closable = gtk_window_get_deletable(window);
  state.visible = is_visible();
  state.enabled = gtk_widget_get_sensitive(window_.get());
  state.always_on_top = always_on_top_;
  const char* title = gtk_window_get_title(window);
  state.title = title ? title : "";
  state.theme = dark_theme() ? Theme::Dark : Theme::Light;
  return state;
}

// Each call replaces all hints set before, so both limits are sent again even when only one
// changed. A limit without a value leaves its flag out, which lifts it.
void WindowGtk::apply_size_limits() {
  GdkGeometry geometry{};
  int hints = 0;
  if (min_size_) {
    geometry.min_width = (*min_size_)[0], geometry.min_height = (*min_size_)[1];
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (max_size_) {
    geometry.max_width = (*max_size_)[0], geometry.max_height = (*max_size_)[1];
    hints |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(gtk_window(), nullptr, &geometry, GdkWindowHints(hints));
}

void WindowGtk::apply_functions() {
  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  if (!gdk || (maximizable_ && minimizable_)) return;
  int functions = GDK_FUNC_ALL;  // with ALL set, the flags below are the functions taken away
  // For a window that may be minimised but not maximised this sends ALL with MAXIMIZE, meaning
  // everything except maximising.
  if (!maximizable_) functions |= GDK_FUNC_MAXIMIZE;
  if (!minimizable_) functions |= GDK_FUNC_MINIMIZE;
  gdk_window_set_functions(gdk, GdkWMFunction(functions));
}

Result<void> WindowGtk::perform(WindowAction action) {
  MAIN_THREAD_ONLY();
  GtkWindow* window = gtk_window();
  switch (action) {
    case WindowAction::Center: {
      GdkDisplay* display = gtk_widget_get_display(window_.get());
      GdkWindow* gdk = gtk_widget_get_window(window_.get());
      // A window not yet realised is on no monitor, so the primary one is used, and the first one
      // where no primary is set.
      GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
      if (!monitor) monitor = gdk_display_get_monitor(display, 0);
      if (!monitor) return fail("no monitor to center on");
      GdkRectangle area;
      gdk_monitor_get_workarea(monitor, &area);
      int width = 0, height = 0;
      gtk_window_get_size(window, &width, &height);
      // The work area leaves out panels. With an area of 1920x1040 at (0, 40), a window of 800x600
      // goes to (560, 260). A window larger than the area gets a negative offset and sticks out
      // evenly on both sides.
      gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
      break;
    }
    case WindowAction::Maximize: gtk_window_maximize(window); break;
    case WindowAction::Unmaximize: gtk_window_unmaximize(window); break;
    case WindowAction::Minimize: gtk_window_iconify(window); break;
    case WindowAction::StartDragging: {
      GdkDisplay* display = gtk_widget_get_display(window_.get());
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      int x = 0, y = 0;
      // The request comes from a call and not from a button event, so the pointer's position on
      // the screen is asked for here. The drag is started for button 1, the one taken to be held
      // down.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      gtk_window_begin_move_drag(window, 1, x, y, gtk_get_current_event_time());
      break;
    }
  }
  return {};
}

Result<void> WindowGtk::set_flag(WindowFlag flag, bool on) {
  MAIN_THREAD_ONLY();
  GtkWindow* window = gtk_window();
  // Null until the window is realised. The cursor, input and grab cases below then change nothing
  // and still succeed, and their wish is not kept for later.
  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  switch (flag) {
    case WindowFlag::Resizable: gtk_window_set_resizable(window, on); break;
    case WindowFlag::Enabled: gtk_widget_set_sensitive(window_.get(), on); break;
    case WindowFlag::Maximizable: maximizable_ = on, apply_functions(); break;
    case WindowFlag::Minimizable: minimizable_ = on, apply_functions(); break;
    case WindowFlag::Closable: gtk_window_set_deletable(window, on); break;
    case WindowFlag::Decorations: gtk_window_set_decorated(window, on); break;
    case WindowFlag::AlwaysOnTop: always_on_top_ = on, gtk_window_set_keep_above(window, on); break;
    case WindowFlag::AlwaysOnBottom: gtk_window_set_keep_below(window, on); break;
    case WindowFlag::Fullscreen:
    case WindowFlag::SimpleFullscreen: on ? gtk_window_fullscreen(window) : gtk_window_unfullscreen(window); break;
    case WindowFlag::Focusable: gtk_window_set_accept_focus(window, on); break;
    case WindowFlag::SkipTaskbar: gtk_window_set_skip_taskbar_hint(window, on); break;
    case WindowFlag::VisibleOnAllWorkspaces: on ? gtk_window_stick(window) : gtk_window_unstick(window); break;
    case WindowFlag::CursorVisible:
      if (gdk) {
        GObjectPtr<GdkCursor> cursor;
        // Hiding uses the blank cursor named "none"; turning the cursor on again passes null,
        // which makes the window take its parent's cursor.
        if (!on) cursor = GObjectPtr<GdkCursor>::adopt(gdk_cursor_new_from_name(gdk_window_get_display(gdk), "none"));
        gdk_window_set_cursor(gdk, cursor.get());
      }
      break;
    case WindowFlag::IgnoreCursorEvents:
      if (gdk) {
        // With an empty input region no point of the window takes the pointer, so clicks go to
        // what lies beneath. A null region makes the whole window take input again.
        cairo_region_t* empty = on ? cairo_region_create() : nullptr;
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        if (empty) cairo_region_destroy(empty);
      }
      break;
    case WindowFlag::CursorGrab:
      if (gdk) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
        if (!on) {
          // Only the pointer is grabbed, so the keyboard stays free for other windows. The grab
          // can be refused, for example while another client holds one, and that is the one
          // failure set_flag() reports.
          gdk_seat_ungrab(seat);
        } else if (gdk_seat_grab(seat, gdk, GDK_SEAT_CAPABILITY_POINTER, TRUE, nullptr, nullptr, nullptr, nullptr) !=
                   GDK_GRAB_SUCCESS) {
          return fail("the pointer could not be grabbed");
        }
      }
      break;
    // The window manager draws the shadow and keeps no protected content; nothing to do here.
    case WindowFlag::Shadow:
    case WindowFlag::ContentProtected: break;
  }
  return {};
}

Result<void> WindowGtk::set_text(WindowText what, const std::optional<std::string>& value) {
  MAIN_THREAD_ONLY();
  switch (what) {
    case WindowText::Title: gtk_window_set_title(gtk_window(), value.value_or("").c_str()); break;
    case WindowText::CursorIcon:
      if (GdkWindow* gdk = gtk_widget_get_window(window_.get())) {
        auto cursor = GObjectPtr<GdkCursor>::adopt(
            gdk_cursor_new_from_name(gdk_window_get_display(gdk), value.value_or("default").c_str()));
        gdk_window_set_cursor(gdk, cursor.get());
      }
      break;
    case WindowText::Theme: {
      // "dark" forces dark, any other text forces light, and no value returns to the desktop's
      // setting. The choice is only remembered for dark_theme(); GTK's own settings stay as they
      // are.
      theme_dark_ = value ? std::optional<bool>(*value == "dark") : std::nullopt;
      bool dark = dark_theme();
      if (dark != last_dark_) {
        last_dark_ = dark;
        report({WindowEventKind::ThemeChanged, 0, 0, 1, dark});
      }
      break;
    }
    case WindowText::ResizeDragging: {
      static constexpr std::pair<const char*, GdkWindowEdge> edges[] = {
          {"East", GDK_WINDOW_EDGE_EAST},           {"North", GDK_WINDOW_EDGE_NORTH},
          {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
          {"South", GDK_WINDOW_EDGE_SOUTH},           {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
          {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}, {"West", GDK_WINDOW_EDGE_WEST}};
      for (auto [name, edge] : edges) {
        // Names must match exactly, including case: "NorthEast" is found, "northeast" is not. A
        // missing value equals no name, so it also ends in the failure after the loop.
        if (value != name) continue;
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_.get())));
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_resize_drag(gtk_window(), edge, 1, x, y, gtk_get_current_event_time());
        return {};
      }
      return fail("unknown resize direction");
    }
    // Dock badges, title-bar styles, window materials and taskbar progress have no GTK counterpart.
    case WindowText::BadgeLabel:
    case WindowText::TitleBarStyle:
    case WindowText::Effects:
    case WindowText::ProgressBar: break;
  }
  return {};
}

// Values arrive in device pixels and are divided by the scale, dropping any remainder: 801 at
// factor 2 becomes 400. Without a value, a size limit is lifted, size and position stay as they
// are, and the cursor position fails.
Result<void> WindowGtk::set_geometry(WindowGeometry what, const std::optional<std::array<int, 2>>& value) {
  MAIN_THREAD_ONLY();
  int factor = scale();
  std::optional<std::array<int, 2>> logical;
  if (value) logical = std::array<int, 2>{(*value)[0] / factor, (*value)[1] / factor};
  switch (what) {
    case WindowGeometry::Size:
      // GTK accepts only sizes above 0, and the division can give 0: a width of 1 at factor 2
      // would.
      if (logical) gtk_window_resize(gtk_window(), std::max(1, (*logical)[0]), std::max(1, (*logical)[1]));
      break;
    case WindowGeometry::MinSize: min_size_ = logical, apply_size_limits(); break;
    case WindowGeometry::MaxSize: max_size_ = logical, apply_size_limits(); break;
    case WindowGeometry::Position:
      if (logical) gtk_window_move(gtk_window(), (*logical)[0], (*logical)[1]);
      break;
    case WindowGeometry::CursorPosition: {
      GdkWindow* gdk = gtk_widget_get_window(window_.get());
      if (!gdk || !logical) return fail("the window is not on the screen");
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
      // The given position is relative to the content, the warp to the screen. With the content at
      // (100, 50) and factor 2, a value of (40, 20) puts the pointer at (120, 60).
      gdk_device_warp(pointer, gdk_window_get_screen(gdk), x + (*logical)[0], y + (*logical)[1]);
      break;
    }
  }
  return {};
}

Result<void> WindowGtk::set_icon(const std::optional<Image>& icon) {
  MAIN_THREAD_ONLY();
  if (!icon) {
    gtk_window_set_icon(gtk_window(), nullptr);
    return {};
  }
  // The pixbuf reads width * height * 4 bytes without checking, so a shorter buffer would be read
  // past its end. A 16x16 icon needs 1024 bytes; the product is computed in size_t.
  if (icon->rgba.size() != std::size_t{icon->width} * icon->height * 4) return fail("the icon's pixels do not fit its size");
  // The pixbuf does not copy the pixels, so they live in a vector of their own on the heap. The
  // callback deletes it when the last reference to the pixbuf goes, which may be long after this
  // call.
  auto* pixels = new std::vector<std::uint8_t>(icon->rgba);
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width), static_cast<int>(icon->height),
      static_cast<int>(icon->width * 4),
      [](guchar*, gpointer data) noexcept { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels));
  gtk_window_set_icon(gtk_window(), pixbuf.get());
  return {};
}

Result<void> WindowGtk::set_background_color(const std::optional<std::array<std::uint8_t, 4>>& rgba) {
  MAIN_THREAD_ONLY();
  // No color means opaque white. The color goes to the web view, which covers the window's whole
  // content.
  auto [r, g, b, a] = rgba.value_or(std::array<std::uint8_t, 4>{255, 255, 255, 255});
  GdkRGBA color{r / 255.0, g / 255.0, b / 255.0, a / 255.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(webview_->widget()), &color);
  return {};
}

Result<void> WindowGtk::request_user_attention(std::optional<bool> critical) {
  MAIN_THREAD_ONLY();
  // There is a single urgency hint, so both true and false turn it on; only a missing value clears
  // it.
  gtk_window_set_urgency_hint(gtk_window(), critical.has_value());
  return {};
}

// Launchers show no per-window count on this desktop.
Result<void> WindowGtk::set_badge_count(std::optional<std::int64_t>) {
  MAIN_THREAD_ONLY();
  return {};
}

Result<void> WindowGtk::destroy() {
  MAIN_THREAD_ONLY();
  // The widget's destroy signal runs on_destroy() within this call, which sets destroyed_, so a
  // second call does nothing.
  if (!destroyed_) gtk_widget_destroy(window_.get());
  return {};
}

void WindowGtk::on_scale_factor(GObject*, GParamSpec*, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  int factor = window->scale();
  int width = 0, height = 0;
  gtk_window_get_size(window->gtk_window(), &width, &height);
  // The logical size is multiplied by the new factor: a window of 800x600 moving from factor 1 to
  // 2 reports 1600x1200.
  window->report({WindowEventKind::ScaleFactorChanged, width * factor, height * factor, double(factor)});
}

void WindowGtk::on_theme_setting(GObject*, GParamSpec*, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  bool dark = window->dark_theme();
  // A theme switch can change both settings and so call this twice; only a change of the result is
  // reported. While a theme is forced through set_text(), the result never changes here.
  if (dark == window->last_dark_) return;
  window->last_dark_ = dark;
  window->report({WindowEventKind::ThemeChanged, 0, 0, 1, dark});
}

gboolean WindowGtk::on_drag_motion(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  window->drag_x_ = x * window->scale(), window->drag_y_ = y * window->scale();
  // Motion after a leave means the drag is still over the view, so the waiting DragLeft is called
  // off.
  if (window->drag_leave_source_) {
    g_source_remove(window->drag_leave_source_);
    window->drag_leave_source_ = 0;
  }
  if (window->drag_entered_) window->report({WindowEventKind::DragOver, window->drag_x_, window->drag_y_});
  return FALSE;  // the web view handles the drag as well
}

// A drag counts as entered only when its data arrives, because the paths are not known earlier.
// Data delivered again for the same drag is ignored.
void WindowGtk::on_drag_data(GtkWidget*, GdkDragContext*, int x, int y, GtkSelectionData* data, guint, guint,
                             gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  if (window->drag_entered_) return;
  std::vector<std::string> paths;
  if (char** uris = gtk_selection_data_get_uris(data)) {
    for (char** uri = uris; *uri; ++uri) {
      if (GFreePtr<char> file{g_filename_from_uri(*uri, nullptr, nullptr)}) paths.emplace_back(file.get());
    }
    g_strfreev(uris);
  }
  window->drag_entered_ = true;
  // Kept for on_drag_drop(), which gets no data of its own; the event below takes the other copy.
  window->drag_paths_ = paths;
  window->drag_x_ = x * window->scale(), window->drag_y_ = y * window->scale();
  WindowEvent event{WindowEventKind::DragEntered, window->drag_x_, window->drag_y_};
  event.paths = std::move(paths);
  window->report(event);
}

// GTK sends a leave right before a drop too. Reporting is therefore put off to the next idle turn,
// which on_drag_drop() cancels; reported at once, the drag would already be over and the drop
// would be lost.
void WindowGtk::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  if (!window->drag_entered_ || window->drag_leave_source_) return;
  window->drag_leave_source_ = g_idle_add(
      +[](gpointer data) noexcept -> gboolean {
        auto* owner = static_cast<WindowGtk*>(data);
        // Returning G_SOURCE_REMOVE ends this source, so its id must be forgotten, or a later
        // g_source_remove() would be given an id that no longer exists.
        owner->drag_leave_source_ = 0;
        if (owner->drag_entered_) {
          owner->drag_entered_ = false;
          owner->report({WindowEventKind::DragLeft});
        }
        return G_SOURCE_REMOVE;
      },
      window);
}

gboolean WindowGtk::on_drag_drop(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  if (window->drag_leave_source_) {
    g_source_remove(window->drag_leave_source_);
    window->drag_leave_source_ = 0;
  }
  // A drop whose data never arrived had no DragEntered, so it is not reported either.
  if (window->drag_entered_) {
    window->drag_entered_ = false;
    WindowEvent event{WindowEventKind::Dropped, x * window->scale(), y * window->scale()};
    event.paths = std::move(window->drag_paths_);
    window->report(event);
  }
  return FALSE;
}

void WindowGtk::report(const WindowEvent& event) {
  if (sink_) sink_->window_event(label_, event);
}

// Without a sink the window may close. Letting the event through makes GTK destroy the window,
// which leads to on_destroy() and the Destroyed event.
gboolean WindowGtk::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  bool may_close = !window->sink_ || window->sink_->close_requested(window->label_);
  return may_close ? FALSE : TRUE;  // TRUE keeps the window
}

void WindowGtk::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  // Set before the report, so that a destroy() called by the sink in answer does not destroy the
  // widget again.
  window->destroyed_ = true;
  window->report({WindowEventKind::Destroyed});
}

// Serves both focus signals; the event's `in` field tells them apart. FALSE lets GTK do its own
// focus handling afterwards.
gboolean WindowGtk::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) noexcept {
  static_cast<WindowGtk*>(self)->report({event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused});
  return FALSE;
}

gboolean WindowGtk::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  // Maximising, focus and other state changes arrive here too and must not end a restore that is
  // still awaited.
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  window->restoring_ = false;
  const bool restored = !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  // The wish is cleared whichever way the state went, so a window minimised again does not come to
  // the front at some later restore.
  if (std::exchange(window->focus_when_restored_, false) && restored) window->present();
  return FALSE;
}

// One event can carry a move, a resize, both or neither, so each part is compared with the last
// one seen. At factor 2, going from 800x600 to 900x600 in place reports only Resized, with
// 1800x1200.
gboolean WindowGtk::on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  int scale = gtk_widget_get_scale_factor(widget);
  if (event->x != window->last_x_ || event->y != window->last_y_) {
    window->last_x_ = event->x;
    window->last_y_ = event->y;
    window->report({WindowEventKind::Moved, event->x * scale, event->y * scale});
  }
  if (event->width != window->last_width_ || event->height != window->last_height_) {
    window->last_width_ = event->width;
    window->last_height_ = event->height;
    window->report({WindowEventKind::Resized, event->width * scale, event->height * scale});
  }
  return FALSE;
}

}  // namespace trelmark::platform::gtk
