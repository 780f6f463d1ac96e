// The two transports of page calls: requests on the ipc scheme, and messages to the ipc message handler.
#include "bridge/IpcTransport.h"

#include "base/DiagnosticLog.h"
#include "base/JsonText.h"
#include "bridge/CallGate.h"
#include "bridge/CallerUrl.h"
#include "bridge/IpcProtocol.h"
#include "bridge/PageEval.h"

namespace trelmark::bridge {

void handle_ipc_request(const ApplicationHandle& app, platform::WebView& webview, platform::SchemeRequest request,
                        std::unique_ptr<platform::SchemeReply> reply) {
  auto read = read_scheme_request(std::move(request));
  if (auto* response = std::get_if<platform::SchemeResponse>(&read)) {
    reply->send(std::move(*response));
    return;
  }
  if (!app.window(webview.label())) {
    reply->send(scheme_failure(500, "failed to acquire webview reference"));
    return;
  }
  Responder responder = [app, reply = std::move(reply)](InvokeResponse response) mutable {
    // The web view's request must be finished on the main thread.
    app.run_or_post([reply = std::move(reply), answer = scheme_answer(std::move(response))]() mutable {
      reply->send(std::move(answer));
    });
  };
  dispatch_call(app, webview, std::move(std::get<InvokeRequest>(read)), std::move(responder));
}

namespace {

// Answers through the message's reply. The reply is let go on the main thread only, after its one answer (or
// unanswered, when the call is dropped: then it answers with nothing).
Responder reply_responder(const ApplicationHandle& app, CallbackId callback, CallbackId error,
                          std::unique_ptr<platform::MessageReply> reply) {
  std::shared_ptr<platform::MessageReply> shared_reply(std::move(reply));
  return [app, callback, error, shared_reply](InvokeResponse response) mutable {
    auto text = callback_reply(response.ok ? callback : error, response);
    app.run_or_post([reply = std::move(shared_reply), text = std::move(text)]() mutable { reply->send(std::move(text)); });
  };
}

}  // namespace

void handle_ipc_message(const ApplicationHandle& app, platform::WebView& webview, std::string_view document_url,
                        std::string_view text, std::unique_ptr<platform::MessageReply> reply) {
  if (!app.window(webview.label())) return;
  auto call = read_message(text);
  if (!call) {
    (void)webview.evaluate_script("console.error(" + to_json_text(call.error().text) + ")");
    return;
  }
  // Only the top-level document can post, and the caller is that document: the URL its own script world
  // reported with the message, not the web view's URL, which already names the target of a navigation that has
  // only started while the old document still runs.
  auto url = parse_caller_url(document_url);
  if (!url) {
    diag::error("invalid IPC request URL");
    return;
  }
  call->url = std::move(*url);
  Responder responder;
  if (reply) {
    responder = reply_responder(app, call->callback, call->error, std::move(reply));
  } else {
    // An answer for a page that has since gone with its process must not reach the page loaded after it.
    responder = [app, page = PageRef::current(app, webview.label()), callback = call->callback,
                 error = call->error](InvokeResponse response) {
      evaluate_in(app, page, callback_expression(response.ok ? callback : error, response));
    };
  }
  dispatch_call(app, webview, std::move(*call), std::move(responder));
}

}  // namespace trelmark::bridge
