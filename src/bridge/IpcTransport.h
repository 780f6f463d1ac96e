// The two transports of page calls: requests on the ipc scheme, and messages to the ipc message handler.
#pragma once

#include <memory>
#include <string>

#include "bridge/ApplicationHandle.h"
#include "platform/WebView.h"

namespace trelmark::bridge {

// A request on the ipc scheme (main thread). It is answered on the main thread, also when a command answers
// from elsewhere.
void handle_ipc_request(const ApplicationHandle& app, platform::WebView& webview, platform::SchemeRequest request,
                        std::unique_ptr<platform::SchemeReply> reply);

// A text posted to the ipc message handler (main thread); the caller is the web view's top-level page. The answer
// goes back through `reply` (on the main thread, also when a command answers from elsewhere), or, without one,
// by evaluating its callback expression in the page.
void handle_ipc_message(const ApplicationHandle& app, platform::WebView& webview, std::string_view document_url,
                        std::string_view text, std::unique_ptr<platform::MessageReply> reply);

}  // namespace trelmark::bridge
