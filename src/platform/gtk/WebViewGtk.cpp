// A WebKitGTK web view prepared with the page scripts, scheme handlers and the bridge's message handler.
#include "platform/gtk/WebViewGtk.h"

#include <libsoup/soup.h>

#include "base/MainThread.h"
#include "platform/gtk/WebContextGtk.h"

namespace trelmark::platform::gtk {
namespace {

// The script world of the bridge: only its own script runs there, so only the top frame can post messages.
constexpr const char* kBridgeWorld = "trelmark-bridge";

// Adds a script injected at document start into the top frame, in `world` or the page's own world when null.
void add_user_script(WebKitUserContentManager* content, const std::string& text, const char* world) {
  constexpr auto frames = WEBKIT_USER_CONTENT_INJECT_TOP_FRAME;
  constexpr auto when = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  WebKitUserScript* script = world
                                 ? webkit_user_script_new_for_world(text.c_str(), frames, when, world, nullptr, nullptr)
                                 : webkit_user_script_new(text.c_str(), frames, when, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Reads the whole body into `request`; a read error is kept as such, never taken for the body's end.
void read_body(WebKitURISchemeRequest* request, SchemeRequest& into) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return;
  char buffer[64 * 1024];
  for (;;) {
    GError* raw_error = nullptr;
    gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &raw_error);
    if (n < 0) {
      GErrorPtr error(raw_error);
      into.body_error = error ? error->message : "the body stream failed";
      return;
    }
    if (n == 0) return;
    into.body.append(buffer, static_cast<std::size_t>(n));
  }
}

HttpHeaders read_headers(WebKitURISchemeRequest* request) {
  HttpHeaders headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer out) noexcept {
        static_cast<HttpHeaders*>(out)->push_back({name, value});
      },
      &headers);
  return headers;
}

class SchemeReplyGtk final : public SchemeReply {
 public:
  explicit SchemeReplyGtk(WebKitURISchemeRequest* request)
      : request_(GObjectPtr<WebKitURISchemeRequest>::retain(request)) {}

  void send(SchemeResponse response) override {
    if (!request_) return;
    auto request = std::move(request_);
    auto size = static_cast<gint64>(response.body.size());
    auto* body = new std::string(std::move(response.body));
    GBytesPtr bytes(g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) noexcept { delete static_cast<std::string*>(data); }, body));
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
    if (!response.content_type.empty()) {
      webkit_uri_scheme_response_set_content_type(reply.get(), response.content_type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    if (!response.content_type.empty()) {
      soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    }
    for (const auto& header : response.headers) {
      soup_message_headers_append(headers, header.name.c_str(), header.value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request.get(), reply.get());
  }

 private:
  GObjectPtr<WebKitURISchemeRequest> request_;
};

}  // namespace

WebViewGtk::WebViewGtk(WebContextGtk& context, WebViewOptions options)
    : context_(context), options_(std::move(options)) {
  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const auto& script : options_.init_scripts) add_user_script(content_.get(), script, nullptr);
  if (options_.on_message) {
    if (!options_.bridge_world_script.empty()) {
      add_user_script(content_.get(), options_.bridge_world_script, kBridgeWorld);
    }
    g_signal_connect(content_.get(), "script-message-received::ipc", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), "ipc", kBridgeWorld);
  }
  for (const auto& [scheme, handler] : options_.schemes) context_.register_scheme(scheme);

  view_ = GObjectPtr<WebKitWebView>::adopt_floating(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", content_.get(), nullptr)));
  context_.add_view(view_.get(), this);
  g_signal_connect(view_.get(), "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), this);
}

void WebViewGtk::start_loading() {
  if (!options_.url.empty()) webkit_web_view_load_uri(view_.get(), options_.url.c_str());
}

WebViewGtk::~WebViewGtk() {
  context_.remove_view(view_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
}

std::string WebViewGtk::url() const {
  MAIN_THREAD_ONLY();
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri ? uri : "";
}

Result<void> WebViewGtk::evaluate_script(const std::string& script) {
  MAIN_THREAD_ONLY();
  webkit_web_view_evaluate_javascript(view_.get(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  return {};
}

Rect WebViewGtk::bounds() const {
  MAIN_THREAD_ONLY();
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget(), &allocation);
  int scale = gtk_widget_get_scale_factor(widget());
  return {allocation.x * scale, allocation.y * scale, allocation.width * scale, allocation.height * scale};
}

Result<void> WebViewGtk::set_zoom(double factor) {
  MAIN_THREAD_ONLY();
  if (!(factor > 0)) return fail("the zoom factor must be above 0");
  webkit_web_view_set_zoom_level(view_.get(), factor);
  return {};
}

Result<void> WebViewGtk::print() {
  MAIN_THREAD_ONLY();
  auto operation = GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view_.get()));
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget());
  (void)webkit_print_operation_run_dialog(operation.get(), GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
  return {};
}

Result<void> WebViewGtk::clear_browsing_data() {
  MAIN_THREAD_ONLY();
  WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view_.get()));
  webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr, nullptr, nullptr);
  return {};
}

void WebViewGtk::handle_scheme_request(WebKitURISchemeRequest* request) {
  std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  auto handler = options_.schemes.find(scheme);
  if (handler == options_.schemes.end()) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no handler for this scheme"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SchemeRequest incoming{method ? method : "GET", webkit_uri_scheme_request_get_uri(request), read_headers(request),
                         {}};
  read_body(request, incoming);
  handler->second(*this, std::move(incoming), std::make_unique<SchemeReplyGtk>(request));
}

void WebViewGtk::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) noexcept {
  auto* webview = static_cast<WebViewGtk*>(self);
  // The bridge world's script posts {url, message}: the posting document's URL and the page's text.
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_object(value)) return;
  auto url = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "url"));
  auto message = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(value, "message"));
  if (!url || !message || !jsc_value_is_string(url.get()) || !jsc_value_is_string(message.get())) return;
  GFreePtr<char> url_text(jsc_value_to_string(url.get()));
  GFreePtr<char> text(jsc_value_to_string(message.get()));
  webview->options_.on_message(*webview, url_text.get(), text.get());
}

gboolean WebViewGtk::on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate* certificate, GTlsCertificateFlags,
                                  gpointer self) noexcept {
  auto* webview = static_cast<WebViewGtk*>(self);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!webview->context_.accept_with_extra_ca(certificate, host)) return FALSE;
  webkit_web_view_load_uri(view, uri);
  return TRUE;
}

}  // namespace trelmark::platform::gtk
