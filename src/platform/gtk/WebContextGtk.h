// The one WebKit context of the process: persistent data folders, sandbox, URL schemes, the extra trusted CA.
#pragma once

#include <webkit2/webkit2.h>

#include <map>
#include <set>
#include <string>

#include "platform/gtk/GObjectPtr.h"

namespace trelmark::platform::gtk {

class WebViewGtk;

class WebContextGtk {
 public:
  // `identifier` names the data and cache folders; `extra_ca_pem` is trusted besides the system's CAs.
  WebContextGtk(const std::string& identifier, const std::string& extra_ca_pem);

  WebKitWebContext* get() const { return context_.get(); }

  // Registers `scheme` once for the process; its requests go to the web view they come from.
  void register_scheme(const std::string& scheme);
  void add_view(WebKitWebView* view, WebViewGtk* owner) { views_[view] = owner; }
  void remove_view(WebKitWebView* view) { views_.erase(view); }

  // After a TLS failure: true when `certificate` chains to the extra CA and names `host`; then it is accepted for
  // every name it carries, and the load can be retried.
  bool accept_with_extra_ca(GTlsCertificate* certificate, const std::string& host);

  // Ends every web content process and waits (briefly) until they are gone. They borrow this process's session-bus
  // connection; one that outlived it would complain on the inherited standard error.
  void end_web_processes();

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept;

  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<GTlsCertificate> extra_ca_;
  std::set<std::string> schemes_;
  std::map<WebKitWebView*, WebViewGtk*> views_;
};

}  // namespace trelmark::platform::gtk
