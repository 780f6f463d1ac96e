// A channel over which a command streams messages to the page, in order, ending with an end marker.
#include "bridge/PageChannel.h"

#include <atomic>

#include "PageNames.h"
#include "base/DecimalText.h"
#include "base/JsonDecoding.h"
#include "bridge/IpcProtocol.h"
#include "bridge/PageEval.h"

namespace trelmark::bridge {

// Streams a command's messages to a page callback by evaluating scripts in the page that opened
// the channel. from_argument turns the page's channel string into a PageChannel, whose shared
// state holds the page, the callback id and the message counter. send numbers a message and writes
// a small one straight into the script; a large one waits in ChannelDataQueue until the page
// fetches it by id. When the last holder lets go of the state, its destructor sends the end
// marker.
const std::string& channel_fetch_call() {
  static const std::string call =
      "plugin:" + std::string(names::CHANNEL_SET) + "|" + std::string(names::CHANNEL_FETCH_COMMAND);
  return call;
}

namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
constexpr std::size_t kDirectJsonLimit = 8192;
constexpr std::size_t kDirectBytesLimit = 1024;

}  // namespace

std::uint32_t ChannelDataQueue::put(ResponseBody body) {
  std::lock_guard lock(mutex_);
  const std::uint32_t id = next_id_++;
  entries_.insert_or_assign(id, std::move(body));
  return id;
}

std::optional<ResponseBody> ChannelDataQueue::take(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  // Takes the entry out under the lock, so a body is handed over once and a second request for the
  // same id finds nothing.
  auto node = entries_.extract(id);
  if (!node) return std::nullopt;
  return std::move(node.mapped());
}

struct PageChannel::State {
  ApplicationHandle app;
  PageRef page;  // the page that opened the channel: messages never reach a page loaded after it
  CallbackId id;
  std::atomic<std::uint64_t> counter{0};

  // The end index is the message count, one past the last index used: after messages 0, 1 and 2 it
  // is 3.
  ~State() {
    // The last holder is gone: tell the page how many messages there were.
    evaluate_in(app, page, run_callback(id, "{ end: true, index: " + std::to_string(counter.load()) + " }"));
  }
};

Result<PageChannel> PageChannel::from_argument(const ApplicationHandle& app, const std::string& webview_label,
                                               const Json& value) {
  auto invalid = [&]() -> Result<PageChannel> {
    return fail("invalid channel value `" + (value.is_string() ? value.get<std::string>() : describe_json(value)) +
                "`, expected a string in the `__CHANNEL__:ID` format");
  };
  if (!value.is_string()) return invalid();
  const auto& text = value.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return invalid();
  const auto id = parse_decimal_u32(std::string_view(text).substr(kChannelPrefix.size()));
  if (!id) return invalid();
  return PageChannel(app, webview_label, *id);
}

PageChannel::PageChannel(ApplicationHandle app, std::string webview_label, CallbackId id)
    : state_(std::make_shared<State>(app, PageRef::current(app, std::move(webview_label)), id)) {}

CallbackId PageChannel::id() const { return state_->id; }

void PageChannel::send(ResponseBody body) const {
  // A page gone with its process fetches nothing: keep nothing queued for it.
  if (state_->app.page_generation(state_->page.label) != state_->page.generation) return;
  // Numbered before the form is chosen, so both forms share one sequence. A fetched message can
  // arrive after a later direct one, and the index still gives its place. The atomic step keeps
  // numbers distinct when threads send at once.
  std::uint64_t index = state_->counter++;
  const std::string tail = ", index: " + std::to_string(index) + " }";
  if (body.kind == ResponseBody::Kind::JsonText && body.data.size() < kDirectJsonLimit) {
    evaluate_in(state_->app, state_->page, run_callback(state_->id, "{ message: " + body.data + tail));
    return;
  }
  // Bytes grow when written as numbers: 1023 bytes of 255 take 4093 characters.
  if (body.kind == ResponseBody::Kind::Binary && body.data.size() < kDirectBytesLimit) {
    evaluate_in(state_->app, state_->page,
                run_callback(state_->id,
                             "{ message: new Uint8Array(" + bytes_as_json_array(body.data) + ").buffer" + tail));
    return;
  }
  auto queue = state_->app.state<ChannelDataQueue>();
  // Stored before the script is evaluated, so the entry exists by the time the page asks for it.
  std::uint32_t data_id = queue->put(std::move(body));
  evaluate_in(state_->app, state_->page,
              bridge_object_expression() + ".invoke('" + channel_fetch_call() + "', null, { headers: { '" +
                  std::string(names::CHANNEL_ID_HEADER) + "': '" + std::to_string(data_id) +
                  "' } }).then((response) => " + run_callback(state_->id, "{ message: response" + tail) +
                  ").catch(console.error)");
}

}  // namespace trelmark::bridge
