// A GTK application window holding one web view.
#pragma once

#include <gtk/gtk.h>

#include <memory>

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

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void on_destroy(GtkWidget*, gpointer self) noexcept;
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) noexcept;
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) noexcept;
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) noexcept;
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
};

}  // namespace trelmark::platform::gtk
