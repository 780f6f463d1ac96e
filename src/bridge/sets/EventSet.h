// "event": page listeners and emissions, the window events sent to the page, and the page's turn on a close
// request.
#pragma once

#include <mutex>
#include <set>
#include <string>

#include "bridge/CommandSet.h"
#include "bridge/Invoke.h"
#include "bridge/sets/EventRegistry.h"
#include "bridge/ApplicationHandle.h"
#include "bridge/LoopEvent.h"

namespace trelmark::bridge {

// The script that defines a page listener's entry in the page's listeners object.
std::string registration_script(const std::string& event, EventId id, const EventTarget& target, CallbackId handler);
// The one evaluation that hands an event to a web view's listeners `ids`.
std::string delivery_script(const std::string& event, const Json& payload, const std::vector<EventId>& ids);

// Calls the native listeners, then runs one delivery script in each web view with listeners that the filter lets
// through. A web view that cannot run it fails the emission, and the rest are skipped. From a thread other than
// the main one, the pages' part is posted to the main thread and its outcome is not waited for.
Result<void> emit_event(const ApplicationHandle& app, const std::string& event, const Json& payload,
                        const TargetFilter& filter);

class EventSet final : public CommandSet {
 public:
  std::string_view name() const override { return "event"; }
  Result<void> initialize(const ApplicationHandle& app, const nlohmann::json&) override;
  bool dispatch(Invocation& call) override;
  std::optional<std::string_view> page_script() const override;
  void on_event(const ApplicationHandle& app, const LoopEvent& event) override;

 private:
  // A close request for `label` reaches the page first; with listeners in that window's own page, the close is
  // held until the page lets it go.
  void offer_close(const ApplicationHandle& app, const loop::WindowEvent& event);
  void release_close(const ApplicationHandle& app, const Json& event);

  std::mutex holds_mutex_;
  std::set<std::string> held_;  // windows whose close waits for their page
};

}  // namespace trelmark::bridge
