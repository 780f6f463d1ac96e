// A WebKitGTK web view prepared with the page scripts, scheme handlers and the bridge's message handler.
#include "platform/gtk/WebViewGtk.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "base/DiagnosticLog.h"
#include "base/MainThread.h"

#include "platform/gtk/MemoryTrimGtk.h"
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
  // A new stream each time, ours to let go: it holds the request's whole body.
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return;
  char buffer[64 * 1024];
  for (;;) {
    GError* raw_error = nullptr;
    gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &raw_error);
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

// The user's view of a failed load: whether it looks like no network at all, or a site that does not answer.
// Cancellations, loads given up by policy (downloads, a newer navigation) and schemes the engine cannot load are
// not failures of the site: none.
std::optional<LoadFailureKind> failure_kind(const GError* error) {
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED || error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL ||
        error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) {
      return std::nullopt;
    }
    return LoadFailureKind::Unreachable;
  }
  if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    return std::nullopt;
  }
  if (error->domain == G_RESOLVER_ERROR) return LoadFailureKind::NoNetwork;
  if (error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_CANCELLED) return std::nullopt;
    if (error->code == G_IO_ERROR_NETWORK_UNREACHABLE || error->code == G_IO_ERROR_HOST_UNREACHABLE) {
      return LoadFailureKind::NoNetwork;
    }
    return LoadFailureKind::Unreachable;
  }
  // A handshake that the peer broke off is a site in trouble; a handshake that failed its checks is not retried.
  if (error->domain == G_TLS_ERROR) {
    return error->code == G_TLS_ERROR_EOF || error->code == G_TLS_ERROR_MISC ? LoadFailureKind::Unreachable
                                                                               : LoadFailureKind::Tls;
  }
  return LoadFailureKind::Unreachable;
}

