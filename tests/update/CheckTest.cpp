// The update check against a real HTTPS server on loopback: endpoint loop, manifest forms, versions, requests.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "UpdateServer.h"
#include "update/Check.h"
#include "update/UpdateError.h"
#include "update/UpdateTestSupport.h"

namespace trelmark::update {
namespace {

using nlohmann::json;
using test::ServerResponse;
using test::UpdateServer;
using testing::context_for;
using testing::dynamic_manifest;

// Runs the update check against a real HTTPS server on loopback. A test routes the answers, builds
// a context with a list of endpoints, and calls check_with, which makes a client and runs check on
// it. The result is an error, an empty optional for "no update", or an AvailableUpdate. The
// server's request log then shows which endpoints were asked and in what order, which is how the
// tests tell a check that stopped from one that went on. Unless a test names another, the current
// version is 0.1.0.
class CheckTest : public testing::ServerSuite {
 protected:
  static std::string url(std::string_view path) { return server().url(path); }
  // Every call reserves a fresh port that stays bound without listening, so the connection is
  // refused at once instead of timing out.
  static std::string refused_url() { return "https://127.0.0.1:" + std::to_string(UpdateServer::closed_port()) + "/x"; }

  // Serves a dynamic manifest naming `version` at /latest.json.
  static void serve_version(std::string_view version) {
    // The download URL only has to parse: the check reads the manifest and does not fetch
    // /app.tar.gz, so no route is set for it. Calling this again replaces the earlier answer for
    // /latest.json.
    server().route("/latest.json", ServerResponse::json(dynamic_manifest(version, url("/app.tar.gz"))));
  }

  // Errors from making the client and from the check come back through the same result, so a test
  // using this helper does not learn which step failed. Tests that care about the first step call
  // make_update_client themselves.
  static Result<std::optional<AvailableUpdate>> check_with(const UpdaterContext& context,
                                                           const ClientOptions& options = {}) {
    auto client = make_update_client(context, options);
    if (!client) return std::unexpected(client.error());
    return check(*client);
  }

