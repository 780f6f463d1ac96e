// The page bridge inside a headless application: the call gate's order and texts, argument decoding, resources,
// page channels and their data queue, the fallback transport, wrong invoke keys and the asset scheme.
#include <gmock/gmock.h>

#include <functional>
#include <thread>

#include "PageNames.h"
#include "bridge/Invocation.h"
#include "bridge/IpcProtocol.h"
#include "bridge/PageChannel.h"
#include "bridge/PageScripts.h"
#include "bridge/ResourceTable.h"
#include "config/AppContext.h"
#include "lib/WindowLifecycle.h"
#include "support/ShellHarness.h"

namespace trelmark::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using bridge::Json;
using platform::SchemeRequest;
using platform::SchemeResponse;
using platform::headless::HeadlessWebView;

// Plays the page's part against the bridge of an application on the headless platform. Most tests
// hand a body to with_webview(), which runs it as a step of the running application and then
// quits. The body sends calls either through call(), which returns the response of the ipc scheme,
// or through post_message(), whose answers appear as scripts in webview.evaluated() or in a reply
// callback. Both routes are read right after sending, so the tests depend on commands that answer
// synchronously. The PageScripts tests need no application and check the templates directly.
const std::string kSite = TRELMARK_TEST_SITE_ORIGIN;

class Bridge : public ShellTest {
 public:
  // Runs the application with one step that gets the application and the main web view, then quits.
  void with_webview(std::function<void(const ApplicationHandle&, HeadlessWebView&)> body) {
    // The update task's start hook serves here to get hold of the application handle. It has to
    // run before the step below, which dereferences app.
    options.start_update_task = [this](const ApplicationHandle& handle) { app = handle; };
    steps.push_back([this, body](HeadlessPlatform& platform, platform::EventSink&) {
      body(*app, platform.window("main")->headless_webview());
      // A failed ASSERT in the body returns from the body alone, so the application is still told
      // to quit and the run does not hang.
      app->exit(0);
    });
    ASSERT_EQ(run(), 0);
  }

  // A call on the ipc scheme from `origin`, answered synchronously by the commands used here.
  SchemeResponse call(const ApplicationHandle& handle, HeadlessWebView& webview, const std::string& cmd,
                      const std::string& body, const std::string& origin = kSite,
                      std::optional<std::string> key = std::nullopt, platform::HttpHeaders extra = {}) {
    platform::HttpHeaders headers{{"Content-Type", "application/json"},
                                  {std::string(names::INVOKE_KEY_HEADER), key.value_or(handle.invoke_key())},
                                  {"Origin", origin},
                                  {std::string(names::CALLBACK_HEADER), "11"},
                                  {std::string(names::ERROR_HEADER), "22"}};
    // An extra header replaces the default of the same name instead of being sent beside it:
    // passing Content-Type application/octet-stream removes application/json first. Names are
    // compared exactly, including case.
    for (const auto& header : extra) {
      std::erase_if(headers, [&](const auto& h) { return h.name == header.name; });
      headers.push_back(header);
    }
    // The callback writes to this local, so a command that answers after call() has returned must
    // not be tested through this helper.
    std::optional<SchemeResponse> answer;
    webview.request(std::string(names::IPC_SCHEME), SchemeRequest{"POST", "ipc://localhost/" + cmd, headers, body},
                    [&](SchemeResponse response) { answer = std::move(response); });
    // Status -1 marks a request that got no answer, which keeps a dropped call apart from a
    // refused one, since refusals come with status 200.
    if (!answer) return SchemeResponse{-1, "", {}, "<no answer>"};
    return *answer;
  }

  // Empty until the application has started; with_webview() fills it.
  std::optional<ApplicationHandle> app;
};

std::string status_of(const SchemeResponse& response) {
  for (const auto& h : response.headers) {
    if (h.name == names::RESPONSE_STATUS_HEADER) return h.value;
  }
  return "<none>";
}

