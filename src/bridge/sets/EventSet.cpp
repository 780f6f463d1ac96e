// "event": page listeners and emissions, the window events sent to the page, and the page's turn on a close
// request.
#include "bridge/sets/EventSet.h"

#include "PageNames.h"
#include "bridge/Invocation.h"
#include "bridge/PageScripts.h"
#include "bridge/sets/WindowTarget.h"
#include "bridge/LoopEvent.h"
#include "platform/Window.h"

namespace trelmark::bridge {
namespace {

// Connects page scripts, native listeners and window events through the EventRegistry that
// initialize puts into the application's state. A page listener exists twice under one id: as an
// entry in the page's listeners object and as an entry in the registry, which decides whom an
// emission reaches. Emissions go to native handlers and then, as scripts, to the pages. A close
// request makes a round trip: offer_close holds it and runs a script, the page emits the release
// event, and release_close closes the window if its label is still in held_.
constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";
// Both delivery scripts look this function up on window and allow for its absence: an ordinary
// delivery then does nothing, and a close request is released at once.
constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";

// Values are put into the scripts as JSON, so quotes and backslashes in names or payloads arrive
// escaped. The replace handler turns invalid UTF-8 into the replacement character, where the
// default would throw.
std::string js(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Window events reach listeners for that window by Window or WebviewWindow, and those for Any.
TargetFilter to_window(const std::string& label) {
  return [label](const EventTarget& listener) {
    return listener.kind == TargetKind::Any ||
           ((listener.kind == TargetKind::Window || listener.kind == TargetKind::WebviewWindow) &&
            listener.label == label);
  };
}


// The delivery of a close request to the window's own page: after its listeners have run (and their promises
// settled), the close goes ahead unless one of them resolved to a request whose default was prevented.
std::string close_delivery_script(const std::string& label, const std::vector<EventId>& ids) {
  // The release travels as an ordinary emit command from the page, with the label as payload so
  // that release_close knows which window is meant.
  Json release{{"event", names::EVENT_WINDOW_CLOSE_RELEASED}, {"payload", {{"label", label}}}};
  // allSettled also waits for listeners that fail, and a rejected promise does not count as
  // preventing the close. If dispatch returns nothing, the empty list stands in and the close is
  // released.
  return "(function () { const release = () => window[" + js(names::BRIDGE_OBJECT) + "].invoke('plugin:event|emit', " +
         js(release) + "); const dispatch = window[" + js(kListenersFunction) + "]; "
         "if (!dispatch) return release(); "
         "Promise.allSettled(dispatch({ event: " + js(names::EVENT_WINDOW_CLOSE_REQUESTED) + ", payload: null }, " +
         js(ids) + ") ?? []).then((results) => { "
         "if (!results.some((r) => r.status === 'fulfilled' && r.value?.isPreventDefault?.() === true)) release(); "
         "}); })();";
}

Result<void> run_in(const ApplicationHandle& app, const std::string& label, const std::string& script) {
  // Registry keys are web view labels, used here as window labels. A missing window counts as
  // success, so a delivery goes on to the remaining pages.
  auto* window = app.window(label);
  if (!window) return {};  // gone since: nobody left to tell
  return window->webview().evaluate_script(script);
}

}  // namespace

std::string registration_script(const std::string& event, EventId id, const EventTarget& target,
                                CallbackId handler) {
  // For event "saved" and id 7, the script leaves this entry under listeners["saved"]["7"]. The
  // define helper creates a level only if it is absent, so earlier listeners are kept. Objects
  // without a prototype keep names such as "constructor" from finding inherited members. The entry
  // is configurable so that it can be deleted later, which a plain defineProperty would forbid.
  Json entry{{"target", to_json(target)}, {"handlerId", handler}};
  return "(function () { const define = (object, name, value) => { if (!Object.prototype.hasOwnProperty.call(object, "
         "name)) Object.defineProperty(object, name, { value }); return object[name]; }; "
         "const events = define(window, " + js(kListenersObject) + ", Object.create(null)); "
         "const listeners = define(events, " + js(event) + ", Object.create(null)); "
         "Object.defineProperty(listeners, " + js(std::to_string(id)) + ", { value: " + js(entry) +
         ", configurable: true }); })();";
}

std::string delivery_script(const std::string& event, const Json& payload, const std::vector<EventId>& ids) {
  return "window[" + js(kListenersFunction) + "]?.({ event: " + js(event) + ", payload: " + js(payload) + " }, " +
         js(ids) + ");";
}

Result<void> emit_event(const ApplicationHandle& app, const std::string& event, const Json& payload,
                        const TargetFilter& filter) {
  auto registry = app.state<EventRegistry>();
  if (!registry) return {};
  // Page recipients are looked up after this call, so listeners changed by a native handler are
  // taken into account. If another native delivery is under way, this only queues, and the pages
  // may then get the event before the native handlers do.
  registry->emit_native(event, payload, filter);
  auto recipients = registry->page_recipients(event, filter);
  if (recipients.empty()) return {};
  // The values are captured by copy because the posted form runs after this function has returned.
  // The recipient ids are fixed here, not when the scripts run.
  auto deliver = [app, event, payload, recipients = std::move(recipients)]() -> Result<void> {
    for (const auto& [webview, ids] : recipients) {
      if (auto ran = run_in(app, webview, delivery_script(event, payload, ids)); !ran) return ran;
    }
    return {};
  };
  if (app.on_main_thread()) return deliver();
  app.post([deliver] { (void)deliver(); });
  return {};
}

Result<void> EventSet::initialize(const ApplicationHandle& app, const nlohmann::json&) {
  // The handler registered below captures this, so the set must outlive any delivery by the
  // registry. Its Any target lets it receive the release event whatever target the page emits to.
  auto registry = std::make_shared<EventRegistry>();
  // The registry lives in the application's state: a weak reference back keeps the two from holding each other.
  registry->add_native(std::string(names::EVENT_WINDOW_CLOSE_RELEASED), {TargetKind::Any, {}},
                       [this, weak = app.weak()](const Json& event) {
                         if (auto application = weak.lock()) release_close(*application, event);
                       });
  // dispatch uses the registry without testing for it, so initialize has to run before the first
  // command.
  app.manage(std::move(registry));
  return {};
}

std::optional<std::string_view> EventSet::page_script() const { return event_script(); }

bool EventSet::dispatch(Invocation& call) {
  const auto& command = call.command();
  // Returning false leaves the call unanswered for the caller to deal with. From here on each path
  // rejects or resolves the call exactly once and returns true.
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
  auto registry = call.app().state<EventRegistry>();
  auto event = call.arg<EventName>("event");
  if (!event) return call.reject(event.error().text), true;

  if (command == "listen") {
    auto target = call.arg<EventTarget>("target");
    if (!target) return call.reject(target.error().text), true;
    auto handler = call.arg<CallbackId>("handler");
    if (!handler) return call.reject(handler.error().text), true;
    // The id is taken first because the script needs it. The registry learns of the listener only
    // once the script has run, so a failed registration leaves no entry there and merely skips a
    // number.
    EventId id = registry->next_id();
    auto registered = run_in(call.app(), call.webview_label(), registration_script(event->value, id, *target, *handler));
    if (!registered) return call.reject(registered.error().text), true;
    registry->add_page(call.webview_label(), event->value, std::move(*target), id);
    call.resolve(id);
    return true;
  }
  if (command == "unlisten") {
    auto id = call.arg<EventId>("eventId");
    if (!id) return call.reject(id.error().text), true;
    // Only the registry's entry is dropped; no script is run to remove the page's own. An id that
    // is not registered is still answered with success.
    registry->remove_page(event->value, *id);
    call.resolve(nullptr);
    return true;
  }

  TargetFilter filter = to_everyone();
  if (command == "emit_to") {
    auto target = call.arg<EventTarget>("target");
    if (!target) return call.reject(target.error().text), true;
    filter = to_target(std::move(*target));
  }
  auto payload = call.optional_arg<Json>("payload");
  if (!payload) return call.reject(payload.error().text), true;
  // A missing payload is sent as null.
  auto emitted = emit_event(call.app(), event->value, payload->value_or(nullptr), filter);
  if (!emitted) return call.reject(emitted.error().text), true;
  call.resolve(nullptr);
  return true;
}

void EventSet::on_event(const ApplicationHandle& app, const LoopEvent& loop_event) {
  if (const auto* gone = std::get_if<loop::PageGone>(&loop_event.kind)) {
    // Its listeners went with the page, and a close it held has nobody left to let it go.
    {
      std::lock_guard lock(holds_mutex_);
      held_.erase(gone->webview);
    }
    if (auto registry = app.state<EventRegistry>()) registry->forget_webview(gone->webview);
    return;
  }
  const auto* event = std::get_if<loop::WindowEvent>(&loop_event.kind);
  if (!event) return;
  const auto& data = event->data;
  const std::string& label = event->label;
  auto send = [&](std::string_view name, const Json& payload, const TargetFilter& filter) {
    (void)emit_event(app, std::string(name), payload, filter);
  };
  using Type = loop::WindowEventType;
  switch (event->type) {
    case Type::CloseRequested: offer_close(app, *event); break;
    case Type::Destroyed: {
      {
        std::lock_guard lock(holds_mutex_);
        // With the label gone from held_, a late release finds nothing to let go, and a new window
        // of the same label starts without a hold.
        held_.erase(label);
      }
      // This goes out before the window's own listeners are forgotten. The filter looks at a
      // listener's target, not at the page that made it, so other windows' pages can hear that
      // this one is gone.
      send(names::EVENT_WINDOW_DESTROYED, nullptr, to_window(label));
      // The window's own page went with it.
      if (auto registry = app.state<EventRegistry>()) registry->forget_webview(label);
      break;
    }
    case Type::Focused: send(names::EVENT_WINDOW_FOCUS, nullptr, to_window(label)); break;
    case Type::Unfocused: send(names::EVENT_WINDOW_BLUR, nullptr, to_window(label)); break;
    // For Resized and ScaleFactorChanged the x and y fields carry the width and height; for Moved
    // and the drag events they are a position.
    case Type::Resized: send(names::EVENT_WINDOW_RESIZED, size_json(data.x, data.y), to_window(label)); break;
    case Type::Moved: send(names::EVENT_WINDOW_MOVED, position_json(data.x, data.y), to_window(label)); break;
    case Type::ScaleFactorChanged:
      send(names::EVENT_WINDOW_SCALE_FACTOR_CHANGED,
           {{"scaleFactor", data.scale_factor}, {"size", size_json(data.x, data.y)}}, to_window(label));
      break;
    case Type::ThemeChanged:
      send(names::EVENT_WINDOW_THEME_CHANGED, data.dark ? "dark" : "light", to_window(label));
      break;
    case Type::DragEntered:
    case Type::Dropped:
      // Drag events go to AnyLabel, which is wider than to_window. With label "main", a Webview or
      // AnyLabel listener for "main" gets the drop but not a resize.
      send(event->type == Type::Dropped ? names::EVENT_DRAG_DROP : names::EVENT_DRAG_ENTER,
           {{"paths", data.paths}, {"position", position_json(data.x, data.y)}},
           to_target({TargetKind::AnyLabel, label}));
      break;
    case Type::DragOver:
      send(names::EVENT_DRAG_OVER, {{"position", position_json(data.x, data.y)}},
           to_target({TargetKind::AnyLabel, label}));
      break;
    case Type::DragLeft: send(names::EVENT_DRAG_LEAVE, nullptr, to_target({TargetKind::AnyLabel, label})); break;
  }
}

void EventSet::offer_close(const ApplicationHandle& app, const loop::WindowEvent& event) {
  // A close that the page has let go comes back without the page's turn.
  if (!event.may_hold()) return;
  auto registry = app.state<EventRegistry>();
  if (!registry) return;
  const std::string& label = event.label;
  const std::string name(names::EVENT_WINDOW_CLOSE_REQUESTED);
  auto filter = to_window(label);
  // Native listeners are told first, but their handlers return nothing, so they cannot hold the
  // close.
  registry->emit_native(name, nullptr, filter);
  auto recipients = registry->page_recipients(name, filter);
  // Each window holds one web view of its own label: that page may hold the close, other pages are only told.
  if (auto own = recipients.find(label); own != recipients.end()) {
    // The close is held only if the script could be run. Otherwise nothing would ever send the
    // release, and the window could not be closed.
    if (run_in(app, label, close_delivery_script(label, own->second))) {
      event.hold_close();
      std::lock_guard lock(holds_mutex_);
      held_.insert(label);
    }
    // Taken out so that the loop below does not deliver the same request to this page a second
    // time.
    recipients.erase(own);
  }
  for (const auto& [webview, ids] : recipients) {
    if (!run_in(app, webview, delivery_script(name, nullptr, ids))) break;
  }
}

void EventSet::release_close(const ApplicationHandle& app, const Json& event) {
  const Json& payload = event["payload"];
  // The payload may come from any page that emits this name, so its shape is checked first.
  // Reading a missing key of a const Json is undefined behaviour, hence contains before the index.
  if (!payload.is_object() || !payload.contains("label") || !payload["label"].is_string()) return;
  std::string label = payload["label"].get<std::string>();
  {
    // Testing and clearing the hold are one step under the lock, so two releases for one request
    // close the window once.
    std::lock_guard lock(holds_mutex_);
    // Only a close that is being held can be let go.
    if (held_.erase(label) == 0) return;
  }
  // The lock is already released here, because closing can bring window events back into on_event,
  // which takes the same mutex.
  app.run_or_post([app, label] { (void)app.close_window(label, false); });
}

}  // namespace trelmark::bridge
