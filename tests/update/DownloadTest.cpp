// Downloading release archives from a real HTTPS server on loopback, verified with real minisign signatures.
#include <gtest/gtest.h>

#include <numeric>

#include "UpdateServer.h"
#include "update/Check.h"
#include "update/Download.h"
#include "update/UpdateError.h"
#include "update/UpdateTestSupport.h"

namespace trelmark::update {
namespace {

using test::BodyLength;
using test::ServerResponse;
using test::UpdateServer;

// What the callbacks saw, in order: a chunk as its length, the finish as "finish".
struct Events {
  std::vector<std::string> seen;
  // Gets one entry per chunk and none for the finish, so after a complete download it is one
  // shorter than `seen`.
  std::vector<std::optional<std::uint64_t>> announced;

  // The returned callback holds a pointer to this object, so the Events must stay in place until
  // the download returns.
  ChunkCallback chunk() {
    return [this](std::size_t length, std::optional<std::uint64_t> total) {
      seen.push_back(std::to_string(length));
      announced.push_back(total);
    };
  }
  FinishCallback finish() {
    return [this] { seen.emplace_back("finish"); };
  }
};

// update_for is static yet calls server(), so the server does not belong to a single test object.
// A test that downloads from /app.tar.gz therefore sets that route itself and does not count on
// what was there before.
class DownloadTest : public testing::ServerSuite {
 protected:
  // An update as a check of the test server would give it, for the archive at /app.tar.gz.
  static AvailableUpdate update_for(std::string_view archive, bool legacy_signature = false) {
    // Only the manifest is served here. The signature covers `archive`, but the route for
    // /app.tar.gz is left to the test, which can then serve matching bytes, other bytes or an
    // error.
    server().route("/latest.json",
                   ServerResponse::json(testing::dynamic_manifest("9.0.0", server().url("/app.tar.gz"),
                                                                  testing::sign(archive, legacy_signature))));
    auto client = make_update_client(testing::context_for({server().url("/latest.json")}));
    auto found = check(client.value());
    // An ASSERT_ macro cannot be used here, because it returns without a value and this function
    // returns an update.
    EXPECT_TRUE(found && *found);
    return found.value().value();
  }