// Each case pins which check speaks first. plugin:nosuch|x gives the access error rather than "not
// found", so the set is not looked up before access is decided. The two foreign origins ask for
// plugin:resources|close, which the site may call, so the origin alone causes the refusal; one of
// those hosts merely ends in trelmark.localhost.
TEST_F(Bridge, TheCallGateRefusesInItsOrder) {
  with_webview([this](const ApplicationHandle& handle, HeadlessWebView& webview) {
    const std::string local = "trelmark://localhost";
    struct Case {
      std::string cmd, origin, error;
    } cases[] = {
        // Remote pages: the access check comes first, so an unknown set is "not allowed".
        {"plugin:nosuch|x", kSite, "Command plugin:nosuch|x not allowed by ACL"},
        {"plugin:autostart|enable", kSite, "Command plugin:autostart|enable not allowed by ACL"},
        {"plugin:process|restart", kSite, "Command plugin:process|restart not allowed by ACL"},
        {"plugin:updater|check", kSite, "Command plugin:updater|check not allowed by ACL"},
        {"plugin:shell|execute", kSite, "Command plugin:shell|execute not allowed by ACL"},
        {"plugin:window|create", kSite, "Command plugin:window|create not allowed by ACL"},
        {"plugin:Resources|close", kSite, "Command plugin:Resources|close not allowed by ACL"},
        {"plugin:resources|Close", kSite, "Command plugin:resources|Close not allowed by ACL"},
        {"appcommand", kSite, "Command appcommand not allowed by ACL"},
        {"plugin:resources|close", "http://trelmark.localhost:47443",
         "Command plugin:resources|close not allowed by ACL"},
        {"plugin:resources|close", "https://eviltrelmark.localhost",
         "Command plugin:resources|close not allowed by ACL"},
        // Granted, but the set has no such command on this platform.
        {"plugin:app|register_listener", kSite, "Command register_listener not found"},
        {"plugin:window|activity_name", kSite, "Command activity_name not found"},
        // Local pages: an application command goes to the (empty) application handler.
        {"appcommand", local, "Command appcommand not found"},
        {"plugin:nosuch|x", local, "Command plugin:nosuch|x not allowed by ACL"},
    };
    for (const auto& c : cases) {
      auto answer = call(handle, webview, c.cmd, "{}", c.origin);
      EXPECT_EQ(answer.status, 200) << c.cmd;
      EXPECT_EQ(status_of(answer), "error") << c.cmd;
      // The body is the error as a JSON string. Plain quotes around it suffice because none of
      // these texts contains a character that JSON escapes.
      EXPECT_EQ(answer.body, "\"" + c.error + "\"") << c.cmd << " from " << c.origin;
    }
  });
}

TEST_F(Bridge, AnyPathQueryAndFragmentOfTheSiteIsGranted) {
  with_webview([this](const ApplicationHandle& handle, HeadlessWebView& webview) {
    // No resource 1 exists, so the complaint about the id comes from the command itself and proves
    // that the call passed the access check.
    auto answer = call(handle, webview, "plugin:resources|close", R"({"rid":1})", kSite + "/any/path?q=1#f");
    EXPECT_EQ(answer.body, "\"The resource id 1 is invalid.\"");
  });
}

TEST_F(Bridge, ArgumentsAreDecodedWithTheirMessages) {
  with_webview([this](const ApplicationHandle& handle, HeadlessWebView& webview) {
    // An empty content_type keeps the JSON default of call(). The second case sends the same {} as
    // the first but labels it as bytes, so the failure is about the kind of payload and not about
    // a missing key. 4294967296 is 2^32, one more than a 32-bit unsigned integer can hold.
    struct Case {
      std::string body;
      std::optional<std::string> content_type;
      std::string answer;
    } cases[] = {
        {"{}", std::nullopt, "\"command close missing required key rid\""},
        {"{}", "application/octet-stream", "\"command close expected a value for key rid but the IPC call used a "
                                           "bytes payload\""},
        {R"({"rid":"5"})", std::nullopt,
         "\"invalid args `rid` for command `close`: invalid type: string \\\"5\\\", expected a 32-bit unsigned "
         "integer\""},
        {R"({"rid":-1})", std::nullopt,
         "\"invalid args `rid` for command `close`: invalid value: integer `-1`, expected a 32-bit unsigned "
         "integer\""},
        {R"({"rid":4294967296})", std::nullopt,
         "\"invalid args `rid` for command `close`: invalid value: integer `4294967296`, expected a 32-bit unsigned "
         "integer\""},
    };
    for (const auto& c : cases) {
      // %3A and %7C are the encoded ":" and "|", so this names plugin:resources|close. Other tests
      // send the name unencoded, and both forms have to reach the same command.
      auto answer = call(handle, webview, "plugin%3Aresources%7Cclose", c.body, kSite, std::nullopt,
                         c.content_type ? platform::HttpHeaders{{"Content-Type", *c.content_type}}
                                        : platform::HttpHeaders{});
      EXPECT_EQ(answer.body, c.answer) << c.body;
    }
  });
}

