// The page bridge in a real WebKit page under Xvfb: the application shows a page of the HTTPS test site, the page
// calls the bridge and reports what it saw to the site's server, and each test checks those reports.
#include <gmock/gmock.h>
#include <sodium.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "PageNames.h"
#include "SiteSuite.h"
#include "support/AppProcess.h"
#include "support/Files.h"

namespace trelmark::testing {
namespace {

using nlohmann::json;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The outcome of a page-side promise as the page's settle() reports it.
json resolved(json value) { return {{"state", "resolved"}, {"value", std::move(value)}}; }
json rejected(const std::string& reason) { return {{"state", "rejected"}, {"reason", reason}}; }
const json kPending = {{"state", "pending"}};

// The line that a call with a wrong invoke key leaves on standard error.
auto dropped_call(const std::string& command) { return AllOf(HasSubstr(command), HasSubstr("wrong invoke key")); }

class BridgeInWebKit : public SiteSuite {
 protected:
  // Starts the application on `page` of the test site.
  static void open(const std::string& page) { site().open(PROBE_APP, page); }
};

// The WebKit web processes below `root` in the process tree (a sandbox may stand between them).
std::vector<pid_t> web_processes_below(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = test_support::read_file(entry.path() / "stat");
    } catch (...) {
      continue;  // it ended meanwhile
    }
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so read from the last ')'.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    pid_t pid = std::stoi(name);
    names[pid] = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t parent;
    rest >> state >> parent;
    children[parent].push_back(pid);
  }
  std::vector<pid_t> found, pending{root};
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    for (pid_t child : children[pid]) {
      if (names[child].starts_with("WebKitWebProces")) found.push_back(child);
      pending.push_back(child);
    }
  }
  return found;
}

TEST_F(BridgeInWebKit, EveryPageLoadGetsTheGlobalApiTheBridgeObjectAndTheMainLabels) {
  open("/api.html");
  const json namespaces = {"app",  "autostart", "core",         "dpi",           "event",   "image",
                           "menu", "mocks",     "notification", "path",          "process", "shell",
                           "tray", "updater",   "webview",      "webviewWindow", "window"};
  const json members = {names::PATTERN_MEMBER,
                        "callbacks",
                        "convertFileSrc",
                        "invoke",
                        "ipc",
                        "metadata",
                        "plugins",
                        "postMessage",
                        "runCallback",
                        "transformCallback",
                        "unregisterCallback"};
  // The first load, a reload, and a navigation within the site.
  for (auto [name, page] :
       {std::pair{"load-1", "/api.html"}, {"load-2", "/api.html"}, {"load-3", "/api.html?navigated"}}) {
    SCOPED_TRACE(name);
    auto load = site().report(name);
    ASSERT_TRUE(load);
    EXPECT_EQ((*load)["page"], page);
    EXPECT_EQ((*load)["namespaces"], namespaces) << "the global API object's own property names, sorted";
    EXPECT_EQ((*load)["bridgeMembers"], members) << "the page bridge object's own property names, sorted";
    EXPECT_EQ((*load)["openBridgeMembers"], json::array({"plugins"}))
        << "members that are writable, enumerable or configurable";
    EXPECT_EQ((*load)["bridgeIsEnumerable"], false);
    EXPECT_EQ((*load)["metadata"], R"({"currentWindow":{"label":"main"},"currentWebview":{"label":"main"}})");
    EXPECT_EQ((*load)["pathPlugin"], json({{"sep", "/"}, {"delimiter", ":"}}));
  }
}

TEST_F(BridgeInWebKit, ConvertFileSrcEncodesThePathUnderTheProtocol) {
  open("/convert.html");
  auto converted = site().report("convert");
  ASSERT_TRUE(converted);
  EXPECT_EQ(*converted, json({{"asset", "asset://localhost/a%2Fb%20c"},
                              {"ipc", "ipc://localhost/a%2Fb%20c"},
                              {"apiAsset", "asset://localhost/a%2Fb%20c"},
                              {"apiIpc", "ipc://localhost/a%2Fb%20c"}}));
}

TEST_F(BridgeInWebKit, PrintReturnsAPromiseRejectedByTheAccessCheck) {
  open("/print.html");
  auto print = site().report("print");
  ASSERT_TRUE(print);
  EXPECT_EQ((*print)["isPromise"], true);
  EXPECT_EQ((*print)["state"], "rejected");
  EXPECT_EQ((*print)["reason"], "Command plugin:webview|print not allowed by ACL");
}

