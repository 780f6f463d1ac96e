// The one WebKit context of the process: persistent data folders, sandbox, URL schemes, the extra trusted CA.
#include "platform/gtk/WebContextGtk.h"

#include "platform/gtk/WebProcessesGtk.h"
#include "platform/gtk/WebViewGtk.h"

namespace trelmark::platform::gtk {

WebContextGtk::WebContextGtk(const std::string& identifier, const std::string& extra_ca_pem) {
  // Cookies, storage and cache live under the user's data and cache folders named by the identifier, so a
  // restart (and an update) keeps the user signed in.
  GFreePtr<char> data_dir(g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr));
  GFreePtr<char> cache_dir(g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr));
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.get(), "base-cache-directory",
                   cache_dir.get(), nullptr)));
  context_ = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_sandbox_enabled(context_.get(), TRUE);
  GFreePtr<char> cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context_.get()), cookies.get(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  if (!extra_ca_pem.empty()) {
    extra_ca_ = GObjectPtr<GTlsCertificate>::adopt(
        g_tls_certificate_new_from_pem(extra_ca_pem.data(), static_cast<gssize>(extra_ca_pem.size()), nullptr));
  }
}

void WebContextGtk::register_scheme(const std::string& scheme) {
  if (!schemes_.insert(scheme).second) return;
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), on_scheme_request, this, nullptr);
  // Secure, so an https page may call it without mixed-content blocking; CORS-enabled, so fetch() may reach it.
  auto* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void WebContextGtk::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) noexcept {
  auto* context = static_cast<WebContextGtk*>(self);
  auto it = context->views_.find(webkit_uri_scheme_request_get_web_view(request));
  if (it == context->views_.end()) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such web view"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  it->second->handle_scheme_request(request);
}

bool WebContextGtk::accept_with_extra_ca(GTlsCertificate* certificate, const std::string& host) {
  if (!extra_ca_ || !certificate || host.empty()) return false;
  auto identity = GObjectPtr<GSocketConnectable>::adopt(g_network_address_new(host.c_str(), 443));
  if (g_tls_certificate_verify(certificate, identity.get(), extra_ca_.get()) != 0) return false;
  webkit_web_context_allow_tls_certificate_for_host(context_.get(), certificate, host.c_str());
  GPtrArray* names = nullptr;
  g_object_get(certificate, "dns-names", &names, nullptr);
  if (names) {
    for (guint i = 0; i < names->len; ++i) {
      auto* bytes = static_cast<GBytes*>(g_ptr_array_index(names, i));
      gsize size = 0;
      auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
      std::string name(data, size);
      if (name.find('*') == std::string::npos) {
        webkit_web_context_allow_tls_certificate_for_host(context_.get(), certificate, name.c_str());
      }
    }
    g_ptr_array_unref(names);
  }
  return true;
}

void WebContextGtk::end_web_processes() {
  // Found first: a process the engine is told to end may already have left the tree when we look.
  auto pids = web_content_processes();
  for (const auto& [view, owner] : views_) webkit_web_view_terminate_web_process(view);
  // The engine's own end is a signal to the sandbox around the process; a spare process has no view at all.
  (void)kill_and_wait(pids, std::chrono::seconds(2));
}

}  // namespace trelmark::platform::gtk