TEST_F(Bridge, ClosingAResourceTwiceFailsTheSecondTime) {
  with_webview([this](const ApplicationHandle& handle, HeadlessWebView& webview) {
    // Counts its closings, so the test can tell a second call that failed from one that closed the
    // resource again.
    struct Probe final : bridge::Resource {
      std::string_view type_name() const override { return "Probe"; }
      void close() override { ++closed; }
      int closed = 0;
    };
    // The test holds its own shared pointers, so the counters stay readable whatever the tables do
    // with theirs.
    auto in_webview = std::make_shared<Probe>();
    auto in_app = std::make_shared<Probe>();
    auto webview_rid = handle.webview_resources("main")->add(in_webview);
    auto app_rid = handle.resources().add(in_app);
    // One command closes resources of both tables. The web view's resource goes first, while the
    // application's is still open: if the two had the same id, the second close would hit the
    // other resource instead of failing.
    for (auto [rid, probe] : {std::pair{webview_rid, in_webview}, std::pair{app_rid, in_app}}) {
      std::string body = R"({"rid":)" + std::to_string(rid) + "}";
      auto first = call(handle, webview, "plugin:resources|close", body);
      EXPECT_EQ(status_of(first), "ok");
      EXPECT_EQ(first.body, "null");
      EXPECT_EQ(probe->closed, 1);
      auto second = call(handle, webview, "plugin:resources|close", body);
      EXPECT_EQ(second.body, "\"The resource id " + std::to_string(rid) + " is invalid.\"");
      // Still 1: the failed call did not touch the resource.
      EXPECT_EQ(probe->closed, 1);
    }
  });
}

TEST_F(Bridge, AWrongInvokeKeyIsDroppedWithOneLineOnStandardError) {
  with_webview([this](const ApplicationHandle& handle, HeadlessWebView& webview) {
    // A call with a wrong key gets no response at all, not even an error, hence the -1 of call().
    auto answer = call(handle, webview, "plugin:resources|close", R"({"rid":1})", kSite, std::string(20, 'x'));
    EXPECT_EQ(answer.status, -1);
    std::string message = R"({"cmd":"plugin:resources|close","callback":1,"error":2,"payload":{"rid":1},")" +
                          std::string(names::INVOKE_KEY_MEMBER) + R"(":"wrong"})";
    // The same check on the other transport, where the key is a member of the message instead of a
    // header.
    webview.post_message(message);
    // The command name is the page's text: a line break in it must not start a line of its own.
    webview.post_message(R"({"cmd":"plugin:a\nforged: b\u001b[2K","callback":1,"error":2,"payload":{},")" +
                         std::string(names::INVOKE_KEY_MEMBER) + R"(":"wrong"})");
    // The dropped messages name callbacks, yet nothing may be evaluated in the page for them.
    EXPECT_TRUE(webview.evaluated().empty());
  });
  // Read after the run has ended. Three calls were dropped, one on the ipc scheme and two posted;
  // a raw line break from the second posted name would make the count 4.
  auto lines = std::count(captured_stderr.begin(), captured_stderr.end(), '\n');
  EXPECT_EQ(lines, 3);  // one for each call
  EXPECT_THAT(captured_stderr, HasSubstr("wrong invoke key"));
  EXPECT_THAT(captured_stderr, HasSubstr("dropped a page call to plugin:a\\nforged: b\\x1b[2K that carried"));
}

TEST_F(Bridge, TheFallbackTransportChecksTheDocumentThatPostedNotTheViewsUrl) {
  with_webview([](const ApplicationHandle& handle, HeadlessWebView& webview) {
    // Without this precondition the refusals below could come from the view's own URL, and the
    // test would prove nothing.
    ASSERT_TRUE(webview.url().starts_with(kSite)) << webview.url();
    std::string key = std::string(names::INVOKE_KEY_MEMBER);
    // The error id is the callback id plus one. The calls use 1, 3, 5 and 7, so no two share an
    // id, and an evaluated script shows which message it answers.
    auto message = [&](int callback) {
      return R"({"cmd":"plugin:resources|close","callback":)" + std::to_string(callback) + R"(,"error":)" +
             std::to_string(callback + 1) + R"(,"payload":{"rid":9},")" + key + R"(":")" + handle.invoke_key() +
             R"("})";
    };
    // The view already shows the site's URL, as while a navigation to it starts; the posting document is
    // another page that still runs.
    webview.post_message(message(1), "https://other.localhost:47443/page.html");
    webview.post_message(message(3), "http://trelmark.localhost:47443/");
    webview.post_message(message(5), kSite + "/any/page");
    webview.post_message(message(7), "not a url");
    std::string bridge_object = "window['" + std::string(names::BRIDGE_OBJECT) + "']";
    // Four messages leave three scripts. The first two are refused because of their document, the
    // third passes and fails in the command on the unknown id 9, and the one whose document is not
    // a URL gets no answer.
    EXPECT_THAT(webview.evaluated(),
                ElementsAre(bridge_object + ".runCallback(2, \"Command plugin:resources|close not allowed by ACL\")",
                            bridge_object + ".runCallback(4, \"Command plugin:resources|close not allowed by ACL\")",
                            bridge_object + ".runCallback(6, \"The resource id 9 is invalid.\")"));
  });
}

