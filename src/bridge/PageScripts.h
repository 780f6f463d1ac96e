// The scripts every page of a web view gets before its own, in their fixed order.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "bridge/ApplicationHandle.h"

namespace trelmark::bridge {

// Bootstrap, transport (with the run's invoke key), metadata, the core script, each registered set's script
// (wrapped in a function, in registration order), then the global API bundles of the context.
std::vector<std::string> page_scripts(const ApplicationHandle& app, const std::string& window_label,
                                      const std::string& webview_label);

// The first four of those, filled in for one page: the call machinery, which needs no running application.
std::vector<std::string> call_machinery_scripts(const config::AppContext& context, const std::string& invoke_key,
                                                const std::string& window_label, const std::string& webview_label);

// The script of the bridge's own script world: relays the page's messages to the native handler.
std::string_view bridge_world_script();

// The global API bundles, in order: the namespaces, then launch at login, notification, process, shell, updater.
std::vector<std::string_view> global_api_scripts();

// The page scripts of the built-in sets that have one.
std::string_view path_script();
std::string_view event_script();
std::string_view window_script();
std::string_view webview_script();

// Fills every "__TEMPLATE_<name>__" token of `text` with its value; a token without one stays, and is added to
// `unknown` when given.
std::string render_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values,
                            std::vector<std::string>* unknown = nullptr);

// Fails when a page script holds a "__TEMPLATE_<name>__" that nothing fills: start-up stops rather than the
// page meeting the raw token.
Result<void> check_page_scripts(const config::AppContext& context);

}  // namespace trelmark::bridge
