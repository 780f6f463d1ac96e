// Argument decoding of page calls: a call body (JSON text, or raw bytes when it is not JSON) whose every member is
// read as each kind of argument the command sets take, optional and required, and as a page channel.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "base/JsonText.h"
#include "bridge/Invocation.h"
#include "bridge/PageChannel.h"
#include "bridge/RunningApplication.h"
#include "bridge/sets/EventTarget.h"

using namespace trelmark;

namespace {

// The application behind the call: argument reading asks nothing of it; a page channel's end marker finds no
// window to reach.
class NoApplication final : public RunningApplication {
 public:
  const config::AppContext& context() const override { fuzz::broken("context asked for"); }
  platform::Platform& platform() override { fuzz::broken("platform asked for"); }
  platform::Window* window(std::string_view) override { return nullptr; }
  std::vector<std::string> window_labels() const override { return {}; }
  bool close_window(std::string_view, bool) override { return false; }
  Result<void> create_window(const config::WindowRecord&) override { return fail("no windows"); }
  bool post(platform::Task) override { return false; }
  bool on_main_thread() const override { return true; }
  void exit(int) override {}
  void request_restart() override {}
  // A [[noreturn]] function must not come back to its caller; broken() ends in abort(), which
  // keeps that promise.
  [[noreturn]] void restart_now() override { fuzz::broken("restart asked for"); }
  bridge::ResourceTable& resources() override { fuzz::broken("resources asked for"); }
  bridge::ResourceTable* window_resources(std::string_view) override { return nullptr; }
  bridge::ResourceTable* webview_resources(std::string_view) override { return nullptr; }
  std::string next_status_item_id() override { return {}; }
  std::uint32_t add_status_item(std::unique_ptr<platform::StatusItem>) override { return 0; }
  std::optional<std::uint32_t> status_item_rid(std::string_view) override { return std::nullopt; }
  bool remove_status_item(std::string_view) override { return false; }
  void add_menu_event_handler(MenuEventHandler) override {}
  const CommandSets& command_sets() const override { return sets_; }
  const std::string& invoke_key() const override { return key_; }
  void put_state(std::type_index, std::shared_ptr<void>) override {}
  std::shared_ptr<void> get_state(std::type_index) override { return nullptr; }
  std::uint64_t page_generation(std::string_view) override { return 0; }

 private:
  // Left empty; they exist so that command_sets() and invoke_key() have something to refer to.
  CommandSets sets_;
  std::string key_;
};

// Reads one member as T through both readers. A refusal by the required reader is an ordinary
// outcome and is not checked further, so an optional reader that accepts more than the required
// one goes unreported.
template <typename T>
void read_as(const bridge::Invocation& call, std::string_view key, const Json& value) {
  auto required = call.arg<T>(key);
  auto optional = call.optional_arg<T>(key);
  // The two readers agree on every present, non-null value.
  if (required && !value.is_null()) {
    // Two layers are tested: the read must not have failed, and the optional inside it must hold a
    // value. A present value reported as absent fails here too.
    fuzz::expect(optional && optional->has_value(), "an optional argument refused where the required one reads");
  }
}

// Every kind is tried whatever the JSON type: a member holding "abc" is also read as a bool, as
// numbers and as lists. A type mismatch must end as a refused read, not a crash.
void read_all_kinds(const bridge::Invocation& call, std::string_view key, const Json& value) {
  read_as<Json>(call, key, value);
  read_as<bool>(call, key, value);
  read_as<double>(call, key, value);
  read_as<std::int32_t>(call, key, value);
  read_as<std::uint32_t>(call, key, value);
  read_as<std::int64_t>(call, key, value);
  read_as<std::uint64_t>(call, key, value);
  read_as<std::string>(call, key, value);
  read_as<std::vector<std::string>>(call, key, value);
  read_as<std::vector<std::uint8_t>>(call, key, value);
  read_as<std::vector<std::vector<std::string>>>(call, key, value);
  read_as<bridge::EventTarget>(call, key, value);
  read_as<bridge::EventName>(call, key, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and shared by all later ones; this works because NoApplication's
  // overrides record nothing between calls.
  static const ApplicationHandle app(std::make_shared<NoApplication>());
  const std::string_view text = fuzz::as_text(data, size);
  bridge::InvokeRequest request;
  auto json = parse_json(text);
  if (json) {
    request.body = std::move(*json);
  } else {
    // The text is only a view of the fuzzer's buffer, so the body gets its own copy.
    request.body = bridge::RawBytes{std::string(text)};
  }
  // The request is moved from here, so the body is read back through call.request() below. The
  // responder drops whatever response it is given.
  bridge::Invocation call(app, std::move(request), "main", "fuzz", [](bridge::InvokeResponse) {});

  const auto* body = std::get_if<Json>(&call.request().body);
  if (!body || !body->is_object()) {
    (void)call.arg<std::string>("value");  // bytes, or no object: every argument is missing
    return 0;
  }
  // key and value are used while call still owns the body they come from; the readers get the key
  // and look the member up themselves, while value serves the null check and the channel.
  for (const auto& [key, value] : body->items()) {
    read_all_kinds(call, key, value);
    (void)bridge::PageChannel::from_argument(app, call.webview_label(), value);
  }
  return 0;
}