TEST_F(Bridge, ABodyThatFailedToReadIsAnErrorNotAShorterPayload) {
  with_webview([this](const ApplicationHandle& handle, HeadlessWebView& webview) {
    platform::HttpHeaders headers{{"Content-Type", "application/json"},
                                  {std::string(names::INVOKE_KEY_HEADER), handle.invoke_key()},
                                  {"Origin", kSite},
                                  {std::string(names::CALLBACK_HEADER), "11"},
                                  {std::string(names::ERROR_HEADER), "22"}};
    // Built by hand because call() offers no way to set body_error. The body itself is valid, so
    // the read error alone has to stop the request.
    SchemeRequest request{"POST", "ipc://localhost/plugin%3Aresources%7Cclose", headers, R"({"rid":1})"};
    request.body_error = "Connection reset";
    std::optional<SchemeResponse> answer;
    webview.request(std::string(names::IPC_SCHEME), request, [&](SchemeResponse response) { answer = response; });
    ASSERT_TRUE(answer);
    // A transport failure is a plain text with status 500, unlike a command's error, which is a
    // JSON string with status 200.
    EXPECT_EQ(answer->status, 500);
    EXPECT_EQ(answer->body, "failed to read the request body: Connection reset");
    // The same request read whole reaches the command.
    request.body_error.reset();
    webview.request(std::string(names::IPC_SCHEME), request, [&](SchemeResponse response) { answer = response; });
    EXPECT_EQ(answer->body, "\"The resource id 1 is invalid.\"");
  });
}

TEST_F(Bridge, ResultsThatAreNotUtf8AreWrittenWithReplacementCharacters) {
  // The byte E9 opens a three-byte sequence, but a slash follows, so E9 alone is replaced and the
  // slash stays. FF and FE can never occur in UTF-8, and each becomes its own U+FFFD, the bytes EF
  // BF BD. The valid C3 A9 is left alone. The keys come out sorted, so "ok" precedes "path".
  auto body = bridge::ResponseBody::json(Json{{"path", "/home/caf\xe9/\xff\xfe.txt"}, {"ok", "caf\xc3\xa9"}});
  EXPECT_EQ(body.data, "{\"ok\":\"caf\xc3\xa9\",\"path\":\"/home/caf\xef\xbf\xbd/\xef\xbf\xbd\xef\xbf\xbd.txt\"}");
}

TEST_F(Bridge, AnInvocationDroppedWithoutAnAnswerAnswersWithAnError) {
  with_webview([](const ApplicationHandle& handle, HeadlessWebView&) {
    // Collects the answers of all the invocations below in order, so an extra answer shows up as
    // well as a missing one.
    std::vector<bridge::InvokeResponse> answers;
    auto responder = [&answers](bridge::InvokeResponse response) { answers.push_back(std::move(response)); };
    auto make = [&](std::string command) {
      return bridge::Invocation(handle, bridge::InvokeRequest{}, "main", std::move(command), responder);
    };
    { auto forgotten = make("forgets"); }
    {
      auto answered = make("answers");
      // Answered here, so the destructor at the end of the block must add nothing.
      answered.resolve(nullptr);
    }
    {
      // Moved into a task that is dropped without running: still one answer, from the last owner.
      auto moved = make("moved");
      // The capture takes over the call, and clearing the task destroys it. The moved-from
      // variable is destroyed later, at the end of the block, and must stay silent.
      std::move_only_function<void()> task = [call = std::move(moved)] {};
      task = nullptr;
    }
    {
      auto first = make("replaced");
      // Assigning over an unanswered call ends it, so its error is recorded here, before the
      // replacement is rejected.
      first = make("replacement");
      first.reject("done");
    }
    // One answer each from the first three blocks and two from the last, for the overwritten call
    // and its replacement.
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0].error, "command forgets ended without an answer");
    EXPECT_TRUE(answers[1].ok);
    EXPECT_EQ(answers[2].error, "command moved ended without an answer");
    EXPECT_EQ(answers[3].error, "command replaced ended without an answer");
    EXPECT_EQ(answers[4].error, "done");
  });
}