  // Paths come without their query and in order of arrival. Endpoints on a refused port leave no
  // trace here, since those requests never reach this server.
  static std::vector<std::string> requested_paths() {
    std::vector<std::string> paths;
    for (const auto& request : server().requests()) paths.push_back(request.path);
    return paths;
  }
};

// Compares the whole text, not a part of it. A failed ASSERT returns from this helper only, so the
// calling test carries on after it.
void expect_error(const Result<std::optional<AvailableUpdate>>& result, UpdateErrorKind kind, std::string_view text) {
  ASSERT_FALSE(result) << "expected the error: " << text;
  EXPECT_EQ(kind_of(result.error()), kind) << result.error().text;
  EXPECT_EQ(result.error().text, text);
}

TEST_F(CheckTest, NoEndpointsFailsBeforeAnyRequest) {
  auto result = check_with(context_for({}));
  expect_error(result, UpdateErrorKind::NoEndpoints, "Updater does not have any endpoints set.");
}

// The refused endpoint is passed over and its error is dropped once the 204 arrives. The third
// endpoint offers 9.0.0, so a check that went on past the 204 would show both as an offered update
// and as an extra path.
TEST_F(CheckTest, RefusedThenNoContentIsNoUpdate) {
  server().route("/latest.json", ServerResponse::status_only(204));
  server().route("/later.json", ServerResponse::json(dynamic_manifest("9.0.0", url("/a"))));
  auto result = check_with(context_for({refused_url(), url("/latest.json"), url("/later.json")}));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_FALSE(*result);
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/latest.json"});  // 204 ends the check at once
}

// The first body is valid JSON without a version, which is remembered as an error while the loop
// goes on. The 404 that follows must not replace that more telling error with ReleaseNotFound.
TEST_F(CheckTest, ManifestErrorOutlivesLaterBadStatus) {
  server().route("/one.json", ServerResponse::json(R"({"url": "https://a.example/a", "signature": "s"})"));
  server().route("/two.json", ServerResponse::status_only(404));
  auto result = check_with(context_for({url("/one.json"), url("/two.json")}));
  expect_error(result, UpdateErrorKind::ManifestFormat, "missing field `version`");
}

// ReleaseNotFound is what remains when every endpoint answered but none with a success status. The
// path list proves that a 500 does not stop the loop.
TEST_F(CheckTest, AllBadStatusesGiveReleaseNotFound) {
  server().route("/a.json", ServerResponse::status_only(500));
  server().route("/b.json", ServerResponse::status_only(500));
  auto result = check_with(context_for({url("/a.json"), url("/b.json")}));
  expect_error(result, UpdateErrorKind::ReleaseNotFound, "Could not fetch a valid release JSON from the remote");
  EXPECT_EQ(requested_paths(), (std::vector<std::string>{"/a.json", "/b.json"}));
}

// A body that is not JSON at all is treated differently from JSON of the wrong form: it counts as
// a failed read, has the kind HttpClient, and keeps the good second endpoint from being asked.
TEST_F(CheckTest, NonJsonBodyEndsTheCheckAtOnce) {
  server().route("/a.json", ServerResponse{.pieces = {"<html>not json</html>"}});
  serve_version("9.0.0");
  auto result = check_with(context_for({url("/a.json"), url("/latest.json")}));
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::HttpClient);
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/a.json"});
}

TEST_F(CheckTest, UnreadableBodyEndsTheCheckAtOnce) {
  // The length is left at Auto, so the header announces the whole manifest while only 10 bytes
  // arrive before the connection drops. The client therefore sees a broken transfer, not a short
  // but complete body.
  server().route("/cut.json", {.pieces = {dynamic_manifest("9.0.0", url("/a"))}, .truncate = 10});
  serve_version("9.0.0");
  auto result = check_with(context_for({url("/cut.json"), url("/latest.json")}));
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::HttpClient);
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/cut.json"});
}

// Whatever a server answers, the check ends with an error value: the reader's own failures (numbers beyond a
// double, bytes that are not UTF-8) and bodies past the size limit, whether announced or only sent.
TEST_F(CheckTest, HostileManifestBodiesAreErrorsNotCrashes) {
  // An object left open after a trailing comma, so that each case can append one last field and
  // the closing brace.
  const std::string head = R"({"version":"9.0.0","url":")" + url("/a") + R"(","signature":"s",)";
  // The notes alone fill the limit, so the fields around them push the body past it.
  const std::string oversized = head + R"("notes":")" + std::string(kMaxManifestBytes, 'n') + R"("})";
  const std::string limit_text = "larger than the limit of " + std::to_string(kMaxManifestBytes) + " bytes";
  // The kind shows how far a body got. HttpClient means it could not be read as JSON or was too
  // large; ManifestFormat means it was read but has the wrong form. The deeply nested arrays and
  // the 30-digit integer are valid JSON, so they reach the second stage, the integer as a floating
  // point number because it does not fit in 64 bits.
  struct Case {
    const char* name;
    ServerResponse response;
    UpdateErrorKind kind;
    std::string text;  // a part of the error's text
  } cases[] = {
      {"a number beyond a double", ServerResponse::json(head + R"("size":1e400})"), UpdateErrorKind::HttpClient,
       "number overflow parsing '1e400'"},
      {"a negative number beyond a double", ServerResponse::json(head + R"("size":-1e400})"),
       UpdateErrorKind::HttpClient, "number overflow"},
      {"an integer beyond 64 bits as the version", ServerResponse::json(R"({"version":123456789012345678901234567890})"),
       UpdateErrorKind::ManifestFormat, "invalid type: floating point"},
      {"bytes that are not UTF-8", ServerResponse::json(head + "\"notes\":\"caf\xe9 \xff\"}"),
       UpdateErrorKind::HttpClient, "invalid string: ill-formed UTF-8 byte"},
      {"a body over the limit, announced", ServerResponse::json(oversized), UpdateErrorKind::HttpClient, limit_text},
      {"a body over the limit, not announced", {.pieces = {oversized}, .length = test::BodyLength::None},
       UpdateErrorKind::HttpClient, limit_text},
      {"a body over the limit in chunks", {.pieces = {oversized.substr(0, 1 << 20), oversized.substr(1 << 20)},
       .length = test::BodyLength::Chunked}, UpdateErrorKind::HttpClient, limit_text},
      {"nesting ten thousand deep", ServerResponse::json(std::string(10000, '[') + std::string(10000, ']')),
       UpdateErrorKind::ManifestFormat, "invalid type: sequence, expected struct RemoteRelease"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's route and requests, so each case starts from the same state on
    // the shared server.
    server().reset();
    server().route("/hostile.json", c.response);
    auto result = check_with(context_for({url("/hostile.json")}));
    ASSERT_FALSE(result) << "no error";
    EXPECT_EQ(kind_of(result.error()), c.kind) << result.error().text;
    EXPECT_NE(result.error().text.find(c.text), std::string::npos) << result.error().text;
  }
}

TEST_F(CheckTest, AManifestJustUnderTheLimitIsRead) {
  const std::string head = R"({"version":"9.0.0","url":")" + url("/a") + R"(","signature":"s","notes":")";
  // The 2 stands for the closing quote and brace. With a head of 100 bytes, the filler is the
  // limit minus 102, and 100 + filler + 2 comes to exactly the limit, so a body of that very size
  // is still accepted.
  server().route("/big.json", ServerResponse::json(head + std::string(kMaxManifestBytes - head.size() - 2, 'n') + "\"}"));
  auto result = check_with(context_for({url("/big.json")}));
  ASSERT_TRUE(result) << result.error().text;
  ASSERT_TRUE(*result);
  // The manifest's notes become the update's body, and their full length shows that nothing was
  // cut off.
  EXPECT_EQ((*result)->body->size(), kMaxManifestBytes - head.size() - 2);
}

TEST_F(CheckTest, UnparsableRequestUrlEndsTheCheckAtOnce) {
  serve_version("9.0.0");
  // The target is put into the host, giving "a b.localhost", and a space is not allowed there.
  // Unlike a refused connection, this ends the check, as the empty request log shows for the
  // healthy second endpoint.
  auto result = check_with(context_for({"https://{{target}}.localhost/x", url("/latest.json")}), {.target = "a b"});
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::BadUrl);
  EXPECT_TRUE(server().requests().empty());
}

// With no later endpoint to decide the outcome, the connection error itself is returned, and its
// text names the address that was tried.
TEST_F(CheckTest, FailedRequestOnlyIsReported) {
  auto result = check_with(context_for({refused_url()}));
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::HttpClient);
  EXPECT_NE(result.error().text.find("127.0.0.1"), std::string::npos) << result.error().text;
}

