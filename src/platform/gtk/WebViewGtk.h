// A WebKitGTK web view prepared with the page scripts, scheme handlers and the bridge's message handler.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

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
  Result<void> reload() override;
  void load(const std::string& url) override;
  void show_error_page(const std::string& html, const std::string& failed_url) override;

  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }
  // Starts loading the web view's address; the window calls it once it is shown, so that starting the web
  // content (and its sandbox) does not hold back the window.
  void start_loading();
  // Hands a scheme request to the handler registered for its scheme on this web view.
  void handle_scheme_request(WebKitURISchemeRequest* request);

 private:
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self) noexcept;
  static void on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) noexcept;
  static gboolean on_tls_error(WebKitWebView*, char* uri, GTlsCertificate* certificate, GTlsCertificateFlags errors,
                               gpointer self) noexcept;
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept;
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer self) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) noexcept;
  void report(LoadEvent event);

  WebContextGtk& context_;
  WebViewOptions options_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  // Set when a reply with an answer has gone to the page and no script has been evaluated since. WebKit settles
  // the posting script's promise without running the page's pending reactions, so a script evaluated next would
  // run before the answer reaches its callback; an empty evaluation first lets the reactions run (main thread).
  std::shared_ptr<bool> answer_unsettled_ = std::make_shared<bool>(false);
  // Telling the loads of the error page, and the end of a failed load, from the loads of real pages.
  bool error_page_pending_ = false;  // show_error_page() started a load whose start has not been seen yet
  bool in_error_page_ = false;       // the load under way is the error page's
  bool failed_ = false;              // the load under way has failed; its end is no success
  unsigned server_error_ = 0;        // the 5xx status with which the load under way was refused, or 0
};

}  // namespace trelmark::platform::gtk