TEST_F(Bridge, TheFallbackTransportAnswersThroughCallbacks) {
  with_webview([](const ApplicationHandle& handle, HeadlessWebView& webview) {
    std::string key = std::string(names::INVOKE_KEY_MEMBER);
    std::string bridge_object = "window['" + std::string(names::BRIDGE_OBJECT) + "']";
    webview.post_message(R"({"cmd":"plugin:resources|close","callback":5,"error":6,"payload":{"rid":9},")" + key +
                         R"(":")" + handle.invoke_key() + R"("})");
    // Text that cannot be parsed yields no callback id to answer through, so the failure goes to
    // the page's console.
    webview.post_message("{broken");
    auto scripts = webview.evaluated();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], bridge_object + ".runCallback(6, \"The resource id 9 is invalid.\")");
    // Just the start is compared, since the rest is the JSON parser's own wording.
    EXPECT_TRUE(scripts[1].starts_with("console.error(\"JSON error: ")) << scripts[1];
  });
}

// Where the engine offers a reply, the answer goes back through it, with the callback id and value that the
// evaluated answer carries; the reply is always answered, with nothing for messages that get no answer.
TEST_F(Bridge, TheFallbackTransportAnswersThroughTheMessagesReply) {
  with_webview([](const ApplicationHandle& handle, HeadlessWebView& webview) {
    // The payload is inserted as JSON text, not as a string. Callback 5 takes a result and 6 an
    // error, so the first number of a reply tells how the call ended.
    auto message = [&](const std::string& cmd, const std::string& payload, const std::string& key) {
      return R"({"cmd":")" + cmd + R"(","callback":5,"error":6,"payload":)" + payload + R"(,")" +
             std::string(names::INVOKE_KEY_MEMBER) + R"(":")" + key + R"("})";
    };
    const std::string bridge_object = "window['" + std::string(names::BRIDGE_OBJECT) + "']";
    struct Case {
      std::string message, document;
      std::optional<std::string> reply;  // none: answered with nothing
      std::string evaluated;             // what the same message without a reply leaves evaluated
    } cases[] = {
        {message("plugin:path|join", R"({"paths":["a","b"]})", handle.invoke_key()), kSite, R"([5,"a/b"])",
         bridge_object + R"(.runCallback(5, "a/b"))"},
        {message("plugin:resources|close", R"({"rid":9})", handle.invoke_key()), kSite,
         R"([6,"The resource id 9 is invalid."])",
         bridge_object + R"(.runCallback(6, "The resource id 9 is invalid."))"},
        {message("plugin:resources|close", R"({"rid":9})", handle.invoke_key()), "https://other.localhost:47443/",
         R"([6,"Command plugin:resources|close not allowed by ACL"])",
         bridge_object + R"(.runCallback(6, "Command plugin:resources|close not allowed by ACL"))"},
        {message("plugin:path|join", "{}", "wrong"), kSite, std::nullopt, ""},
        {message("plugin:path|join", "{}", handle.invoke_key()), "not a url", std::nullopt, ""},
        {"{broken", kSite, std::nullopt, R"(console.error("JSON error: )"},
    };
    for (const auto& c : cases) {
      // A list rather than a single value: it has to end up with exactly one element, so both a
      // reply that never comes and a second one fail the test. An answer with nothing is an
      // element too.
      std::vector<std::optional<std::string>> replies;
      // The scripts of all cases pile up in one list, so each case compares sizes before and
      // after. The first case goes 0, 0, 1: nothing evaluated with a reply, one script without.
      // The last goes 3, 4, 5, because its console message is evaluated both times.
      auto evaluated_before = webview.evaluated().size();
      webview.post_message(c.message, c.document, [&](std::optional<std::string> reply) { replies.push_back(reply); });
      EXPECT_THAT(replies, ElementsAre(c.reply)) << c.message;
      auto with_reply = webview.evaluated();
      // A failure to read the message still goes to the page console by evaluation.
      bool console = c.evaluated.starts_with("console.error");
      ASSERT_EQ(with_reply.size(), evaluated_before + (console ? 1 : 0)) << c.message;
      if (console) {
        EXPECT_TRUE(with_reply.back().starts_with(c.evaluated)) << with_reply.back();
      }

      // The same message again without a reply callback, which makes the transport fall back to
      // evaluating the answer.
      webview.post_message(c.message, c.document);
      auto without_reply = webview.evaluated();
      ASSERT_EQ(without_reply.size(), with_reply.size() + (c.evaluated.empty() ? 0 : 1)) << c.message;
      if (!c.evaluated.empty()) {
        EXPECT_TRUE(without_reply.back().starts_with(c.evaluated)) << without_reply.back();
      }
    }
  });
}