// Three different failures come first: a manifest without a URL, a refused connection and a 503.
// None of them may surface once a later endpoint delivers a manifest. The 203 shows that a success
// status other than 200 is read as well.
TEST_F(CheckTest, LaterManifestClearsEarlierErrors) {
  server().route("/bad.json", ServerResponse::json(R"({"version": "1.0.0"})"));
  server().route("/down.json", ServerResponse::status_only(503));
  server().route("/ok.json", {.status = 203, .pieces = {dynamic_manifest("9.0.0", url("/a"))}});
  auto result = check_with(context_for({url("/bad.json"), refused_url(), url("/down.json"), url("/ok.json")}));
  ASSERT_TRUE(result) << result.error().text;
  ASSERT_TRUE(*result);
  EXPECT_EQ((*result)->version, "9.0.0");
}

// The first manifest names the current version, so the answer is "no update" even though the
// second endpoint has 9.0.0. Endpoints are fallbacks for one another, not candidates to compare.
TEST_F(CheckTest, FirstManifestReadDecides) {
  serve_version("0.1.0");
  server().route("/newer.json", ServerResponse::json(dynamic_manifest("9.0.0", url("/a"))));
  auto result = check_with(context_for({url("/latest.json"), url("/newer.json")}));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_FALSE(*result);
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/latest.json"});
}

struct VersionCase {
  const char* manifest_version;
  const char* offered;  // canonical release version, or nullptr for no update
};

class CheckVersion : public CheckTest, public ::testing::WithParamInterface<VersionCase> {};

// A version that is not newer is a successful check with an empty optional, not an error, so the
// result itself must hold in both branches.
TEST_P(CheckVersion, OffersOnlyNewerReleases) {
  serve_version(GetParam().manifest_version);
  auto result = check_with(context_for({url("/latest.json")}));
  ASSERT_TRUE(result) << result.error().text;
  if (GetParam().offered == nullptr) {
    EXPECT_FALSE(*result) << GetParam().manifest_version;
  } else {
    ASSERT_TRUE(*result) << GetParam().manifest_version;
    EXPECT_EQ((*result)->version, GetParam().offered);
    EXPECT_EQ((*result)->current_version, "0.1.0");
  }
}

