// Preparing a window's web view for the bridge: page scripts, the ipc and asset schemes, the message handler.
#pragma once

#include "bridge/ApplicationHandle.h"
#include "config/WindowRecord.h"
#include "platform/WebView.h"

namespace trelmark::bridge {

platform::WebViewOptions prepare_webview(const ApplicationHandle& app, const config::WindowRecord& record);

}  // namespace trelmark::bridge