TEST_F(Bridge, ChannelMessagesUnderTheLimitsAreEvaluatedAndLargerOnesQueued) {
  with_webview([this](const ApplicationHandle& handle, HeadlessWebView& webview) {
    std::string bridge_object = "window['" + std::string(names::BRIDGE_OBJECT) + "']";
    // The two quotes count towards the size: 8191 gives 8189 letters between them.
    auto json_of_size = [](std::size_t size) { return "\"" + std::string(size - 2, 'j') + "\""; };
    {
      // The inner block ends the channel, and its destruction sends the end marker. Four messages
      // therefore leave five scripts.
      bridge::PageChannel channel(handle, "main", 77);
      // Each pair sits on both sides of a limit: JSON text is evaluated directly up to 8191 bytes
      // and queued from 8192, raw bytes up to 1023 and from 1024.
      channel.send(bridge::ResponseBody{bridge::ResponseBody::Kind::JsonText, json_of_size(8191)});
      channel.send(bridge::ResponseBody{bridge::ResponseBody::Kind::JsonText, json_of_size(8192)});
      channel.send(bridge::ResponseBody::raw(std::string(1023, '\x01')));
      channel.send(bridge::ResponseBody::raw(std::string(1024, '\x02')));
    }
    auto scripts = webview.evaluated();
    ASSERT_EQ(scripts.size(), 5u);
    EXPECT_EQ(scripts[0], bridge_object + ".runCallback(77, { message: " + json_of_size(8191) + ", index: 0 })");
    // For a queued body the page gets a script that fetches it and then runs the same callback.
    // The index is fixed when the message is sent, so a slow fetch does not lose the message's
    // place among the others.
    EXPECT_THAT(scripts[1], HasSubstr("invoke('plugin:" + std::string(names::CHANNEL_SET) + "|fetch', null"));
    EXPECT_THAT(scripts[1], HasSubstr("runCallback(77, { message: response, index: 1 })"));
    EXPECT_TRUE(scripts[2].starts_with(bridge_object + ".runCallback(77, { message: new Uint8Array([1,1,"));
    EXPECT_TRUE(scripts[2].ends_with("]).buffer, index: 2 })"));
    EXPECT_THAT(scripts[3], HasSubstr("index: 3 })"));
    EXPECT_EQ(scripts[4], bridge_object + ".runCallback(77, { end: true, index: 4 })");

    // The queued bodies are fetched once each, by their data id, with the channel-data-id header.
    auto id_in = [](const std::string& script) {
      // Finds the header name in the script and skips it together with the four characters of "':
      // '" that follow; the id then runs up to the next quote.
      auto at = script.find(std::string(names::CHANNEL_ID_HEADER) + "': '") + names::CHANNEL_ID_HEADER.size() + 4;
      return script.substr(at, script.find('\'', at) - at);
    };
    std::string fetch = "plugin:" + std::string(names::CHANNEL_SET) + "|fetch";
    auto first = call(handle, webview, fetch, "null", kSite, std::nullopt,
                      {{std::string(names::CHANNEL_ID_HEADER), id_in(scripts[1])}});
    EXPECT_EQ(first.body, json_of_size(8192));
    EXPECT_EQ(first.content_type, "application/json");
    auto raw = call(handle, webview, fetch, "null", kSite, std::nullopt,
                    {{std::string(names::CHANNEL_ID_HEADER), id_in(scripts[3])}});
    EXPECT_EQ(raw.body, std::string(1024, '\x02'));
    EXPECT_EQ(raw.content_type, "application/octet-stream");
    // Fetching takes the body out of the queue, so the same id is unknown the second time.
    auto again = call(handle, webview, fetch, "null", kSite, std::nullopt,
                      {{std::string(names::CHANNEL_ID_HEADER), id_in(scripts[1])}});
    EXPECT_EQ(again.body, "\"data not found\"");
    // An id that is empty, not a number, negative or 2^32 is treated as if the header were
    // missing, while a well-formed id without data gives "data not found".
    for (std::string bad : {"", "x", "-1", "4294967296"}) {
      auto missing = call(handle, webview, fetch, "null", kSite, std::nullopt,
                          {{std::string(names::CHANNEL_ID_HEADER), bad}});
      EXPECT_EQ(missing.body, "\"missing channel id header\"") << bad;
    }
    // The fetch is let through even for an origin the table grants nothing.
    auto foreign = call(handle, webview, fetch, "null", "https://evil.example", std::nullopt,
                        {{std::string(names::CHANNEL_ID_HEADER), "123456"}});
    // This is the command's own error, not the access error, so the call did get past the check.
    EXPECT_EQ(foreign.body, "\"data not found\"");
  });
}

