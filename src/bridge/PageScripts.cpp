// The scripts every page of a web view gets before its own, in their fixed order.
#include "bridge/PageScripts.h"

#include "PageScriptList.h"
#include "base/JsonText.h"
#include "bridge/CommandSet.h"
#include "config/AppContext.h"

namespace trelmark::bridge {
namespace {

// A script with "__TEMPLATE_<name>__" tokens and the values for one page.
struct FilledScript {
  // A view, not a copy, so the text it points at must outlive this object.
  std::string_view text;
  // Keys are the bare names between "__TEMPLATE_" and the closing "__". Values are pasted in
  // unchanged, so each must already be valid JavaScript where its token stands.
  std::vector<std::pair<std::string_view, std::string>> values;
};

// Transport, metadata and the call machinery, with what one page's copies are filled with.
std::vector<FilledScript> templated_scripts(const config::AppContext& context, const std::string& invoke_key,
                                            const std::string& window_label, const std::string& webview_label) {
  bool brownfield = context.pattern == config::Pattern::Brownfield;
  // String values go through to_json_text or carry their own quotes, so they land in the script as
  // complete literals; freeze_prototype is the exception, being a whole statement or nothing. A
  // new token in one of these scripts needs an entry here, or check_page_scripts fails.
  return {
      {embedded::js_transport, {{"invoke_key", to_json_text(invoke_key)}}},
      {embedded::js_metadata,
       {{"window_label", to_json_text(window_label)}, {"webview_label", to_json_text(webview_label)}}},
      {embedded::js_invoke,
       {{"freeze_prototype", context.config.app.security.freeze_prototype ? "Object.freeze(Object.prototype);" : ""},
        {"pattern", to_json_text({{"pattern", brownfield ? "brownfield" : "isolation"}})},
        {"isolation_origin", "\"\""},
        {"os_name", "\"macos\""},
        {"protocol_scheme", "\"http\""}}},
  };
}

}  // namespace

// Works in one pass from left to right and never rescans inserted values, so a value that itself
// contains a token is left as it is. With x = "1", "a__TEMPLATE_x__b" gives start 1, name_start
// 12, end 13 and at 15, and the result is "a1b".
std::string render_template(std::string_view text, const std::vector<std::pair<std::string_view, std::string>>& values,
                            std::vector<std::string>* unknown) {
  std::string out;
  out.reserve(text.size());
  constexpr std::string_view kOpen = "__TEMPLATE_";
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find(kOpen, at);
    if (start == std::string_view::npos) break;
    std::size_t name_start = start + kOpen.size();
    // The name ends at the first "__", so it may hold single underscores, as window_label does,
    // but not double ones.
    std::size_t end = text.find("__", name_start);
    // An opening without a closing "__" is not a token: the loop stops and the rest, opening
    // included, is copied after it.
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
    if (!known) {
      // Copied with its delimiters, end + 2 taking in the closing "__", so the output shows the
      // token exactly as written.
      out.append(text.substr(start, end + 2 - start));
      if (unknown) unknown->emplace_back(text.substr(start, end + 2 - start));
    }
    at = end + 2;
  }
  out.append(text.substr(at));
  return out;
}

std::vector<std::string> call_machinery_scripts(const config::AppContext& context, const std::string& invoke_key,
                                                const std::string& window_label, const std::string& webview_label) {
  std::vector<std::string> scripts;
  // Goes in as it is, without template filling, so a token in it would be neither replaced nor
  // reported by check_page_scripts.
  scripts.emplace_back(embedded::js_bootstrap);
  for (const auto& script : templated_scripts(context, invoke_key, window_label, webview_label)) {
    scripts.push_back(render_template(script.text, script.values));
  }
  return scripts;
}

std::vector<std::string> page_scripts(const ApplicationHandle& app, const std::string& window_label,
                                      const std::string& webview_label) {
  const auto& context = app.context();
  std::vector<std::string> scripts = call_machinery_scripts(context, app.invoke_key(), window_label, webview_label);
  for (const auto& set : app.command_sets()) {
    if (auto script = set->page_script()) {
      // The function scope keeps a set's own var and function declarations out of the page's
      // globals. The closing part follows on the same line, so a set's script must not end in a
      // "//" comment.
      scripts.push_back("(function () { " + std::string(*script) + " })();");
    }
  }
  if (context.global_api_scripts) {
    for (std::string_view bundle : *context.global_api_scripts) scripts.emplace_back(bundle);
  }
  return scripts;
}

std::string_view bridge_world_script() { return embedded::js_bridge_world; }

// Does a trial rendering with the same table of values that real pages use, and drops the text.
// Only the token names matter here, so the key and labels passed are placeholders. Several unknown
// tokens may be collected, but the error names just the first.
Result<void> check_page_scripts(const config::AppContext& context) {
  std::vector<std::string> unknown;
  for (const auto& script : templated_scripts(context, "", "", "")) render_template(script.text, script.values, &unknown);
  if (unknown.empty()) return {};
  return fail("a page script has a placeholder that nothing fills: " + unknown.front());
}

std::vector<std::string_view> global_api_scripts() {
  std::vector<std::string_view> bundles;
  for (const std::string_view* bundle : embedded::api_bundles) bundles.push_back(*bundle);
  return bundles;
}

std::string_view path_script() { return embedded::js_path; }
std::string_view event_script() { return embedded::js_event; }
std::string_view window_script() { return embedded::js_window_drag; }
std::string_view webview_script() { return embedded::js_webview_print; }

}  // namespace trelmark::bridge
