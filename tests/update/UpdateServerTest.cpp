// The loopback HTTPS test server itself, for what other suites rely on: static files, a chosen port, host names.
#include <gtest/gtest.h>

#include <fstream>

#include "UpdateServer.h"
#include "update/HttpClient.h"
#include "update/UpdateTestSupport.h"

namespace trelmark::update {
namespace {

// Drives the test server with HttpClient over real loopback connections. Each fetch makes a new
// client, gathers the body through a sink and returns it with the status; the test then compares
// these with the files it wrote and with the requests the server recorded.
struct Fetched {
  long status = 0;
  std::string body;
};

Fetched fetch(const std::string& url) {
  Fetched out;
  auto client = HttpClient::make({});
  BodySink sink{.head = [](const ResponseHead&) { return true; },
                .piece = [&out](std::string_view piece) { out.body.append(piece); }};
  auto response = client.value().get(url, {}, sink);
  EXPECT_TRUE(response) << response.error().text;
  // After a failed request the status stays 0, which no expected status equals.
  if (response) out.status = response->head.status;
  return out;
}

TEST(UpdateServer, ServesStaticFilesOnAChosenPortUnderTheSiteName) {
  testing::TempDir work;
  const auto site = work.path() / "site";
  std::filesystem::create_directories(site / "app");
  std::ofstream(site / "index.html") << "<p>home</p>";
  std::ofstream(site / "app" / "index.html") << "<p>app</p>";
  std::ofstream(work.path() / "outside.txt") << "secret";

  // The temporary server is gone at the end of this statement, which frees its port for the next
  // one.
  std::uint16_t port = test::UpdateServer().port();  // free a moment ago
  test::UpdateServer server({.port = port, .static_dir = site});
  ASSERT_EQ(server.port(), port);
  server.route("/routed", {.pieces = {"routes first"}});

  EXPECT_EQ(fetch(server.url("/", "trelmark.localhost")).body, "<p>home</p>");
  EXPECT_EQ(fetch(server.url("/app/?q=1", "sub.trelmark.localhost")).body, "<p>app</p>");
  EXPECT_EQ(fetch(server.url("/routed")).body, "routes first");
  EXPECT_EQ(fetch(server.url("/missing.js")).status, 404);
  // outside.txt does exist, right beside the site folder, so the 404 shows that the encoded ".."
  // gives no way up to it.
  EXPECT_EQ(fetch(server.url("/%2E%2E/outside.txt")).status, 404);

  auto requests = server.requests();
  // One recorded request for each fetch, the two 404s included.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].header("host"), "trelmark.localhost:" + std::to_string(port));
  EXPECT_EQ(requests[1].target, "/app/?q=1");
}

}  // namespace
}  // namespace trelmark::update
