// A WebKitGTK web view prepared with the page scripts, scheme handlers and the bridge's message handler.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/WebView.h"
#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

class WebContextGtk;

class WebViewGtk final : public WebView {
 public:
  WebViewGtk(WebContextGtk& context, WebViewOptions options);
  ~WebViewGtk() override;

  const std::string& label() const override { return options_.label; }
  std::string url() const override;
  Result<void> evaluate_script(const std::string& script) override;
  Rect bounds() const override;
  Result<void> set_zoom(double factor) override;
  Result<void> print() override;
  Result<void> clear_browsing_data() override;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  // Starts loading the web view's address; the window calls it once it is shown, so that starting the web
  // content (and its sandbox) does not hold back the window.
  void start_loading();
  // Hands a scheme request to the handler registered for its scheme on this web view.
  void handle_scheme_request(WebKitURISchemeRequest* request);

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) noexcept;
  static gboolean on_tls_error(WebKitWebView*, char* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                               gpointer self) noexcept;

  WebContextGtk& context_;
  WebViewOptions options_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
};

}  // namespace trelmark::platform::gtk
