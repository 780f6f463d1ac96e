// A GTK application window holding one web view.
#include "platform/gtk/WindowGtk.h"

#include <gdk/gdkx.h>

#include <utility>

namespace trelmark::platform::gtk {

WindowGtk::WindowGtk(GtkApplication* application, WebContextGtk& context, const WindowOptions& options,
                     WebViewOptions webview, EventSink* sink)
    : label_(options.label), sink_(sink) {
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
  GdkGeometry geometry{};
  int hints = 0;
  if (options.min_width || options.min_height) {
    geometry.min_width = static_cast<int>(options.min_width.value_or(0));
    geometry.min_height = static_cast<int>(options.min_height.value_or(0));
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (options.max_width || options.max_height) {
    geometry.max_width = static_cast<int>(options.max_width.value_or(G_MAXINT));
    geometry.max_height = static_cast<int>(options.max_height.value_or(G_MAXINT));
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(window, nullptr, &geometry, GdkWindowHints(hints));
  if (options.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else if (options.x && options.y) {
    gtk_window_move(window, static_cast<int>(*options.x), static_cast<int>(*options.y));
  }

  webview_ = std::make_unique<WebViewGtk>(context, std::move(webview));
  gtk_container_add(GTK_CONTAINER(window), webview_->widget());

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), this);

  if (options.maximized) gtk_window_maximize(window);
  if (options.fullscreen) gtk_window_fullscreen(window);
  gtk_widget_show(webview_->widget());
  if (options.visible) {
    if (options.focus) {
      gtk_window_present(window);
    } else {
      gtk_widget_show(window_.get());
    }
  }
  webview_->start_loading();
}

WindowGtk::~WindowGtk() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

Result<void> WindowGtk::show() {
  gtk_widget_show(window_.get());
  return {};
}

Result<void> WindowGtk::hide() {
  gtk_widget_hide(window_.get());
  return {};
}

Result<void> WindowGtk::unminimize() {
  if (is_minimized()) restoring_ = true;
  gtk_window_deiconify(gtk_window());
  return {};
}

Result<void> WindowGtk::set_focus() {
  // The window manager reports a restore some time after it was asked for; a window being restored is focused
  // now (presenting also restores it) and once more when the restore is reported, so it ends up in front.
  if (!is_visible() || (is_minimized() && !restoring_)) return {};
  focus_when_restored_ = restoring_;
  present();
  return {};
}

void WindowGtk::present() {
  guint32 time = gtk_get_current_event_time();
  // Outside an event handler (a status-bar menu click arrives over D-Bus) the X server's current time stands for
  // the user's action; window managers refuse activations without a time as focus stealing.
  GdkWindow* window = gtk_widget_get_window(window_.get());
  if (time == GDK_CURRENT_TIME && window && GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
  gtk_window_present_with_time(gtk_window(), time);
}

bool WindowGtk::is_visible() const { return gtk_widget_get_visible(window_.get()); }
bool WindowGtk::is_focused() const { return gtk_window_is_active(gtk_window()); }

bool WindowGtk::is_minimized() const {
  // A window never realised has no state yet, and is not minimised.
  GdkWindow* window = gtk_widget_get_window(window_.get());
  return window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_ICONIFIED);
}

void WindowGtk::report(const WindowEvent& event) {
  if (sink_) sink_->window_event(label_, event);
}

gboolean WindowGtk::on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  bool may_close = !window->sink_ || window->sink_->close_requested(window->label_);
  return may_close ? FALSE : TRUE;  // TRUE keeps the window
}

void WindowGtk::on_destroy(GtkWidget*, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  window->destroyed_ = true;
  window->report({WindowEventKind::Destroyed});
}

gboolean WindowGtk::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) noexcept {
  static_cast<WindowGtk*>(self)->report({event->in ? WindowEventKind::Focused : WindowEventKind::Unfocused});
  return FALSE;
}

gboolean WindowGtk::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) noexcept {
  auto* window = static_cast<WindowGtk*>(self);
  if (!(event->changed_mask & GDK_WINDOW_STATE_ICONIFIED)) return FALSE;
  window->restoring_ = false;
  const bool restored = !(event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
  if (std::exchange(window->focus_when_restored_, false) && restored) window->present();
  return FALSE;
}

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
