// The way of every page call from a transport to its command set: the invoke key, then the access check, then
// the set that owns the command.
#pragma once

#include "bridge/Invocation.h"
#include "platform/WebView.h"

namespace trelmark::bridge {

// On the main thread. A call with a wrong invoke key is dropped with one line on standard error and never
// answered; a refused one is answered with its refusal text; otherwise the set answers it.
void dispatch_call(const ApplicationHandle& app, const platform::WebView& webview, InvokeRequest request,
                   Responder responder);

// The custom schemes registered on every web view: calls from pages on them count as local.
const std::vector<std::string>& custom_schemes();

}  // namespace trelmark::bridge