// Requests made by hand with the right key to "plugin:resources|close", whose argument rid is required.
TEST_F(BridgeInWebKit, TheContentTypeDecidesHowTheBodyIsRead) {
  open("/content-type.html");
  auto page = site().report("content-type");
  ASSERT_TRUE(page);
  ASSERT_EQ((*page)["keyCaptured"], true);
  auto answered = [](const std::string& error) {
    return json{{"status", 200},
                {"contentType", "application/json"},
                {"responseStatus", "error"},
                {"body", json(error).dump()}};
  };
  auto unreadable = [](const std::string& message) {
    return json{{"status", 500}, {"contentType", "text/plain"}, {"responseStatus", nullptr}, {"body", message}};
  };
  const std::string bytes_payload = "command close expected a value for key rid but the IPC call used a bytes payload";
  const std::vector<std::pair<std::string, json>> cases = {
      {"jsonEmptyBody", answered("command close missing required key rid")},
      {"noContentType", answered(bytes_payload)},
      {"textPlain", unreadable("content type text/plain is not implemented")},
      {"nonAsciiContentType", answered(bytes_payload)},
      {"nonAsciiCallbackId", unreadable(std::string(names::CALLBACK_HEADER) + " header value must be a string")},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ((*page)["results"][name], expected) << name;
  }
}

TEST_F(BridgeInWebKit, AfterAFailedRequestEveryCallGoesThroughTheMessageTransport) {
  open("/fallback.html");
  auto page = site().report("fallback");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["fetches"], json::array({"plugin:probe|generate"})) << "only the first call may try the ipc scheme";
  std::vector<std::string> commands;
  for (const json& message : (*page)["messages"]) {
    commands.push_back(message.value("cmd", ""));
    EXPECT_EQ(message, json({{"cmd", message.value("cmd", "")}, {"blocked", true}, {"keyed", true}}))
        << "each message carries customProtocolIpcBlocked true and the invoke key";
  }
  EXPECT_THAT(commands,
              ElementsAre("plugin:probe|generate", "plugin:resources|close", "plugin:probe|check", "plugin:probe|check",
                          "plugin:probe|generate", "plugin:probe|generate", "plugin:autostart|enable"));
  EXPECT_EQ((*page)["answers"], commands.size()) << "each answered through the message's reply";
  const json& results = (*page)["results"];
  EXPECT_EQ(results["generateText"], resolved(true)) << "a JSON string result";
  EXPECT_EQ(results["closeUnknown"], rejected("The resource id 7 is invalid.")) << "a command's error";
  EXPECT_EQ(results["checkText"], resolved({{"kind", "text"}, {"size", 192}, {"intact", true}}));
  EXPECT_EQ(results["checkBytes"], resolved({{"kind", "bytes"}, {"size", 300}, {"intact", true}}));
  EXPECT_EQ(results["generateBytes"], resolved({{"container", "Array"}, {"size", 3000}, {"intact", true}}))
      << "a raw result of over 10240 bytes of JSON, as an array of byte values";
  EXPECT_EQ(results["generateObject"], resolved(true)) << "an object result of over 10240 bytes of JSON";
  EXPECT_EQ(results["refused"], rejected("Command plugin:autostart|enable not allowed by ACL"));
}

