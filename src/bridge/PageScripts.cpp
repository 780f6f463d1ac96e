// The scripts every page of a web view gets before its own, in their fixed order.
#include "bridge/PageScripts.h"

#include "base/JsonText.h"
#include "bridge/CommandSet.h"
#include "config/AppContext.h"

namespace trelmark::embedded {
extern const std::string_view js_bootstrap, js_transport, js_metadata, js_core, js_bridge_world, js_path, js_event,
    js_window_drag, js_webview_print, js_api_core, js_api_autostart, js_api_notification, js_api_process,
    js_api_shell, js_api_updater;
}

namespace trelmark::bridge {

std::string render_template(std::string_view text,
                            const std::vector<std::pair<std::string_view, std::string>>& values) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view kOpen = "__TEMPLATE_";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find(kOpen, at);
    if (start == std::string_view::npos) break;
    std::size_t name_start = start + kOpen.size();
    std::size_t end = text.find("__", name_start);
    if (end == std::string_view::npos) break;
    std::string_view name = text.substr(name_start, end - name_start);
    out.append(text.substr(at, start - at));
    bool known = false;
    for (const auto& [key, value] : values) {
      if (key == name) {
        out += value;
        known = true;
        break;
      }
    }
    if (!known) out.append(text.substr(start, end + 2 - start));
    at = end + 2;
  }
  out.append(text.substr(at));
  return out;
}

std::vector<std::string> page_scripts(const ApplicationHandle& app, const std::string& window_label,
                                      const std::string& webview_label) {
  const auto& context = app.context();
  std::vector<std::string> scripts;
  scripts.emplace_back(embedded::js_bootstrap);
  scripts.push_back(render_template(embedded::js_transport, {{"invoke_key", to_json_text(app.invoke_key())}}));
  scripts.push_back(render_template(embedded::js_metadata, {{"window_label", to_json_text(window_label)},
                                                            {"webview_label", to_json_text(webview_label)}}));
  bool brownfield = context.pattern == config::Pattern::Brownfield;
  scripts.push_back(render_template(
      embedded::js_core,
      {{"freeze_prototype", context.config.app.security.freeze_prototype ? "Object.freeze(Object.prototype);" : ""},
       {"pattern", to_json_text({{"pattern", brownfield ? "brownfield" : "isolation"}})},
       {"isolation_origin", "\"\""},
       {"os_name", "\"macos\""},
       {"protocol_scheme", "\"http\""}}));
  for (const auto& set : app.command_sets()) {
    if (auto script = set->page_script()) {
      scripts.push_back("(function () { " + std::string(*script) + " })();");
    }
  }
  if (context.global_api_scripts) {
    for (std::string_view bundle : *context.global_api_scripts) scripts.emplace_back(bundle);
  }
  return scripts;
}

std::string_view bridge_world_script() { return embedded::js_bridge_world; }

std::vector<std::string_view> global_api_scripts() {
  return {embedded::js_api_core,    embedded::js_api_autostart, embedded::js_api_notification,
          embedded::js_api_process, embedded::js_api_shell,     embedded::js_api_updater};
}

std::string_view path_script() { return embedded::js_path; }
std::string_view event_script() { return embedded::js_event; }
std::string_view window_script() { return embedded::js_window_drag; }
std::string_view webview_script() { return embedded::js_webview_print; }

}  // namespace trelmark::bridge
