// New windows, each with its web view, made by a page call.
#include "bridge/sets/WindowCreation.h"

#include "PageNames.h"
#include "bridge/sets/EventSet.h"
#include "config/WindowRecord.h"
#include "platform/Window.h"
#include "url/Url.h"

namespace trelmark::bridge {
namespace {

// The options of a new window, as far as this desktop has them; the web view loads `url` (by default, the
// caller's page) with the page scripts.
Result<config::WindowRecord> window_record(const Json& options, const std::string& caller_url) {
  if (!options.is_object()) return invalid_type(options, "window options");
  config::WindowRecord record;
  // A missing key, or one holding another type, leaves the record's default in place without an
  // error; flag and number below follow the same rule.
  auto text = [&](const char* key, std::string& out) {
    if (options.contains(key) && options[key].is_string()) out = options[key].get<std::string>();
  };
  auto flag = [&](const char* key, bool& out) {
    if (options.contains(key) && options[key].is_boolean()) out = options[key].get<bool>();
  };
  auto number = [&](const char* key, auto& out) {
    if (options.contains(key) && options[key].is_number()) out = options[key].get<double>();
  };
  text("label", record.label);
  // The label is the one required field: a missing, an empty and a non-string label all end in
  // this same error.
  if (record.label.empty()) return fail("missing field `label`");
  text("title", record.title);
  number("width", record.width);
  number("height", record.height);
  number("x", record.x);
  number("y", record.y);
  number("minWidth", record.minWidth);
  number("minHeight", record.minHeight);
  number("maxWidth", record.maxWidth);
  number("maxHeight", record.maxHeight);
  // Pairs each key with the address of its field, so one loop can write through the pointer; a new
  // on/off setting needs its pair here.
  for (auto [key, field] : {std::pair{"center", &record.center}, {"resizable", &record.resizable},
                            {"maximizable", &record.maximizable}, {"minimizable", &record.minimizable},
                            {"closable", &record.closable}, {"fullscreen", &record.fullscreen},
                            {"focus", &record.focus}, {"maximized", &record.maximized}, {"visible", &record.visible},
                            {"decorations", &record.decorations}, {"alwaysOnTop", &record.alwaysOnTop}}) {
    flag(key, *field);
  }
  std::string address = caller_url;
  text("url", address);
  // The caller's URL serves as base only when it parses; otherwise the address is parsed with a
  // null base. With a caller at /app/ on some host, a `url` of "settings" becomes /app/settings on
  // that host.
  auto base = url::Url::parse(caller_url);
  auto resolved = url::Url::parse(address, base ? &*base : nullptr);
  if (!resolved) return fail("invalid url `" + address + "`");
  record.url = {config::WindowUrl::Kind::External, resolved->href()};
  return record;
}

}  // namespace

Result<Json> create_webview_window(Invocation& call) {
  auto options = call.arg<Json>("options");
  if (!options) return std::unexpected(options.error());
  // The lookup can come back null; the caller's URL is then empty, so only a `url` that parses
  // without a base can succeed.
  auto* caller = call.app().window(call.window_label());
  auto record = window_record(*options, caller ? caller->webview().url() : std::string());
  if (!record) return fail("invalid args `options` for command `" + call.command() + "`: " + record.error().text);
  // Both events wait for a successful creation, so listeners hear nothing of a window that failed.
  if (auto created = call.app().create_window(*record); !created) return std::unexpected(created.error());
  Json payload{{"label", record->label}};
  (void)emit_event(call.app(), std::string(names::EVENT_WINDOW_CREATED), payload, to_everyone());
  (void)emit_event(call.app(), std::string(names::EVENT_WEBVIEW_CREATED), payload, to_everyone());
  return Json(nullptr);
}

}  // namespace trelmark::bridge