// A pre-release sorts below its release, so 0.1.0-rc.1 is older than 0.1.0 while 0.2.0-beta is
// newer. Build metadata counts too: 0.1.0+1 is offered over 0.1.0. Leading lower-case v letters
// are stripped, even two of them, and the offered version is the stripped form.
INSTANTIATE_TEST_SUITE_P(Current010, CheckVersion,
                         ::testing::Values(VersionCase{"0.1.0", nullptr}, VersionCase{"0.1.1", "0.1.1"},
                                           VersionCase{"0.2.0-beta", "0.2.0-beta"}, VersionCase{"0.1.0+1", "0.1.0+1"},
                                           VersionCase{"0.1.0-rc.1", nullptr}, VersionCase{"0.0.9", nullptr},
                                           VersionCase{"v1.2.3", "1.2.3"}, VersionCase{"vv1.2.3", "1.2.3"}));

// Only the lower-case prefix is stripped. The capital V stays in the text, which then fails to
// parse and makes the whole manifest invalid.
TEST_F(CheckTest, UpperCaseVPrefixIsNotAVersion) {
  serve_version("V1.2.3");
  auto result = check_with(context_for({url("/latest.json")}));
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::ManifestFormat);
}

TEST_F(CheckTest, NameIsAcceptedForVersionButNotBoth) {
  server().route("/name.json", ServerResponse::json(R"({"name": "v2.0.0", "url": "https://a.example/a", "signature": "s"})"));
  auto named = check_with(context_for({url("/name.json")}));
  ASSERT_TRUE(named && *named);
  EXPECT_EQ((*named)->version, "2.0.0");

  // Both names fill the same field, so giving both is a duplicate even when the values agree.
  server().route("/both.json", ServerResponse::json(
                                   R"({"name": "2.0.0", "version": "2.0.0", "url": "https://a.example/a", "signature": "s"})"));
  expect_error(check_with(context_for({url("/both.json")})), UpdateErrorKind::ManifestFormat,
               "duplicate field `version`");
}

TEST_F(CheckTest, DowngradeComparatorOffersAnyOtherVersion) {
  // The comparator replaces the default "newer than current" rule. With it 0.0.9 is offered, which
  // CheckVersion shows to be refused otherwise, but an equal version still gives no update.
  ClientOptions downgrades{.comparator = any_other_version()};
  serve_version("0.0.9");
  auto older = check_with(context_for({url("/latest.json")}), downgrades);
  ASSERT_TRUE(older && *older);
  EXPECT_EQ((*older)->version, "0.0.9");

  serve_version("0.1.0");
  auto same = check_with(context_for({url("/latest.json")}), downgrades);
  ASSERT_TRUE(same) << same.error().text;
  EXPECT_FALSE(*same);
}

struct ManifestCase {
  // Becomes the suffix of the test's name, so it has to be unique within the suite and made of
  // letters and digits.
  const char* name;
  const char* manifest;
  const char* error;        // expected error text, or nullptr
  const char* download;     // expected download URL when no error
};

class CheckManifest : public CheckTest, public ::testing::WithParamInterface<ManifestCase> {};

// Without a target override the lookup tries the app key first and then the general one. Error
// cases compare the text alone, so the text must identify the failure by itself.
TEST_P(CheckManifest, ResolvesThePlatformEntry) {
  server().route("/latest.json", ServerResponse::json(GetParam().manifest));
  auto result = check_with(context_for({url("/latest.json")}));
  if (GetParam().error != nullptr) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, GetParam().error);
  } else {
    ASSERT_TRUE(result) << result.error().text;
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->download_url.href(), GetParam().download);
  }
}

// Lists the keys in the order they are tried, as the error message prints them.
constexpr const char* kNoPlatform =
    "None of the fallback platforms `[\"darwin-x86_64-app\", \"darwin-x86_64\"]` were found in the response "
    "`platforms` object";

// A manifest with a platforms object is static and its top-level url and signature are ignored;
// without one it is dynamic and needs both, the url being reported first when both are missing.
// Keys match by exact case, so DARWIN-x86_64 is not found. That case names the current version and
// still fails, which shows that the platform is resolved even when there is nothing newer to
// offer.
INSTANTIATE_TEST_SUITE_P(
    Forms, CheckManifest,
    ::testing::Values(
        ManifestCase{"StaticGeneralKey",
                     R"({"version": "1.0.0", "platforms": {"darwin-x86_64": {"url": "https://a.example/g", "signature": "s"}}})",
                     nullptr, "https://a.example/g"},
        ManifestCase{"StaticPrefersApp",
                     R"({"version": "1.0.0", "platforms": {"darwin-x86_64": {"url": "https://a.example/g", "signature": "s"},
                         "darwin-x86_64-app": {"url": "https://a.example/app", "signature": "s"}}})",
                     nullptr, "https://a.example/app"},
        ManifestCase{"StaticIgnoresTopLevelDownload",
                     R"({"version": "1.0.0", "url": "https://a.example/top", "signature": "s",
                         "platforms": {"darwin-x86_64": {"url": "https://a.example/g", "signature": "s"}}})",
                     nullptr, "https://a.example/g"},
        ManifestCase{"StaticOtherArchitecture",
                     R"({"version": "1.0.0", "platforms": {"darwin-aarch64": {"url": "https://a.example/g", "signature": "s"}}})",
                     kNoPlatform, nullptr},
        ManifestCase{"StaticOtherArchitectureSameVersion",
                     R"({"version": "0.1.0", "platforms": {"DARWIN-x86_64": {"url": "https://a.example/g", "signature": "s"}}})",
                     kNoPlatform, nullptr},
        ManifestCase{"StaticEntryWithoutSignature",
                     R"({"version": "1.0.0", "platforms": {"darwin-x86_64": {"url": "https://a.example/g"}}})",
                     "missing field `signature`", nullptr},
        ManifestCase{"Dynamic", R"({"version": "1.0.0", "url": "https://a.example/d", "signature": "s"})", nullptr,
                     "https://a.example/d"},
        ManifestCase{"DynamicWithoutSignature", R"({"version": "1.0.0", "url": "https://a.example/d"})",
                     "the `signature` field was not set on the updater response", nullptr},
        ManifestCase{"DynamicWithoutUrlOrSignature", R"({"version": "1.0.0"})",
                     "the `url` field was not set on the updater response", nullptr},
        ManifestCase{"DynamicBadUrl", R"({"version": "1.0.0", "url": "nowhere", "signature": "s"})",
                     R"(invalid value: string "nowhere", expected relative URL without a base)", nullptr},
        ManifestCase{"NotesOfWrongType", R"({"version": "1.0.0", "notes": 7, "url": "https://a.example/d", "signature": "s"})",
                     "invalid type: integer `7`, expected a string", nullptr}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// An override switches the fallback keys off. The manifest has darwin-x86_64, yet asking for