using BridgeDeathTest = Bridge;

// Windows, web views, status items, the resource tables and the shell's windows belong to the main thread: in
// builds with the checks, a call from another thread stops the process, naming the call; posted there, it runs.
TEST_F(BridgeDeathTest, MainThreadOnlyCallsStopTheProcessWhenMadeFromAnotherThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "release builds compile the check out";
#else
  // In this style each death case starts the test program afresh and runs this test up to its
  // statement, instead of continuing in a bare fork of a process that may have several threads.
  // The application is therefore started again for every case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  capture_stderr = false;  // each death case captures it
  with_webview([](const ApplicationHandle& handle, HeadlessWebView& webview) {
    platform::Window* window = handle.window("main");
    platform::StatusItemOptions item;
    item.id = "off-main";
    struct Case {
      // The name that the check prints, which need not be the method called: window->hide() is
      // reported as step.
      std::string function;
      std::function<void()> call;
    } cases[] = {
        {"window", [&] { (void)handle.window("main"); }},
        {"show_main", [&] { show_main(handle); }},
        {"step", [&] { (void)window->hide(); }},
        {"evaluate_script", [&] { (void)webview.evaluate_script("1"); }},
        {"create_status_item", [&] { (void)handle.platform().create_status_item(item); }},
        {"add", [&] { (void)handle.resources().add(nullptr); }},
        {"size", [&] { (void)handle.resources().size(); }},
        {"webview_resources", [&] { (void)handle.webview_resources("main"); }},
    };
    for (const auto& c : cases) {
      // The thread is created inside the death statement, so the call runs in the child process.
      // If a check were missing, the thread would end normally, and the expectation would fail
      // because nothing died.
      EXPECT_DEATH(std::thread(c.call).join(), c.function + " must run on the main thread") << c.function;
    }
    // The same work handed to the main thread from elsewhere.
    std::thread([&] { EXPECT_TRUE(handle.run_or_post([handle] { show_main(handle); })); }).join();
  });
#endif
}

TEST_F(Bridge, AChannelArgumentMustNameAChannel) {
  with_webview([](const ApplicationHandle& handle, HeadlessWebView&) {
    // These are JSON texts, parsed below, so the last one is a number and not a string. The others
    // have an id that is no number, a wrong prefix, an empty id, and 2^32, one above the largest
    // id.
    for (std::string value : {"\"__CHANNEL__:x\"", "\"channel:1\"", "\"__CHANNEL__:\"", "\"__CHANNEL__:4294967296\"",
                              "7"}) {
      auto channel = bridge::PageChannel::from_argument(handle, "main", bridge::Json::parse(value));
      // It has to be an ASSERT, because reading error() of a result that holds a value is
      // undefined.
      ASSERT_FALSE(channel) << value;
      EXPECT_THAT(channel.error().text, HasSubstr("expected a string in the `__CHANNEL__:ID` format"));
    }
    // The largest 32-bit value is still a valid id.
    auto channel = bridge::PageChannel::from_argument(handle, "main", "__CHANNEL__:4294967295");
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->id(), 4294967295u);
    auto named = bridge::PageChannel::from_argument(handle, "main", "__CHANNEL__:x");
    EXPECT_EQ(named.error().text, "invalid channel value `__CHANNEL__:x`, expected a string in the `__CHANNEL__:ID` format");
  });
}