  // GoogleTest builds a new fixture for each test, so this starts empty. Several downloads within
  // one test add to the same lists.
  Events events;
};

TEST_F(DownloadTest, PiecesArriveInOrderThenFinishThenVerifiedBytes) {
  AvailableUpdate update = update_for("first-second-third");
  // The delay keeps the pieces apart on the wire. Sent back to back they could be read as one
  // chunk, and the exact list 6, 7, 5 below would not hold.
  server().route("/app.tar.gz", {.pieces = {"first-", "second-", "third"}, .piece_delay = 0.1});
  auto bytes = download(update, events.chunk(), events.finish());
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(bytes->view(), "first-second-third");
  EXPECT_EQ(events.seen, (std::vector<std::string>{"6", "7", "5", "finish"}));
  // The parentheses matter: this is three copies of 18, the full length (6 + 7 + 5) announced with
  // each chunk. Braces would give a list of two elements, 3 and 18.
  EXPECT_EQ(events.announced, (std::vector<std::optional<std::uint64_t>>(3, 18)));
}

TEST_F(DownloadTest, EmptyBodyCallsOnlyFinish) {
  // An empty archive is still signed, so the download has to pass verification with zero bytes.
  AvailableUpdate update = update_for("");
  server().route("/app.tar.gz", {});
  auto bytes = download(update, events.chunk(), events.finish());
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_TRUE(bytes->empty());
  EXPECT_EQ(events.seen, std::vector<std::string>{"finish"});
}

struct LengthCase {
  const char* name;
  BodyLength length;
  const char* raw;
  std::size_t body_size;
  // The total that each chunk callback must report; nullopt when the header is absent or not
  // accepted as a number.
  std::optional<std::uint64_t> announced;
};

class DownloadLength : public DownloadTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(DownloadLength, AnnouncesOnlyAStrictContentLength) {
  const std::string archive(GetParam().body_size, 'a');
  AvailableUpdate update = update_for(archive);
  server().route("/app.tar.gz", {.pieces = {archive}, .length = GetParam().length, .raw_length = GetParam().raw});
  auto bytes = download(update, events.chunk(), events.finish());
  // A Content-Length that is not accepted costs only the announced total; the body still arrives
  // whole and verifies.
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(bytes->size(), archive.size());
  // Without this check the loop below would pass when no chunk was reported at all.
  ASSERT_FALSE(events.announced.empty());
  for (const auto& announced : events.announced) EXPECT_EQ(announced, GetParam().announced);
  std::size_t received = 0;
  // Where a large body is split is not fixed, so the chunk lengths are added up instead of
  // compared one by one. "finish" counts as 0 because std::stoul would throw on it.
  for (const std::string& event : events.seen) received += event == "finish" ? 0 : std::stoul(event);
  EXPECT_EQ(received, archive.size());
}

// The body sizes of the refused values are picked to expose lenient parsing: reading "0x10" as hex
// would announce 16, and skipping the space in "10 00" would announce 1000, both equal to the real
// size. A leading plus is accepted.
INSTANTIATE_TEST_SUITE_P(
    Headers, DownloadLength,
    ::testing::Values(LengthCase{"Exact", BodyLength::Auto, "", 1000, 1000},
                      LengthCase{"Absent", BodyLength::None, "", 1000, std::nullopt},
                      LengthCase{"Chunked", BodyLength::Chunked, "", 1000, std::nullopt},
                      LengthCase{"LeadingPlus", BodyLength::Raw, "+1048576", 1048576, 1048576},
                      LengthCase{"InnerSpace", BodyLength::Raw, "10 00", 1000, std::nullopt},
                      LengthCase{"Minus", BodyLength::Raw, "-1", 1000, std::nullopt},
                      LengthCase{"Hex", BodyLength::Raw, "0x10", 16, std::nullopt}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(DownloadTest, BadStatusGivesDownloadFailed) {
  AvailableUpdate update = update_for("archive");
  server().route("/app.tar.gz", ServerResponse::status_only(404));
  auto bytes = download(update, events.chunk(), events.finish());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(kind_of(bytes.error()), UpdateErrorKind::DownloadFailed);
  EXPECT_EQ(bytes.error().text, "`Download request failed with status: 404 Not Found`");
  // A bad status ends the download before either callback runs.
  EXPECT_TRUE(events.seen.empty());

  server().route("/app.tar.gz", ServerResponse::status_only(503));
  EXPECT_EQ(download(update, events.chunk(), events.finish()).error().text,
            "`Download request failed with status: 503 Service Unavailable`");
}

TEST_F(DownloadTest, ReadErrorMidBodyFailsWithoutFinish) {
  AvailableUpdate update = update_for(std::string(4096, 'x'));
  // The cut at 3000 falls inside the second piece, after the first 2048 bytes, so part of the body
  // arrives before the failure.
  server().route("/app.tar.gz", {.pieces = {std::string(2048, 'x'), std::string(2048, 'x')}, .piece_delay = 0.05,
                                 .truncate = 3000});
  auto bytes = download(update, events.chunk(), events.finish());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(kind_of(bytes.error()), UpdateErrorKind::HttpClient);
  // Chunks are reported as they come in, so having seen some does not mean that the download
  // succeeded.
  ASSERT_FALSE(events.seen.empty());
  EXPECT_EQ(std::ranges::count(events.seen, "finish"), 0);
}

TEST_F(DownloadTest, FinishRunsBeforeVerificationFails) {
  AvailableUpdate update = update_for("the signed archive");
  server().route("/app.tar.gz", {.pieces = {"another archive"}});
  auto bytes = download(update, events.chunk(), events.finish());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(kind_of(bytes.error()), UpdateErrorKind::SignatureInvalid);
  EXPECT_EQ(bytes.error().text, "The signature verification failed");
  // Finish marks the end of the transfer, not a valid archive: all 15 bytes of the wrong body are
  // reported before the signature is checked.
  EXPECT_EQ(events.seen, (std::vector<std::string>{"15", "finish"}));
}

TEST_F(DownloadTest, PrehashedAndLegacySignaturesBothVerify) {
  for (bool legacy : {false, true}) {
    AvailableUpdate update = update_for("archive bytes", legacy);
    server().route("/app.tar.gz", {.pieces = {"archive bytes"}});
    auto bytes = download(update, events.chunk(), events.finish());
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(bytes) << (legacy ? "legacy: " : "prehashed: ") << bytes.error().text;
  }
}

TEST_F(DownloadTest, RequestCarriesAcceptAndTheUpdatesHeaders) {
  AvailableUpdate update = update_for("a");
  server().route("/app.tar.gz", {.pieces = {"a"}});
  ASSERT_TRUE(update.headers.insert("X-Token", "t").has_value());
  ASSERT_TRUE(download(update, events.chunk(), events.finish()));
  // The check in update_for also made a request, so the download's is the last one.
  auto plain = server().requests().back();
  EXPECT_EQ(plain.path, "/app.tar.gz");
  EXPECT_EQ(plain.header("Accept"), "application/octet-stream");
  EXPECT_EQ(plain.header("User-Agent"), "trelmark-updater/0.1.0");
  EXPECT_EQ(plain.header("X-Token"), "t");

  ASSERT_TRUE(update.headers.insert("ACCEPT", "*/*").has_value());
  ASSERT_TRUE(download(update, events.chunk(), events.finish()));
  auto custom = server().requests().back();
  EXPECT_EQ(custom.header("Accept"), "*/*");
  // Guards against the default Accept being sent next to the custom one, which a lookup by name
  // alone might not show.
  EXPECT_EQ(std::ranges::count_if(custom.headers, [](const auto& h) { return h.first == "accept" || h.first == "Accept"; }),
            1);
}

TEST_F(DownloadTest, AppendedHeadersOfOneNameAreAllSent) {
  AvailableUpdate update = update_for("a");
  server().route("/app.tar.gz", {.pieces = {"a"}});
  // Drops whatever headers the update came with, so only the two appended below are in play.
  update.headers = {};
  ASSERT_TRUE(update.headers.append("X-Twice", "1").has_value());
  ASSERT_TRUE(update.headers.append("X-Twice", "2").has_value());
  ASSERT_TRUE(download(update, events.chunk(), events.finish()));
  auto request = server().requests().back();
  std::vector<std::string> values;
  for (const auto& [name, value] : request.headers) {
    if (name == "x-twice") values.push_back(value);
  }
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
}

TEST_F(DownloadTest, OnlyTheDownloadsOwnTimeoutApplies) {
  const std::string archive = "slow archive";
  server().route("/latest.json", ServerResponse::json(testing::dynamic_manifest("9.0.0", server().url("/app.tar.gz"),
                                                                                testing::sign(archive))));
  // The check's time-out leaves room for a slow machine (sanitizers, load); the body takes longer than it.
  server().route("/app.tar.gz", {.pieces = {"slow ", "archive"}, .piece_delay = 6});
  // This is the reason for not using update_for here: the client that runs the check needs its own
  // options.
  ClientOptions options{.timeout = std::chrono::seconds(5)};
  auto client = make_update_client(testing::context_for({server().url("/latest.json")}), options);
  auto found = check(client.value());
  ASSERT_TRUE(found && *found);

  AvailableUpdate update = **found;
  auto bytes = download(update, events.chunk(), events.finish());
  ASSERT_TRUE(bytes) << bytes.error().text;  // the check's time-out does not carry over
  EXPECT_EQ(bytes->view(), archive);

  // Far shorter than the 6 second delay between the pieces, so this download must time out. It
  // reports the same error kind as a refused connection.
  update.timeout = std::chrono::milliseconds(1500);
  auto timed_out = download(update, events.chunk(), events.finish());
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(kind_of(timed_out.error()), UpdateErrorKind::HttpClient);
}

TEST_F(DownloadTest, RefusedConnectionIsAnHttpClientError) {
  AvailableUpdate update = update_for("a");
  // Nothing listens on this port, so the download fails while connecting and neither callback
  // runs.
  update.download_url = url::Url::parse("https://127.0.0.1:" + std::to_string(UpdateServer::closed_port()) + "/a").value();
  auto bytes = download(update, events.chunk(), events.finish());
  ASSERT_FALSE(bytes);
  EXPECT_EQ(kind_of(bytes.error()), UpdateErrorKind::HttpClient);
  EXPECT_TRUE(events.seen.empty());
}

TEST_F(DownloadTest, StatusTextUsesTheStandardReasonPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  // 599 has no standard phrase, so a fixed placeholder follows the number.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace trelmark::update