// darwin-x86_64-dmg fails, and the message names that single key in place of the list in
// kNoPlatform.
TEST_F(CheckTest, TargetOverrideIsTheOnlyKeyLookedUp) {
  server().route("/latest.json", ServerResponse::json(R"({"version": "1.0.0", "platforms": {
      "darwin-x86_64": {"url": "https://a.example/g", "signature": "s"},
      "custom": {"url": "https://a.example/custom", "signature": "sig"}}})"));
  auto found = check_with(context_for({url("/latest.json")}), {.target = "custom"});
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->download_url.href(), "https://a.example/custom");
  EXPECT_EQ((*found)->signature, "sig");
  EXPECT_EQ((*found)->target, "custom");

  expect_error(check_with(context_for({url("/latest.json")}), {.target = "darwin-x86_64-dmg"}),
               UpdateErrorKind::PlatformNotFound,
               "the platform `darwin-x86_64-dmg` was not found in the response `platforms` object");

  // A dynamic manifest has no platform keys, so there is nothing to look the target up in and any
  // target is accepted.
  serve_version("1.0.0");
  auto dynamic = check_with(context_for({url("/latest.json")}), {.target = "anything"});
  ASSERT_TRUE(dynamic && *dynamic);
  EXPECT_EQ((*dynamic)->download_url.href(), url("/app.tar.gz"));
}

