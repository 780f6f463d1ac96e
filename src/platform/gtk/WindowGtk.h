// A GTK application window holding one web view.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/Window.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/WebViewGtk.h"

namespace trelmark::platform::gtk {

class WindowGtk final : public Window {
 public:
  WindowGtk(GtkApplication* application, WebContextGtk& context, const WindowOptions& options, WebViewOptions webview,
            EventSink* sink);
  ~WindowGtk() override;

  const std::string& label() const override { return label_; }
  WebView& webview() override { return *webview_; }
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  bool is_visible() const override;
  bool is_minimized() const override;
  bool is_focused() const override;
  WindowState state() const override;
  Result<void> perform(WindowAction action) override;
  Result<void> set_flag(WindowFlag flag, bool on) override;
  Result<void> set_text(WindowText what, const std::optional<std::string>& value) override;
  Result<void> set_geometry(WindowGeometry what, const std::optional<std::array<int, 2>>& value) override;
  Result<void> set_icon(const std::optional<Image>& icon) override;
  Result<void> set_background_color(const std::optional<std::array<std::uint8_t, 4>>& rgba) override;
  Result<void> request_user_attention(std::optional<bool> critical) override;
  Result<void> set_badge_count(std::optional<std::int64_t> count) override;
  Result<void> destroy() override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) noexcept;
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) noexcept;
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) noexcept;
  static void on_scale_factor(GObject*, GParamSpec*, gpointer self) noexcept;
  // File drags over the web view, reported beside the web view's own handling of them.
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer self) noexcept;
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self) noexcept;
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, int x, int y, guint, gpointer self) noexcept;
  static void on_drag_data(GtkWidget*, GdkDragContext*, int x, int y, GtkSelectionData* data, guint, guint,
                           gpointer self) noexcept;
  static void on_theme_setting(GObject*, GParamSpec*, gpointer self) noexcept;
  int scale() const;
  bool dark_theme() const;
  // Applies the minimum and maximum sizes kept below.
  void apply_size_limits();
  // Tells the window manager which of maximise and minimise the window offers.
  void apply_functions();
  void report(const WindowEvent& event);
  // Asks the window manager to raise and activate the window, with the time of the user's action.
  void present();

  std::string label_;
  EventSink* sink_;
  GObjectPtr<GtkWidget> window_;
  std::unique_ptr<WebViewGtk> webview_;
  bool destroyed_ = false;
  // Un-minimising was asked for and the window manager has not yet reported it: the window counts as restored.
  bool restoring_ = false;
  // set_focus came while restoring: present again once the window manager reports the window restored.
  bool focus_when_restored_ = false;
  int last_x_ = 0, last_y_ = 0, last_width_ = 0, last_height_ = 0;
  bool last_dark_ = false;
  // What GTK has no getter for, as last set (logical pixels for sizes).
  bool maximizable_ = true, minimizable_ = true, always_on_top_ = false;
  std::optional<std::array<int, 2>> min_size_, max_size_;
  std::optional<bool> theme_dark_;  // the window's own theme, over the desktop's
  // The drag in progress: entered once its files are known; GTK reports a leave before every drop, so a leave is
  // only reported from an idle moment when no drop followed it.
  bool drag_entered_ = false;
  std::vector<std::string> drag_paths_;
  int drag_x_ = 0, drag_y_ = 0;
  guint drag_leave_source_ = 0;
};

}  // namespace trelmark::platform::gtk
