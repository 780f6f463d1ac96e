// Preparing a window's web view for the bridge: page scripts, the ipc and asset schemes, the message handler.
#include "bridge/WebViewSetup.h"

#include "PageNames.h"
#include "bridge/AccessOrigin.h"
#include "bridge/AssetProtocol.h"
#include "bridge/IpcTransport.h"
#include "bridge/PageScripts.h"
#include "config/AppContext.h"

namespace trelmark::bridge {

platform::WebViewOptions prepare_webview(const ApplicationHandle& app, const config::WindowRecord& record) {
  platform::WebViewOptions options;
  options.label = record.label;
  // An external address is used unchanged. Any other value is a path below the local asset origin,
  // joined with "/", so "index.html" becomes the origin followed by "/index.html".
  options.url = record.url.kind == config::WindowUrl::Kind::External ? record.url.value
                                                                       : local_asset_origin() + "/" + record.url.value;
  // The record's one label serves as both window label and web-view label.
  options.init_scripts = page_scripts(app, record.label, record.label);
  options.bridge_world_script = std::string(bridge_world_script());
  // The handlers hold the application weakly: the application owns the web view that owns them.
  WeakApplicationHandle weak = app.weak();
  // When the application is already gone, the handler returns without answering and the reply
  // object is destroyed with it. While it runs, the locked handle keeps the application alive for
  // the whole call.
  options.schemes[std::string(names::IPC_SCHEME)] = [weak](platform::WebView& webview, platform::SchemeRequest request,
                                                           std::unique_ptr<platform::SchemeReply> reply) {
    if (auto strong = weak.lock()) handle_ipc_request(*strong, webview, std::move(request), std::move(reply));
  };
  // The allowed origin is worked out once, here, from options.url, so the url must be set before
  // this line. Later navigation does not change it.
  options.schemes[std::string(names::ASSET_SCHEME)] = [weak, allowed_origin = asset_allowed_origin(options.url)](
                                                          platform::WebView&, platform::SchemeRequest request,
                                                          std::unique_ptr<platform::SchemeReply> reply) {
    if (auto strong = weak.lock()) {
      reply->send(serve_asset(*strong->context().assets, allowed_origin, request.uri));
    }
  };
  // The document's address is passed along with the message, so handle_ipc_message knows which
  // document sent it.
  options.on_message = [weak](platform::WebView& webview, std::string_view document_url, std::string_view message,
                              std::unique_ptr<platform::MessageReply> reply) {
    if (auto strong = weak.lock()) handle_ipc_message(*strong, webview, document_url, message, std::move(reply));
  };
  return options;
}

}  // namespace trelmark::bridge