TEST_F(CheckTest, PubDateIsReadStrictly) {
  // A leap day with a fraction and an offset: formatting it back must give the same text, so
  // neither the fraction .25 nor the +01:00 may be lost or converted to UTC.
  server().route("/dated.json", ServerResponse::json(R"({"version": "1.0.0", "pub_date": "2024-02-29T12:30:05.25+01:00",
      "notes": "Fixes", "url": "https://a.example/d", "signature": "s"})"));
  auto dated = check_with(context_for({url("/dated.json")}));
  ASSERT_TRUE(dated && *dated);
  ASSERT_TRUE((*dated)->date);
  EXPECT_EQ(rfc3339::format(*(*dated)->date), "2024-02-29T12:30:05.25+01:00");
  EXPECT_EQ((*dated)->body, "Fixes");

  // Date and notes are optional; a manifest without them leaves both unset instead of failing.
  serve_version("1.0.0");
  auto undated = check_with(context_for({url("/latest.json")}));
  ASSERT_TRUE(undated && *undated);
  EXPECT_FALSE((*undated)->date);
  EXPECT_FALSE((*undated)->body);

  // A date that is present but impossible, here month 13, invalidates the manifest and is not
  // treated as a missing date.
  server().route("/month13.json", ServerResponse::json(R"({"version": "1.0.0", "pub_date": "2024-13-01T00:00:00Z",
      "url": "https://a.example/d", "signature": "s"})"));
  auto bad = check_with(context_for({url("/month13.json")}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(kind_of(bad.error()), UpdateErrorKind::ManifestFormat);
  EXPECT_TRUE(bad.error().text.starts_with("invalid value for `pub_date`: ")) << bad.error().text;
}

TEST_F(CheckTest, AvailableUpdateCarriesTheManifestAndClient) {
  // The extra object is unknown to the updater and must survive in raw_json. The leading v does so
  // as well: raw_json keeps "v1.0.0" while the version field holds "1.0.0".
  const std::string manifest = R"({"version": "v1.0.0", "extra": {"b": 1, "a": [true, null]},
      "url": "https://a.example/d", "signature": "c2ln"})";
  server().route("/latest.json", ServerResponse::json(manifest));
  auto result = check_with(context_for({url("/latest.json")}),
                           {.headers = {{"X-Token", "t1"}}, .timeout = std::chrono::seconds(5)});
  ASSERT_TRUE(result && *result);
  const AvailableUpdate& update = **result;
  EXPECT_EQ(update.raw_json, json::parse(manifest));
  EXPECT_EQ(update.version, "1.0.0");
  EXPECT_EQ(update.signature, "c2ln");
  // Without an override the target is the bare system name, not the platform key under which a
  // static manifest would be searched.
  EXPECT_EQ(update.target, "darwin");
  EXPECT_EQ(update.install_path, "/Applications/Trelmark.app");
  EXPECT_EQ(update.settings.pubkey, testing::test_pubkey());
  // The header was given as X-Token; it is found here by its lower-case name.
  EXPECT_TRUE(update.headers.contains("x-token"));
  EXPECT_FALSE(update.timeout);  // a check's time-out never carries over to the download
  // A copy has to carry the parsed manifest along, since callers may keep an update after the
  // result it came from is gone.
  AvailableUpdate copy = update;
  EXPECT_EQ(copy.raw_json, update.raw_json);
}

TEST_F(CheckTest, RequestCarriesHeadersAndUserAgent) {
  serve_version("0.1.0");
  // The manifest names the current version, so this asserts only that the check succeeded. What
  // matters is the request it left in the server's log.
  ASSERT_TRUE(check_with(context_for({url("/latest.json")}), {.headers = {{"X-Token", "a"}, {"x-token", "b"}}}));
  auto plain = server().requests().at(0);
  EXPECT_EQ(plain.method, "GET");
  EXPECT_EQ(plain.header("Accept"), "application/json");
  EXPECT_EQ(plain.header("User-Agent"), "trelmark-updater/0.1.0");
  EXPECT_EQ(plain.header("X-Token"), "b");  // a later header of the same name replaces the earlier one
  // header() returns just the first match and would hide a second copy, so the entries are
  // counted. The exact comparison also shows that the name goes out in lower case.
  EXPECT_EQ(std::ranges::count_if(plain.headers, [](const auto& h) { return h.first == "x-token"; }), 1);

  // Drops the routes along with the log, so the manifest has to be served again and at(0) below is
  // the new request.
  server().reset();
  serve_version("0.1.0");
  ASSERT_TRUE(check_with(context_for({url("/latest.json")}), {.headers = {{"aCCept", "text/plain"}}}));
  auto custom = server().requests().at(0);
  EXPECT_EQ(custom.header("Accept"), "text/plain");
  // The caller's Accept must take the place of the default one, not be sent beside it. Either
  // spelling of the name is counted, so a leftover default would make this 2.
  EXPECT_EQ(std::ranges::count_if(custom.headers, [](const auto& h) { return h.first == "accept" || h.first == "Accept"; }),
            1);
}