// What the native side receives for each kind of argument, the same on both transports: maps as objects, bytes
// and views as arrays of byte values, objects with the serializer member as what it returns, at any depth and
// after toJSON, and plain data as it is, each getter read once; and a call answered either way leaves no callback
// registered.
TEST_F(BridgeInWebKit, ArgumentsArriveInTheSameFormOnBothTransports) {
  json deep = {{"map", {{"d", 1}}}};
  for (int i = 0; i < 12; ++i) deep = {{"a", deep}};
  json items = json::array();
  for (int i = 0; i < 40; ++i) items.push_back(i);
  const std::map<std::string, json> expected = {
      {"flat", {{"a", 1}, {"b", "x"}, {"c", true}, {"d", nullptr}}},
      {"nested", {{"list", {1, "two", nullptr, nullptr, json::array({json::array()})}}, {"o", {{"p", {{"q", 2}}}}}}},
      {"mapInside", {{"m", {{"k", 1}, {"l", {2}}}}}},
      {"bytesInside", {{"bytes", {1, 2}}, {"buffer", {3}}, {"wide", {0, 1}}}},
      {"serializableInside", {{"s", "ser"}, {"list", {7}}}},
      {"classInstance", {{"p", {{"point", 3}}}}},
      {"toJSONGivesMap", {{"t", {{"z", 3}}}}},
      {"date", {{"when", "1970-01-01T00:00:00.000Z"}}},
      {"mapInArray", {{"arr", {1, {{"x", 1}}}}}},
      {"deepMap", deep},
      {"nullPrototype", {{"n", 1}, {"inner", {{"s", "x"}}}}},
      {"getterReadOnce", {{"g", {{"read", 1}}}}},
      {"mapAfterManyItems", {{"items", items}, {"last", {{"m", 1}}}}},
  };
  for (const std::string transport : {"scheme", "message"}) {
    SCOPED_TRACE(transport);
    open("/encode.html?transport=" + transport);
    auto page = site().report("encode");
    ASSERT_TRUE(page);
    const bool message = transport == "message";
    EXPECT_EQ((*page)["fetches"], message ? 1 : expected.size() + 1);
    EXPECT_EQ((*page)["messages"], message ? expected.size() + 2 : 0);
    for (const auto& [name, value] : expected) EXPECT_EQ((*page)["results"][name], resolved(value)) << name;
    EXPECT_EQ((*page)["refused"], rejected("Command plugin:autostart|enable not allowed by ACL"));
    EXPECT_EQ((*page)["callbacksLeft"], 0) << "an answered call leaves neither of its callback ids registered";
  }
}

// The message transport answers through the message handler's reply, not by evaluating script in the page; the
// page sees the callbacks, values and order that evaluated answers gave it.
TEST_F(BridgeInWebKit, MessageTransportAnswersComeThroughTheRepliesInTheSameForm) {
  open("/reply.html");
  auto page = site().report("reply", 120s);
  ASSERT_TRUE(page);
  const json& results = (*page)["results"];
  EXPECT_EQ(results["echo"], resolved({{"list", {1, "two", nullptr}}, {"nested", {{"a", true}}}}));
  EXPECT_EQ(results["refused"], rejected("Command plugin:autostart|enable not allowed by ACL"));
  EXPECT_EQ(results["forgotten"], rejected("command forget ended without an answer"))
      << "a call let go unanswered on a pool thread";
  EXPECT_EQ(results["largeText"], resolved(true));
  EXPECT_EQ(results["largeBytes"], resolved({{"container", "Array"}, {"size", 1 << 20}, {"intact", true}}));
  json firsts = json::array();
  for (int i = 0; i < 20; ++i) firsts.push_back(i % 2 ? "answer" : "event");
  EXPECT_EQ((*page)["firsts"], firsts) << "an event emitted before the answer comes first, one emitted after it last";
  EXPECT_EQ((*page)["after"], resolved("after"));
  EXPECT_EQ((*page)["wrongKeyAnswered"], false);
  EXPECT_EQ((*page)["answers"], (*page)["messages"].get<int>() - 1)
      << "every message but the one with the wrong key was answered through its reply";
}

TEST_F(BridgeInWebKit, ChannelMessagesArriveInOrderAcrossTheDirectEvaluationLimits) {
  open("/channel.html");
  auto page = site().report("channel");
  ASSERT_TRUE(page);
  // JSON under 8192 bytes and raw bytes under 1024 are evaluated in the page; larger ones are fetched by it.
  json received = json::array();
  json fetched = json::array();
  int sent = 0;
  for (const json& message : (*page)["plan"]) {
    bool raw = message["kind"] == "raw";
    std::size_t size = message["size"];
    received.push_back(raw ? json{{"kind", "raw"}, {"container", "ArrayBuffer"}, {"size", size}, {"intact", true}}
                           : json{{"kind", "json"}, {"size", size}, {"intact", true}});
    if (size >= (raw ? 1024u : 8192u)) fetched.push_back(size);
    ++sent;
  }
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ((*page)["answer"], resolved(sent));
  EXPECT_EQ((*page)["received"], received) << "every message, in the order sent";
  EXPECT_EQ((*page)["fetchedSizes"], fetched) << "the bodies that the page fetched, by size";
  EXPECT_EQ((*page)["unregistered"], true) << "the end marker unregisters the channel's callback";
  EXPECT_EQ((*page)["fetchedAgain"], rejected("data not found"));
  EXPECT_EQ((*page)["fetchedWithoutHeader"], rejected("missing channel id header"));
}

