// The bridge under concurrent load from the task pool, on the headless front-end: answers on both transports,
// channel copies sending from several threads, resource tables reached from pool work, and the channel-data queue
// used at once. Each case also checks that no answer is lost, doubled or misrouted; `make test-tsan` runs it under
// ThreadSanitizer.
#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "PageNames.h"
#include "bridge/AccessAuthority.h"
#include "bridge/Capability.h"
#include "bridge/Invocation.h"
#include "bridge/PageChannel.h"
#include "bridge/ResourceTable.h"
#include "bridge/sets/EventSet.h"
#include "config/AppContext.h"
#include "config/BuildSettings.h"
#include "lib/ApplicationSets.h"
#include "support/ShellHarness.h"
#include "url/Url.h"

namespace trelmark::testing {
namespace {

using bridge::Invocation;
using bridge::Json;
using platform::SchemeResponse;
using platform::headless::HeadlessWebView;

const std::string kSite = TRELMARK_TEST_SITE_ORIGIN;
constexpr std::array<std::string_view, 4> kSpinCommands{"burst", "churn", "echo", "hold"};

struct Token final : bridge::Resource {
  std::string_view type_name() const override { return "Token"; }
  void close() override { ++closed; }
  static inline std::atomic<int> closed{0};
};

// Commands answered from the task pool, as asynchronous commands are:
//   echo  → its payload
//   churn → from the pool, hands the main thread an add, read and close of a resource in the caller's web-view
//           table; answers true when all three held
//   burst {channel, senders, each} → `senders` pool tasks each send `each` messages over copies of one channel,
//         every third one too large to evaluate directly; answers at once
//   hold {channel} → keeps the call and the channel unanswered in `held` until a test lets them go
class SpinSet final : public bridge::CommandSet {
 public:
  struct Held {
    std::shared_ptr<Invocation> call;
    std::optional<bridge::PageChannel> channel;
  };
  static inline std::vector<Held> held;

  std::string_view name() const override { return "spin"; }
  bool dispatch(Invocation& call) override {
    if (call.command() == "burst") return burst(call), true;
    if (call.command() == "hold") {
      auto channel = bridge::PageChannel::from_argument(call.app(), call.webview_label(), *call.arg<Json>("channel"));
      held.push_back({std::make_shared<Invocation>(std::move(call)), std::move(*channel)});
      return true;
    }
    if (call.command() != "echo" && call.command() != "churn") return false;
    auto shared = std::make_shared<Invocation>(std::move(call));
    shared->app().spawn([shared] {
      if (shared->command() == "echo") return shared->resolve(std::get<Json>(shared->request().body));
      // The tables belong to the main thread: pool work hands its table use over, as the command sets do.
      shared->app().post([shared] {
        bridge::ResourceTable* table = shared->app().webview_resources(shared->webview_label());
        if (!table) return shared->reject("no table");
        auto rid = table->add(std::make_shared<Token>());
        bool found = table->get<Token>(rid).has_value();
        bool closed = table->close(rid).has_value();
        shared->resolve(found && closed && !table->contains(rid));
      });
    });
    return true;
  }