std::string certificate_problems(GTlsCertificateFlags errors) {
  static constexpr std::pair<GTlsCertificateFlags, const char*> kWords[] = {
      {G_TLS_CERTIFICATE_BAD_IDENTITY, "the certificate is for another site"},
      {G_TLS_CERTIFICATE_UNKNOWN_CA, "the certificate is not signed by a trusted authority"},
      {G_TLS_CERTIFICATE_EXPIRED, "the certificate has expired"},
      {G_TLS_CERTIFICATE_NOT_ACTIVATED, "the certificate is not valid yet"},
      {G_TLS_CERTIFICATE_REVOKED, "the certificate has been revoked"},
      {G_TLS_CERTIFICATE_INSECURE, "the certificate uses an insecure algorithm"},
  };
  std::string text;
  for (const auto& [flag, words] : kWords) {
    if (!(errors & flag)) continue;
    text += text.empty() ? words : std::string("; ") + words;
  }
  return text.empty() ? "the certificate could not be verified" : text;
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

// Answers a script message through WebKit's reply, which the bridge world's script receives as the value of its
// postMessage promise: a string, or null for "nothing". WebKit answers a reply on the main thread only.
class MessageReplyGtk final : public MessageReply {
 public:
  MessageReplyGtk(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<bool> answer_unsettled)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(GObjectPtr<JSCContext>::retain(context)),
        answer_unsettled_(std::move(answer_unsettled)),
        owner_(std::this_thread::get_id()) {}

  ~MessageReplyGtk() override {
    if (!reply_) return;
    if (std::this_thread::get_id() == owner_) {
      answer_nothing(reply_, context_.get());
      return;
    }
    // Let go of elsewhere (a task that outlived the loop's last turn): the answer waits for the main thread.
    struct Pending {
      WebKitScriptMessageReply* reply;
      GObjectPtr<JSCContext> context;
    };
    g_idle_add(
        [](gpointer data) noexcept -> gboolean {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          answer_nothing(pending->reply, pending->context.get());
          return G_SOURCE_REMOVE;
        },
        new Pending{std::exchange(reply_, nullptr), std::move(context_)});
  }

  void send(std::string text) override {
    if (!reply_) return;
    // The value is copied into the engine's own string here; `text` may go right after.
    GBytesPtr bytes(g_bytes_new_static(text.data(), text.size()));
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string_from_bytes(context_.get(), bytes.get()));
    webkit_script_message_reply_return_value(reply_, value.get());
    webkit_script_message_reply_unref(std::exchange(reply_, nullptr));
    *answer_unsettled_ = true;
  }

 private:
  static void answer_nothing(WebKitScriptMessageReply* reply, JSCContext* context) noexcept {
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_null(context));
    webkit_script_message_reply_return_value(reply, value.get());
    webkit_script_message_reply_unref(reply);
  }

  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  std::shared_ptr<bool> answer_unsettled_;
  std::thread::id owner_;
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
    // A handler with a reply: answers to the bridge's calls go back as the value of the posting script's promise,
    // which costs WebKit far less than evaluating a script in the page.
    g_signal_connect(content_.get(), "script-message-with-reply-received::ipc", G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), "ipc", kBridgeWorld);
  }
  for (const auto& [scheme, handler] : options_.schemes) context_.register_scheme(scheme);

  view_ = GObjectPtr<WebKitWebView>::adopt_floating(WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager", content_.get(), nullptr)));
  context_.add_view(view_.get(), this);
  g_signal_connect(view_.get(), "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), this);
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(on_process_terminated), this);
  if (options_.on_load) {
    g_signal_connect(view_.get(), "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_.get(), "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
  }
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
  // The end of an evaluation runs the page's pending reactions: the answers sent before this script reach their
  // callbacks (and what awaits them) first, as they would had they been evaluated themselves.
  if (std::exchange(*answer_unsettled_, false)) {
    webkit_web_view_evaluate_javascript(view_.get(), "", 0, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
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

Result<void> WebViewGtk::reload() {
  // The address the last page had; before any load, the one the view was made with.
  const char* uri = webkit_web_view_get_uri(view_.get());
  std::string target = uri && *uri ? uri : options_.url;
  if (!target.empty()) webkit_web_view_load_uri(view_.get(), target.c_str());
  return {};
}

void WebViewGtk::load(const std::string& url) { webkit_web_view_load_uri(view_.get(), url.c_str()); }

void WebViewGtk::show_error_page(const std::string& html, const std::string& failed_url) {
  error_page_pending_ = true;
  // No base URI: the document is about:blank with an opaque origin, whatever address the view shows.
  webkit_web_view_load_alternate_html(view_.get(), html.c_str(), failed_url.c_str(), nullptr);
}

void WebViewGtk::report(LoadEvent event) {
  if (options_.on_load) options_.on_load(*this, event);
}

void WebViewGtk::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) noexcept {
  auto* webview = static_cast<WebViewGtk*>(self);
  if (event == WEBKIT_LOAD_STARTED) {
    webview->failed_ = false;
    webview->server_error_ = 0;
    webview->in_error_page_ = std::exchange(webview->error_page_pending_, false);
    if (!webview->in_error_page_) webview->report({LoadEvent::Stage::Started, webview->url()});
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A failed load ends too: that end is no page.
    if (std::exchange(webview->in_error_page_, false) || std::exchange(webview->failed_, false)) return;
    webview->report({LoadEvent::Stage::Finished, webview->url()});
  }
}

gboolean WebViewGtk::on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                                    gpointer self) noexcept {
  auto* webview = static_cast<WebViewGtk*>(self);
  webview->failed_ = true;
  if (webview->in_error_page_) return TRUE;
  std::optional<LoadFailureKind> kind;
  std::string detail = error->message;
  if (webview->server_error_ != 0) {
    // The document's 5xx answer was refused in the response policy, which ended the load here.
    kind = LoadFailureKind::ServerError;
    detail = "The server answered HTTP " + std::to_string(webview->server_error_) + ".";
  } else {
    kind = failure_kind(error);
  }
  if (!kind) return FALSE;
  webview->report({LoadEvent::Stage::Failed, uri, {*kind, uri, std::move(detail)}});
  return TRUE;
}

gboolean WebViewGtk::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* webview = static_cast<WebViewGtk*>(self);
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
  guint status = webkit_uri_response_get_status_code(webkit_response_policy_decision_get_response(response_decision));
  if (status < 500 || status > 599) return FALSE;
  // The server's own error page would stand in for the site: refuse it, so that the load fails as such.
  webview->server_error_ = status;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void WebViewGtk::handle_scheme_request(WebKitURISchemeRequest* request) {
  note_page_call();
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

gboolean WebViewGtk::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer self) noexcept {
  auto* webview = static_cast<WebViewGtk*>(self);
  note_page_call();
  // Answered with nothing unless the message reaches the handler, which then answers when it likes.
  auto answer = std::make_unique<MessageReplyGtk>(reply, jsc_value_get_context(value), webview->answer_unsettled_);
  // The bridge world's script posts one string: the posting document's URL, a line feed, and the page's text.
  // A serialized URL never holds a line feed, so the first one ends it. One string crosses from the web process
  // for much less than an object with two members.
  if (!jsc_value_is_string(value)) return TRUE;
  GBytesPtr bytes(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  std::string_view posted(data ? data : "", size);
  auto end_of_url = posted.find('\n');
  if (end_of_url == std::string_view::npos) return TRUE;
  webview->options_.on_message(*webview, posted.substr(0, end_of_url), posted.substr(end_of_url + 1),
                               std::move(answer));
  return TRUE;
}

void WebViewGtk::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) noexcept {
  // Ended by us: the application is ending or handing over, and nothing should come back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* webview = static_cast<WebViewGtk*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "went over its memory limit";
  try {
    diag::error("the web process of " + webview->label() + " " + why);
    if (webview->options_.on_page_gone) webview->options_.on_page_gone(*webview);
  } catch (...) {
    diag::error("handling the end of a web process failed");
  }
}

gboolean WebViewGtk::on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors, gpointer self) noexcept {
  auto* webview = static_cast<WebViewGtk*>(self);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  std::string host = parsed && g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  webview->failed_ = true;
  if (webview->context_.accept_with_extra_ca(certificate, host)) {
    webkit_web_view_load_uri(view, uri);
    return TRUE;
  }
  // Never accepted on the user's behalf: the failure is reported, and nothing loads the page past it.
  if (!webview->options_.on_load) return FALSE;
  webview->report({LoadEvent::Stage::Failed, uri, {LoadFailureKind::Tls, uri, host + ": " + certificate_problems(errors)}});
  return TRUE;
}

}  // namespace trelmark::platform::gtk
