// A notification service on the session bus (org.freedesktop.Notifications), recording every notification it is
// sent: what the application's notifications reach on a Linux desktop.
#include "NotificationServer.h"

#include <gio/gio.h>

#include <condition_variable>
#include <future>
#include <stdexcept>

namespace trelmark::testing {

// GLib checks incoming calls against this description before it passes them on, so on_call can
// unpack the parameters without checking their types. The argument types here must agree with the
// format strings there.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

// Shared between the test's thread and the server's. The mutex guards the received list; context
// and loop are set before the constructor's wait ends and are not reassigned afterwards.
struct NotificationServer::State {
  mutable std::mutex mutex;
  mutable std::condition_variable arrived;
  std::vector<ReceivedNotification> received;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  // Server thread only.
  bool holding = false;
  // Each entry owns a reference taken in on_call, which hold(false) drops after answering.
  std::vector<GDBusMethodInvocation*> held;
};

namespace {

// Runs on the server thread, because the object was registered under that thread's main context.
// Calls are answered at once, except Notify while the service is holding.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
             GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<NotificationServer::State*>(data);
  std::string name = method;
  if (name == "GetCapabilities") {
    // The ^as format reads an array of C strings up to the null pointer, so that last element is
    // needed.
    const gchar* caps[] = {"body", "sound", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "trelmark", "1", "1.2"));
  } else if (name == "CloseNotification") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (name == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The strings marked with & point into the parameters and are not freed here; the two
    // iterators are allocated and must be. The record below copies the strings, so it outlives the
    // call.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    ReceivedNotification notification{app, summary, body, {}};
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // The key is borrowed, but the value is a new reference that has to be released on each pass.
    // Hints of other types than string and boolean are left out.
    while (g_variant_iter_next(hints, "{&sv}", &key, &value)) {
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        notification.hints[key] = g_variant_get_string(value, nullptr);
      } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
        notification.hints[key] = g_variant_get_boolean(value) ? "true" : "false";
      }
      g_variant_unref(value);
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    {
      // The lock covers just the append and is released before the wake-up, so a waiting test does
      // not wake to a locked mutex.
      std::lock_guard lock(state->mutex);
      state->received.push_back(std::move(notification));
    }
    state->arrived.notify_all();
    // The notification is already recorded at this point, so a test can see it arrive while its
    // sender still waits for the answer.
    if (state->holding) {
      state->held.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(invocation)));
      return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

}  // namespace

// Starts the server thread and waits for its verdict, so that a constructed server already owns
// the bus name and a failure appears as an exception.
NotificationServer::NotificationServer() : state_(std::make_shared<State>()) {
  std::promise<std::string> ready;
  auto started = ready.get_future();
  thread_ = std::thread([state = state_, &ready] {
    state->context = g_main_context_new();
    // Must come before the registration: GLib delivers method calls to the context that is the
    // thread's default when the object is registered.
    g_main_context_push_thread_default(state->context);
    state->loop = g_main_loop_new(state->context, FALSE);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusNodeInfo* node = bus ? g_dbus_node_info_new_for_xml(kIntrospection, &error) : nullptr;
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    std::string failure;
    // The object is registered before the name is requested, so whoever finds the name owned also
    // finds an object to answer.
    if (!node || !g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                                    &vtable, state.get(), nullptr, &error)) {
      failure = error ? error->message : "cannot register the notification service";
    } else {
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
          G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
      guint32 answer = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
      }
      // A reply of 1 means that this connection became the name's primary owner. Without a reply
      // the answer stays 0 and the error's text is used.
      if (answer != 1) failure = error ? error->message : "the notification service's name is taken";
    }
    if (error) g_error_free(error);
    if (node) g_dbus_node_info_unref(node);
    const bool ok = failure.empty();
    // Has to be sent before the loop runs, as the loop blocks until the destructor ends it. An
    // empty string means success.
    ready.set_value(failure);
    if (ok) g_main_loop_run(state->loop);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(state->context);
  });
  std::string failure = started.get();
  if (!failure.empty()) {
    // A throwing constructor gets no destructor call, and destroying a thread that was not joined
    // would terminate the program.
    thread_.join();
    throw std::runtime_error("notification server: " + failure);
  }
}

NotificationServer::~NotificationServer() {
  if (!thread_.joinable()) return;
  g_main_context_invoke(state_->context, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, state_->loop);
  // The thread still uses the context after its loop ends, so loop and context are released after
  // the join.
  thread_.join();
  g_main_loop_unref(state_->loop);
  g_main_context_unref(state_->context);
}

// Returns once the server thread has applied the change, so a notification sent afterwards meets
// the new state.
void NotificationServer::hold(bool holding) {
  struct Change {
    std::shared_ptr<State> state;
    bool holding;
    std::promise<void> applied;
  };
  // Ownership passes to the callback, which deletes the object. The future is taken out first,
  // because the object may be gone as soon as the callback has been handed over.
  auto* change = new Change{state_, holding, {}};
  auto applied = change->applied.get_future();
  // Applied on the server's thread, where the held calls live.
  g_main_context_invoke(state_->context, [](gpointer data) -> gboolean {
    std::unique_ptr<Change> owned(static_cast<Change*>(data));
    owned->state->holding = owned->holding;
    if (!owned->holding) {
      // Answers in the order of arrival, each with the same id that an unheld call gets.
      for (auto* invocation : owned->state->held) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
        g_object_unref(invocation);
      }
      owned->state->held.clear();
    }
    owned->applied.set_value();
    return G_SOURCE_REMOVE;
  }, change);
  applied.wait();
}

std::vector<ReceivedNotification> NotificationServer::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::vector<ReceivedNotification> NotificationServer::wait_for(std::size_t count,
                                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  // Counts from the server's start, not from this call. A timeout is not reported: the caller gets
  // whatever has arrived and must check the size.
  state_->arrived.wait_for(lock, timeout, [&] { return state_->received.size() >= count; });
  return state_->received;
}

}  // namespace trelmark::testing