 private:
  static void burst(Invocation& call) {
    auto channel = bridge::PageChannel::from_argument(call.app(), call.webview_label(), *call.arg<Json>("channel"));
    if (!channel) return call.reject(channel.error().text);
    int senders = *call.arg<int>("senders");
    int each = *call.arg<int>("each");
    for (int sender = 0; sender < senders; ++sender) {
      call.app().spawn([channel = *channel, sender, each] {
        for (int k = 0; k < each; ++k) {
          std::size_t size = k % 3 == 2 ? 9000 : 16;
          std::string text = "\"" + std::to_string(sender) + ":" + std::to_string(k) + std::string(size, '.') + "\"";
          channel.send(bridge::ResponseBody{bridge::ResponseBody::Kind::JsonText, std::move(text)});
        }
      });
    }
    call.resolve(nullptr);
  }
};

Result<config::AppContext> context_granting_spin() {
  auto context = assemble_context();
  if (!context) return context;
  auto site = url::Url::parse(config::build_settings().site_origin);
  bridge::PermissionCatalog catalog = bridge::builtin_catalog();
  catalog.emplace("spin", bridge::make_manifest(kSpinCommands, kSpinCommands));
  bridge::Capability capability = bridge::builtin_capability(site->hostname());
  capability.permissions.push_back("spin:default");
  auto table = bridge::resolve_capability(catalog, capability);
  if (!table) return std::unexpected(table.error());
  context->authority = std::make_shared<bridge::AccessAuthority>(std::move(catalog), std::move(*table));
  return context;
}

class BridgeThreads : public ShellTest {
 public:
  BridgeThreads() {
    options.build_context = context_granting_spin;
    options.builtin_sets = [] {
      CommandSets sets = builtin_sets();
      sets.push_back(std::make_shared<SpinSet>());
      return sets;
    };
    options.start_update_task = [this](const ApplicationHandle& handle) { app = handle; };
  }