// These options are rejected while the client is being made, before check could run. Each kind
// names the faulty option: a space in a header name, a line break in a header value, a proxy that
// is not a URL.
TEST_F(CheckTest, InvalidOptionsFailBeforeAnyRequest) {
  auto context = context_for({url("/latest.json")});
  auto bad_name = make_update_client(context, {.headers = {{"bad name", "v"}}});
  ASSERT_FALSE(bad_name);
  EXPECT_EQ(kind_of(bad_name.error()), UpdateErrorKind::BadHeaderName);
  auto bad_value = make_update_client(context, {.headers = {{"X-Ok", "line\nbreak"}}});
  ASSERT_FALSE(bad_value);
  EXPECT_EQ(kind_of(bad_value.error()), UpdateErrorKind::BadHeaderValue);
  auto bad_proxy = make_update_client(context, {.proxy = "not a url"});
  ASSERT_FALSE(bad_proxy);
  EXPECT_EQ(kind_of(bad_proxy.error()), UpdateErrorKind::BadUrl);
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(CheckTest, PlaceholdersAreReplacedInPathAndQuery) {
  // The plus sign of 1.0.0+build is percent-encoded as %2B in the path and in the query, where a
  // bare plus is often read as a space. The route must be written in encoded form to match.
  server().route("/darwin/x86_64/1.0.0%2Bbuild/app", ServerResponse::status_only(204));
  std::string endpoint = url("/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?v={{current_version}}&t={{target}}");
  auto result = check_with(context_for({endpoint}, "1.0.0+build"));
  ASSERT_TRUE(result) << result.error().text;
  EXPECT_EQ(server().requests().at(0).target, "/darwin/x86_64/1.0.0%2Bbuild/app?v=1.0.0%2Bbuild&t=darwin");

  server().reset();
  server().route("/mine", ServerResponse::status_only(204));
  // The override replaces the default system name wherever {{target}} stands, in the path as well
  // as in the query.
  ASSERT_TRUE(check_with(context_for({url("/{{target}}?t={{target}}")}), {.target = "mine"}));
  EXPECT_EQ(server().requests().at(0).target, "/mine?t=mine");
}

TEST_F(CheckTest, TimeoutFailsTheRequestAndTheNextEndpointIsTried) {
  // The slow endpoint stalls far past the timeout, and the timeout leaves the healthy request a wide margin even
  // on a loaded machine or under a sanitizer: only the stall can trip it.
  server().route("/slow.json", {.pieces = {dynamic_manifest("9.0.0", url("/a"))}, .head_delay = 60});
  serve_version("9.0.0");
  // The server holds its answer back for 60 seconds, so the 5-second limit always strikes first.
  // Both checks below wait it out once, which makes this test take about ten seconds.
  constexpr auto kTimeout = std::chrono::seconds(5);
  auto only_slow = check_with(context_for({url("/slow.json")}), {.timeout = kTimeout});
  ASSERT_FALSE(only_slow);
  EXPECT_EQ(kind_of(only_slow.error()), UpdateErrorKind::HttpClient);

  // The limit applies to each request on its own. If the whole check shared the 5 seconds, the
  // slow endpoint would use them up and the second could not succeed.
  auto slow_then_ok = check_with(context_for({url("/slow.json"), url("/latest.json")}), {.timeout = kTimeout});
  ASSERT_TRUE(slow_then_ok) << slow_then_ok.error().text;
  EXPECT_TRUE(*slow_then_ok);
}

TEST_F(CheckTest, ProxyCarriesTheRequest) {
  // The test server answers the proxy's CONNECT with an error, so seeing the CONNECT is the proof.
  const std::string target = "127.0.0.1:" + std::to_string(UpdateServer::closed_port());
  setenv("no_proxy", "*", 1);  // exempts every host from the environment's proxies, not from the caller's
  // Nothing listens on the target port, so a direct attempt would fail with the same HttpClient
  // kind. Only the server's log tells the two apart.
  auto result = check_with(context_for({"https://" + target + "/latest.json"}), {.proxy = server().origin()});
  unsetenv("no_proxy");
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::HttpClient);
  auto requests = server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  // For an https endpoint the proxy is asked for a tunnel, so the target it sees is host and port
  // without the path.
  EXPECT_EQ(requests[0].target, target);
}