// The application gets each request on the ipc scheme as a stream of its body, which holds the whole body: one
// kept per call grows the application by the body of every call for as long as the page calls.
TEST_F(BridgeInWebKit, RequestsOnTheIpcSchemeLetGoOfTheirBodies) {
  open("/streams.html");
  auto page = site().report("streams", 300s);
  ASSERT_TRUE(page);
  const int calls = (*page)["calls"];
  EXPECT_EQ((*page)["intact"], calls);
  EXPECT_EQ((*page)["fetches"], calls + 2) << "every call went to the ipc scheme";
  EXPECT_EQ((*page)["messages"], 0);
  ASSERT_EQ((*page)["before"]["state"], "resolved") << (*page)["before"];
  ASSERT_EQ((*page)["after"]["state"], "resolved") << (*page)["after"];
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine: resident size says nothing here";
#endif
  // 64 calls of a mebibyte each after the reading before; a kept body adds at least its mebibyte.
  const double grown_mib = ((*page)["after"]["value"].get<double>() - (*page)["before"]["value"].get<double>()) / 1024;
  EXPECT_LT(grown_mib, 32) << "the application grew by " << grown_mib << " MiB over 64 calls of 1 MiB";
}

TEST_F(BridgeInWebKit, ACallWithAWrongInvokeKeyIsNeverAnsweredAndLeavesOneLineOnStandardError) {
  open("/wrong-key.html");
  auto page = site().report("wrong-key");
  ASSERT_TRUE(page);
  EXPECT_EQ((*page)["messageAnswered"], false) << "the message to the message handler";
  EXPECT_EQ((*page)["request"], kPending) << "the request on the ipc scheme";
  EXPECT_EQ((*page)["rightKeyAfterwards"], rejected("The resource id 3 is invalid."));
  EXPECT_THAT(lines_of(site().app_stderr()),
              ElementsAre(dropped_call("plugin:path|join"), dropped_call("plugin:resources|close")))
      << "one line per dropped call";
}

TEST_F(BridgeInWebKit, AFrameFromAnotherOriginReachesNothing) {
  open("/frames.html");
  auto page = site().report("frames");
  ASSERT_TRUE(page);
  ASSERT_EQ((*page)["keyCaptured"], true);
  ASSERT_EQ((*page)["frame"]["state"], "resolved") << "the frame did not answer";
  const json& frame = (*page)["frame"]["value"];
  EXPECT_EQ(frame["world"],
            json({{"bridge", "undefined"}, {"api", "undefined"}, {"ipc", "undefined"}, {"handler", "undefined"}}))
      << "the frame's script world: page bridge object, global API object, window.ipc, the message handler";
  EXPECT_EQ(frame["parentDocument"], "SecurityError");
  EXPECT_EQ(frame["guessedKey"], kPending) << "a request without the invoke key gets no answer";
  EXPECT_EQ(frame["realKey"], resolved({{"status", 200},
                                        {"responseStatus", "error"},
                                        {"body", R"("Command plugin:resources|close not allowed by ACL")"}}))
      << "with the invoke key, the frame's origin is refused";
  EXPECT_EQ((*page)["topPageCallbacks"], json::array())
      << "the frame's message with the key and the top page's callback ids must not reach the native side";
  EXPECT_THAT(lines_of(site().app_stderr()), ElementsAre(dropped_call("plugin:resources|close")));
}

// The message transport's caller is the document that posted. A page of another origin starts a navigation to
// the site (served only after seconds) and keeps posting: the web view may name the site already, the calls
// still come from the foreign page, and each is refused.
TEST_F(BridgeInWebKit, AForeignPagePostingWhileTheSiteLoadsIsRefused) {
  site().open(PROBE_APP, "/race.html",
              {{"/slow-site-page.html", {.headers = {{"Content-Type", "text/html"}},
                                          .pieces = {"<!doctype html><title>slow</title>"},
                                          .head_delay = 10}}});
  auto page = site().report("race", 30s);
  ASSERT_TRUE(page);
  const json refused = rejected("Command plugin:resources|close not allowed by ACL");
  EXPECT_EQ((*page)["before"], refused);
  const json& during = (*page)["during"];
  ASSERT_GE(during.size(), 10u) << "the page posted too little while the navigation ran";
  for (const json& outcome : during) EXPECT_EQ(outcome, refused);
  EXPECT_EQ((*page)["messages"], during.size() + 1) << "every call went through the message transport";
}