  // Runs `start` once in the loop, then `done` on the loop until it holds (or a minute passes), then quits.
  void run_until(std::function<void(const ApplicationHandle&, HeadlessWebView&)> start,
                 std::function<bool(HeadlessWebView&)> done) {
    steps.push_back([this, start, done](HeadlessPlatform& platform, platform::EventSink&) {
      HeadlessWebView& webview = platform.window("main")->headless_webview();
      start(*app, webview);
      auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      auto poll = std::make_shared<std::function<void()>>();
      *poll = [this, &webview, done, deadline, weak = std::weak_ptr(poll)] {
        if (done(webview) || std::chrono::steady_clock::now() > deadline) return app->exit(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the workers post their answers meanwhile
        app->post([poll = weak.lock()] { (*poll)(); });
      };
      app->post([poll] { (*poll)(); });
    });
    ASSERT_EQ(run(), 0) << captured_stderr;
  }

  // A call on the ipc scheme from the site; `on_answer` runs with the answer on the main thread.
  void call(HeadlessWebView& webview, const std::string& cmd, const Json& args,
            std::function<void(SchemeResponse)> on_answer, platform::HttpHeaders extra = {}) {
    platform::HttpHeaders headers{{"Content-Type", "application/json"},
                                  {std::string(names::INVOKE_KEY_HEADER), app->invoke_key()},
                                  {"Origin", kSite},
                                  {std::string(names::CALLBACK_HEADER), "11"},
                                  {std::string(names::ERROR_HEADER), "22"}};
    headers.insert(headers.end(), extra.begin(), extra.end());
    webview.request(std::string(names::IPC_SCHEME), {"POST", "ipc://localhost/" + cmd, headers, args.dump()},
                    std::move(on_answer));
  }

  std::optional<ApplicationHandle> app;
};

std::string bridge_object() { return "window['" + std::string(names::BRIDGE_OBJECT) + "']"; }

TEST_F(BridgeThreads, AnswersFromThePoolReachTheirCallsOnBothTransports) {
  constexpr int kCalls = 64;
  std::map<int, std::vector<std::string>> scheme_answers;  // call number → answer bodies
  int churned = 0;
  std::vector<std::string> scripts;
  run_until(
      [&](const ApplicationHandle& handle, HeadlessWebView& webview) {
        for (int n = 0; n < kCalls; ++n) {
          call(webview, "plugin:spin|echo", Json{{"n", n}},
               [&, n](SchemeResponse answer) { scheme_answers[n].push_back(answer.body); });
          // The fallback transport: callback ids 1000 + n, error ids 5000 + n.
          webview.post_message(Json{{"cmd", "plugin:spin|echo"},
                                    {"callback", 1000 + n},
                                    {"error", 5000 + n},
                                    {"payload", {{"n", n}}},
                                    {std::string(names::INVOKE_KEY_MEMBER), handle.invoke_key()}}
                                   .dump());
          call(webview, "plugin:spin|churn", Json::object(), [&](SchemeResponse answer) {
            EXPECT_EQ(answer.body, "true");
            ++churned;
          });
        }
      },
      [&](HeadlessWebView& webview) {
        scripts = webview.evaluated();
        return scheme_answers.size() == kCalls && churned == kCalls && scripts.size() >= kCalls;
      });
  for (int n = 0; n < kCalls; ++n) {
    EXPECT_THAT(scheme_answers[n], ::testing::ElementsAre(Json{{"n", n}}.dump())) << n;
  }
  EXPECT_EQ(churned, kCalls);
  ASSERT_EQ(scripts.size(), std::size_t{kCalls});
  std::set<std::string> expected, seen(scripts.begin(), scripts.end());
  for (int n = 0; n < kCalls; ++n) {
    expected.insert(bridge_object() + ".runCallback(" + std::to_string(1000 + n) + ", " + Json{{"n", n}}.dump() + ")");
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(BridgeThreads, ChannelCopiesOnSeveralThreadsDeliverEveryMessageOnceAndOneEnd) {
  constexpr int kSenders = 4, kEach = 30, kMessages = kSenders * kEach;
  bool answered = false;
  std::vector<std::string> scripts;
  std::vector<std::string> fetched;  // the bodies of the queued messages, fetched as the page would
  const std::string end_marker = bridge_object() + ".runCallback(77, { end: true, index: " +
                                 std::to_string(kMessages) + " })";
  run_until(
      [&](const ApplicationHandle&, HeadlessWebView& webview) {
        call(webview, "plugin:spin|burst", Json{{"channel", "__CHANNEL__:77"}, {"senders", kSenders}, {"each", kEach}},
             [&](SchemeResponse answer) {
               EXPECT_EQ(answer.body, "null");
               answered = true;
             });
      },
      [&](HeadlessWebView& webview) {
        scripts = webview.evaluated();
        // Messages carry their index and the page puts them in order, so the end marker need not come last: a
        // sender's message posted from the pool may still be queued when the last copy goes on the main thread.
        if (!answered || std::ranges::count(scripts, end_marker) == 0 || scripts.size() < kMessages + 1) return false;
        const std::string header = std::string(names::CHANNEL_ID_HEADER) + "': '";
        for (const auto& script : scripts) {
          auto at = script.find(header);
          if (at == std::string::npos) continue;
          at += header.size();
          std::string data_id = script.substr(at, script.find('\'', at) - at);
          call(webview, "plugin:" + std::string(names::CHANNEL_SET) + "|fetch", nullptr,
               [&](SchemeResponse answer) { fetched.push_back(answer.body); },
               {{std::string(names::CHANNEL_ID_HEADER), data_id}});
        }
        return true;
      });
  ASSERT_EQ(scripts.size(), std::size_t{kMessages + 1});
  EXPECT_EQ(std::ranges::count(scripts, end_marker), 1);
  // Every index once; every (sender, message) once, either evaluated directly or through the queue.
  std::multiset<int> indexes;
  std::multiset<std::string> messages;
  for (const std::string& script : scripts) {
    if (script == end_marker) continue;
    auto at = script.rfind("index: ");
    ASSERT_NE(at, std::string::npos) << script;
    indexes.insert(std::stoi(script.substr(at + 7)));
    auto quote = script.find("{ message: \"");
    if (quote != std::string::npos) messages.insert(script.substr(quote + 12, script.find('.', quote) - quote - 12));
  }
  for (const auto& body : fetched) messages.insert(body.substr(1, body.find('.') - 1));
  std::multiset<int> all_indexes;
  std::multiset<std::string> all_messages;
  for (int k = 0; k < kMessages; ++k) all_indexes.insert(k);
  for (int sender = 0; sender < kSenders; ++sender) {
    for (int k = 0; k < kEach; ++k) all_messages.insert(std::to_string(sender) + ":" + std::to_string(k));
  }
  EXPECT_EQ(indexes, all_indexes);
  EXPECT_EQ(messages, all_messages);
}

// The process running the page ends while a call and a channel of it are still open: its answers and messages,
// sent from the pool afterwards, never reach the page loaded in its place; its objects are closed, its listeners
// forgotten, and the web view loads again. The next page's calls are answered as usual.
TEST_F(BridgeThreads, NothingOfAPageGoneWithItsProcessReachesTheNextPage) {
  SpinSet::held.clear();
  Token::closed = 0;
  std::vector<std::string> before, after;
  bool next_answered = false;
  auto late_sent = std::make_shared<std::atomic<bool>>(false);  // shared: the task may outlive a failed test
  int settled = 0;  // polls since the late sends were over: the first lets what they posted run
  run_until(
      [&](const ApplicationHandle& handle, HeadlessWebView& webview) {
        auto message = [&](std::string cmd, int callback, Json payload) {
          webview.post_message(Json{{"cmd", cmd}, {"callback", callback}, {"error", callback + 1},
                                    {"payload", payload},
                                    {std::string(names::INVOKE_KEY_MEMBER), handle.invoke_key()}}
                                   .dump());
        };
        message("plugin:spin|hold", 10, {{"channel", "__CHANNEL__:30"}});
        message("plugin:event|listen", 40, {{"event", "ping"}, {"target", {{"kind", "Any"}}}, {"handler", 41}});
        handle.webview_resources("main")->add(std::make_shared<Token>());
        ASSERT_EQ(SpinSet::held.size(), 1u);
        before = webview.evaluated();  // the listener's registration and its answer

        webview.end_page_process();
        EXPECT_EQ(Token::closed, 1);
        EXPECT_EQ(handle.webview_resources("main")->size(), 0u);
        // From the pool, as a long command would: a message, the answer, then the channel's end.
        auto held = std::move(SpinSet::held.front());
        SpinSet::held.clear();
        handle.spawn([held = std::move(held), late_sent]() mutable {
          held.channel->send(bridge::ResponseBody::json("late"));
          held.call->resolve("late");
          held.channel.reset();
          held.call.reset();
          *late_sent = true;
        });
        ASSERT_TRUE(bridge::emit_event(handle, "ping", "late", bridge::to_everyone()));
        message("plugin:spin|echo", 50, {{"n", "next"}});
      },
      [&](HeadlessWebView& webview) {
        after = webview.evaluated();
        next_answered = std::ranges::any_of(after, [](const std::string& s) { return s.find("(50,") != s.npos; });
        if (*late_sent) ++settled;
        return next_answered && settled >= 2;
      });
  EXPECT_TRUE(next_answered);
  ASSERT_GE(after.size(), before.size());
  std::vector<std::string> since_gone(after.begin() + static_cast<long>(before.size()), after.end());
  EXPECT_THAT(since_gone, ::testing::ElementsAre(bridge_object() + ".runCallback(50, {\"n\":\"next\"})"));
  EXPECT_TRUE(saw("webview main reload"));
}

// The channel-data queue itself, filled and emptied by many threads at once (no application around it).
TEST(BridgeThreadsDirect, TheChannelQueueHoldsUnderConcurrentUse) {
  constexpr int kThreads = 8, kRounds = 500;
  bridge::ChannelDataQueue queue;
  std::array<int, kThreads> failures{};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < kRounds; ++k) {
          std::string body = std::to_string(t) + ":" + std::to_string(k);
          auto id = queue.put(bridge::ResponseBody::raw(body));
          auto taken = queue.take(id);
          if (!taken || taken->data != body || queue.take(id)) ++failures[t];
        }
      });
    }
  }
  EXPECT_EQ(failures, (std::array<int, kThreads>{}));
}

}  // namespace
}  // namespace trelmark::testing