// An ftp proxy parses as a URL, so it passes where "not a url" does not, and it is refused only as
// an HTTP client error. The empty log shows that neither request went out directly instead.
TEST_F(CheckTest, RefusedProxySchemeEndsTheCheck) {
  serve_version("9.0.0");
  auto result = check_with(context_for({url("/latest.json"), url("/latest.json")}), {.proxy = "ftp://127.0.0.1:1"});
  ASSERT_FALSE(result);
  EXPECT_EQ(kind_of(result.error()), UpdateErrorKind::HttpClient);
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(CheckTest, EnvironmentProxyAppliesUnlessNoProxy) {
  serve_version("9.0.0");
  const std::string target = "127.0.0.1:" + std::to_string(UpdateServer::closed_port());
  // Points the environment at the test server, which records the CONNECT. Setting no_proxy here as
  // well keeps a value inherited from the surrounding shell from deciding the outcome.
  setenv("https_proxy", server().origin().c_str(), 1);
  setenv("no_proxy", "", 1);
  auto client = make_update_client(context_for({"https://" + target + "/latest.json"}));
  ASSERT_TRUE(client);
  auto through_proxy = check(*client);
  // The same client is reused with environment proxies off and a reachable endpoint, because
  // without a proxy the closed port could not answer.
  client->no_proxy = true;
  client->endpoints = {url::Url::parse(url("/latest.json")).value()};
  auto direct = check(*client);
  // Removed before the results are checked, since a failed ASSERT leaves the test at once and the
  // variables would then affect later tests in this process.
  unsetenv("https_proxy");
  unsetenv("no_proxy");

  ASSERT_FALSE(through_proxy);
  ASSERT_TRUE(direct) << direct.error().text;
  EXPECT_TRUE(*direct);
  auto requests = server().requests();
  // One entry per check. Had the second check used the proxy too, its entry would be another
  // CONNECT and not a request for /latest.json.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "CONNECT");
  EXPECT_EQ(requests[1].path, "/latest.json");
}

TEST_F(CheckTest, HostNameCheckCanBeSwitchedOff) {
  serve_version("9.0.0");
  // Resolves to loopback, but the certificate does not name it.
  const std::string endpoint = server().url("/latest.json", "unnamed.localhost");
  auto context = context_for({endpoint});
  auto checked = check_with(context);
  ASSERT_FALSE(checked);
  EXPECT_EQ(kind_of(checked.error()), UpdateErrorKind::HttpClient);

  // Lifts the name check alone. The certificate is still signed by the authority the tests trust,
  // so the same endpoint now works without touching the certificate check.
  context.settings.dangerous_accept_invalid_hostnames = true;
  auto unchecked = check_with(context);
  ASSERT_TRUE(unchecked) << unchecked.error().text;
  EXPECT_TRUE(*unchecked);
}

TEST_F(CheckTest, CertificateCheckCanBeSwitchedOff) {
  testing::TempDir dir;
  const auto cert = dir.path() / "self-signed.pem";
  const auto key = dir.path() / "self-signed.key";
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=localhost"
                           " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" + cert.string() +
                           "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  UpdateServer untrusted({.cert = cert, .key = key});
  // The manifest points its download at the shared server, which does no harm because the check
  // never fetches it.
  untrusted.route("/latest.json", ServerResponse::json(dynamic_manifest("9.0.0", url("/a"))));
  auto context = context_for({untrusted.url("/latest.json")});
  auto checked = check_with(context);
  ASSERT_FALSE(checked);
  EXPECT_EQ(kind_of(checked.error()), UpdateErrorKind::HttpClient);

  // With this setting the self-signed certificate is accepted, and the result can be compared
  // directly with the refusal above because the context is otherwise unchanged.
  context.settings.dangerous_accept_invalid_certs = true;
  auto unchecked = check_with(context);
  ASSERT_TRUE(unchecked) << unchecked.error().text;
  EXPECT_TRUE(*unchecked);
}

}  // namespace
}  // namespace trelmark::update

namespace trelmark::update {
namespace {

// An https endpoint may redirect to another https address, but not down to plain http: that would hand the
// manifest to anyone on the path.
TEST_F(CheckTest, RedirectsStayOnHttps) {
  // The client follows the 302 by itself and reads the manifest at the new address, so the check
  // sees an ordinary success.
  server().route("/moved.json", {.status = 302, .headers = {{"Location", url("/latest.json")}}});
  serve_version("9.0.0");
  auto followed = check_with(context_for({url("/moved.json")}));
  ASSERT_TRUE(followed) << followed.error().text;
  EXPECT_TRUE(*followed);

  std::string plain = url("/latest.json");
  plain.replace(0, 5, "http");
  server().route("/down.json", {.status = 302, .headers = {{"Location", plain}}});
  auto refused = check_with(context_for({url("/down.json")}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(kind_of(refused.error()), UpdateErrorKind::HttpClient) << refused.error().text;
}

}  // namespace
}  // namespace trelmark::update
