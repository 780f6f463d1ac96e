// The way of every page call from a transport to its command set: the invoke key, then the access check, then
// the set that owns the command.
#include "bridge/CallGate.h"

#include <sodium.h>

#include <cstdio>

#include "PageNames.h"
#include "base/DiagnosticLog.h"
#include "bridge/AccessAuthority.h"
#include "bridge/AccessOrigin.h"
#include "bridge/CommandSet.h"
#include "bridge/PageChannel.h"
#include "config/AppContext.h"

namespace trelmark::bridge {
namespace {

bool same_key(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() && sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

const std::vector<std::string>& custom_schemes() {
  static const std::vector<std::string> schemes{std::string(names::IPC_SCHEME), std::string(names::ASSET_SCHEME)};
  return schemes;
}

void dispatch_call(const ApplicationHandle& app, const platform::WebView& webview, InvokeRequest request,
                   Responder responder) {
  if (!same_key(request.invoke_key, app.invoke_key())) {
    // The name is the page's text: escaped, so that it stays on this one line whatever it holds.
    std::fprintf(stderr, "trelmark: dropped a page call to %s that carried a wrong invoke key\n",
                 diag::escape_controls(request.cmd).c_str());
    return;
  }

  const std::string& label = webview.label();
  const auto& authority = app.context().authority;
  AccessAuthority::Decision decision;
  if (authority) {
    decision = authority->decide(request.cmd, label, request.url, custom_schemes());
  } else {
    // Nothing is granted; only the page's scheme and host matter.
    decision.local = request.url && classify_origin(*request.url, custom_schemes()).is_local();
  }
  const bool granted = decision.granted;

  // Read before the request moves into the invocation.
  const std::string& cmd = request.cmd;
  auto refuse = [&](std::string message) { responder(InvokeResponse::failure(std::move(message))); };

  if (!cmd.starts_with("plugin:")) {
    // An application command: the program has none, so its handler declines every one.
    if ((decision.local && !(authority && authority->has_app_manifest())) || granted) {
      return refuse("Command " + cmd + " not found");
    }
    return refuse("Command " + cmd + " not allowed by ACL");
  }
  if (!granted && cmd != channel_fetch_call()) return refuse("Command " + cmd + " not allowed by ACL");

  std::string_view rest = std::string_view(cmd).substr(7);
  auto bar = rest.find('|');
  std::string set_name(rest.substr(0, bar));
  std::string command;
  if (bar != std::string_view::npos) {
    std::string_view tail = rest.substr(bar + 1);
    command = std::string(tail.substr(0, tail.find('|')));
  }

  std::shared_ptr<CommandSet> set;
  for (const auto& candidate : app.command_sets()) {
    if (candidate->name() == set_name) {
      set = candidate;
      break;
    }
  }
  if (!set) return refuse("plugin " + set_name + " not found");

  Invocation call(app, std::move(request), label, std::move(command), std::move(responder));
  if (!set->dispatch(call)) call.reject("Command " + call.command() + " not found");
}

}  // namespace trelmark::bridge