TEST_F(Bridge, TheAssetSchemeServesThePlaceholderForEveryPath) {
  with_webview([](const ApplicationHandle&, HeadlessWebView& webview) {
    // Neither the path, the query, an encoded dot segment nor another host changes the answer.
    for (std::string uri : {"trelmark://localhost", "trelmark://localhost/", "trelmark://localhost/index.html",
                            "trelmark://localhost/a/b/c.js?x=1#y", "trelmark://localhost/%2e%2e/x",
                            "trelmark://elsewhere/x"}) {
      std::optional<SchemeResponse> answer;
      webview.request(std::string(names::ASSET_SCHEME), SchemeRequest{"GET", uri, {}, {}},
                      [&](SchemeResponse response) { answer = std::move(response); });
      ASSERT_TRUE(answer) << uri;
      EXPECT_EQ(answer->status, 200) << uri;
      EXPECT_EQ(answer->content_type, "text/html") << uri;
      // The exact length of the placeholder page; editing that page means changing this number
      // too.
      EXPECT_EQ(answer->body.size(), 791u) << uri;
      // Starts as false, so a missing header fails the test just as a wrong value does.
      bool cors = false;
      for (const auto& h : answer->headers) {
        EXPECT_NE(h.name, "Content-Security-Policy");
        if (h.name == "Access-Control-Allow-Origin") cors = h.value == kSite;
      }
      EXPECT_TRUE(cors) << uri;
    }
  });
}

TEST_F(Bridge, TheWebViewGetsThePageScriptsInTheirOrder) {
  with_webview([](const ApplicationHandle& handle, HeadlessWebView& webview) {
    const auto& scripts = webview.options().init_scripts;
    // bootstrap, transport, metadata, core, six set scripts (shell, notification, path, event, window, webview),
    // six API bundles.
    ASSERT_EQ(scripts.size(), 16u);
    // By position: 0 to 3 are bootstrap, transport, metadata and core, 4 to 9 the set scripts, and
    // 10 to 15 the API bundles. The transport script carries this run's invoke key, which calls
    // from the page have to present.
    EXPECT_THAT(scripts[1], HasSubstr("const invokeKey = \"" + handle.invoke_key() + "\""));
    EXPECT_THAT(scripts[2], HasSubstr("label: \"main\""));
    EXPECT_THAT(scripts[3], HasSubstr("{\"pattern\":\"brownfield\"}"));
    EXPECT_THAT(scripts[3], HasSubstr("\"macos\""));
    // The set scripts, each wrapped in a function of its own.
    for (std::size_t i = 4; i < 10; ++i) EXPECT_TRUE(scripts[i].starts_with("(function () { ")) << i;
    EXPECT_THAT(scripts[4], HasSubstr("plugin:shell|open"));
    EXPECT_THAT(scripts[5], HasSubstr("plugin:notification|is_permission_granted"));
    // The template's token is replaced by the literal false, which leaves the odd-looking !false
    // in the finished script.
    EXPECT_THAT(scripts[5], HasSubstr("if (!false && permission === 'default')"));
    EXPECT_THAT(scripts[6], HasSubstr("delimiter"));
    EXPECT_THAT(scripts[9], HasSubstr("plugin:webview|print"));
    // A leftover token would mean that a template was handed to the web view without one of its
    // values.
    for (const auto& script : scripts) EXPECT_EQ(script.find("__TEMPLATE_"), std::string::npos);
    EXPECT_FALSE(webview.options().bridge_world_script.empty());
  });
}

// An unknown token stays in the text as written and is also added to the list, in order of
// appearance. The second case puts two tokens side by side: the four underscores in the middle
// split into the end of key and the start of kye, giving 1__TEMPLATE_kye__; and one reported
// token.
TEST(PageScripts, TemplatesFillKnownTokensAndReportTheOthers) {
  struct Case {
    std::string_view text;
    std::string rendered;
    std::vector<std::string> unknown;
  };
  const Case cases[] = {
      {"a __TEMPLATE_key__ b", "a 1 b", {}},
      {"__TEMPLATE_key____TEMPLATE_kye__;", "1__TEMPLATE_kye__;", {"__TEMPLATE_kye__"}},
      {"__TEMPLATE_one__ __TEMPLATE_two__", "__TEMPLATE_one__ __TEMPLATE_two__", {"__TEMPLATE_one__", "__TEMPLATE_two__"}},
      {"no tokens", "no tokens", {}},
  };
  for (const auto& c : cases) {
    // A fresh list for each case, so that the tokens reported for one do not show up in the next.
    std::vector<std::string> unknown;
    EXPECT_EQ(bridge::render_template(c.text, {{"key", "1"}}, &unknown), c.rendered) << c.text;
    EXPECT_EQ(unknown, c.unknown) << c.text;
  }
}

TEST(PageScripts, EveryTokenOfTheShippedScriptsIsFilled) {
  // Uses the build's own context, so a misspelt token in a script that ships fails here without
  // starting an application.
  auto context = config::build_context();
  ASSERT_TRUE(context);
  EXPECT_TRUE(bridge::check_page_scripts(*context));
}

}  // namespace
}  // namespace trelmark::testing