TEST_F(BridgeInWebKit, EveryAssetPathServesThePlaceholderPage) {
  const std::string placeholder = test_support::read_file(TRELMARK_SOURCE_DIR "/dist/index.html");
  ASSERT_EQ(placeholder.size(), 791u);
  ASSERT_GE(sodium_init(), 0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(placeholder.data()), placeholder.size());
  char hex[sizeof digest * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);

  open("/asset.html");
  auto page = site().report("asset");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->size(), 3u);
  for (const json& fetched : *page) {
    EXPECT_EQ(
        fetched,
        json({{"url", fetched["url"]},
              {"state", "resolved"},
              {"value",
               {{"status", 200}, {"contentType", "text/html"}, {"csp", nullptr}, {"size", 791}, {"sha256", hex}}}}));
  }
}

// A prototype's UI process hung when 1 MiB strings came through the script-message handler.
TEST_F(BridgeInWebKit, LargePayloadsCrossTheMessageTransportBothWays) {
  const std::size_t mib = 1 << 20;
  const std::vector<std::size_t> sizes = {mib, 10 * mib};
  open("/large.html?sizes=" + std::to_string(sizes[0]) + "," + std::to_string(sizes[1]));
  auto switched = site().report("switched");
  ASSERT_TRUE(switched);
  ASSERT_EQ((*switched)["state"], "resolved");
  for (std::size_t size : sizes) {
    const std::vector<std::pair<std::string, json>> steps = {
        {"text-to-native", {{"kind", "text"}, {"size", size}, {"intact", true}}},
        {"bytes-to-native", {{"kind", "bytes"}, {"size", size}, {"intact", true}}},
        {"text-to-page", {{"size", size}, {"intact", true}}},
        {"bytes-to-page", {{"container", "Array"}, {"size", size}, {"intact", true}}},
        {"text-echo", {{"size", size}, {"intact", true}}},
    };
    for (const auto& [step, expected] : steps) {
      auto outcome = site().report(step + "-" + std::to_string(size), 240s);
      ASSERT_TRUE(outcome) << step << " of " << size << " bytes did not finish";
      EXPECT_EQ((*outcome)["state"], "resolved") << step << " of " << size << " bytes";
      EXPECT_EQ((*outcome)["value"], expected) << step << " of " << size << " bytes";
    }
  }
  auto together = site().report("together", 240s);
  ASSERT_TRUE(together) << "1 MiB calls in both directions at once did not finish";
  together->erase("ms");
  EXPECT_EQ(*together, json({{"state", "resolved"},
                             {"value",
                              {{{"kind", "text"}, {"size", mib}, {"intact", true}},
                               {{"size", mib}, {"intact", true}},
                               {{"kind", "bytes"}, {"size", mib}, {"intact", true}},
                               {{"container", "Array"}, {"size", mib}, {"intact", true}}}}}));
}

// The web process dies (killed here, as a crash would end it): the window loads the site again and the new page's
// calls, listeners and emissions work as on the first load.
TEST_F(BridgeInWebKit, AfterTheWebProcessIsKilledTheSiteLoadsAgainAndTheBridgeAnswers) {
  open("/crash.html");
  auto first = site().report("loaded");
  ASSERT_TRUE(first);
  const json expected_echo = resolved({{"n", 1}});
  EXPECT_EQ((*first)["echo"], expected_echo);
  EXPECT_EQ((*first)["heard"], json({"once"}));

  auto victims = web_processes_below(site().app_pid());
  ASSERT_FALSE(victims.empty()) << "no web process below the application";
  for (pid_t pid : victims) kill(pid, SIGKILL);

  ASSERT_TRUE(wait_until([&] { return site().reports_named("loaded").size() >= 2 || site().exit_status(0ms); }, 90s))
      << "the page did not load again";
  auto loads = site().reports_named("loaded");
  ASSERT_EQ(loads.size(), 2u);
  const json& second = loads[1];
  EXPECT_NE(second["load"], (*first)["load"]);
  EXPECT_EQ(second["echo"], expected_echo);
  EXPECT_EQ(second["emitted"], resolved(nullptr));
  EXPECT_EQ(second["heard"], json({"once"})) << "the new page hears its own listener once";
  EXPECT_FALSE(site().exit_status(0ms)) << "the application ended";
}

}  // namespace
}  // namespace trelmark::testing
