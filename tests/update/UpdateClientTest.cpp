// Making update clients: option order, endpoints, executable and install paths, the packaging marker.
#include <gtest/gtest.h>

#include "base/ProcessInfo.h"
#include "update/UpdateClient.h"
#include "update/UpdateError.h"
#include "update/UpdateTestSupport.h"

namespace trelmark::update {
namespace {

// Checks how an update client is put together from a context and a set of options, and how the
// install path follows from the executable's path. The parameterized suite passes bare paths to
// install_path_for; the client tests take a context from testing::context_for, change it and hand
// it to make_update_client, then read the client's fields or its error. Errors are compared by
// kind and in places by exact text, so rewording a message fails these tests.
struct InstallPathCase {
  const char* executable;
  const char* install_path;  // nullptr: NoInstallPath
};

class InstallPath : public ::testing::TestWithParam<InstallPathCase> {};

TEST_P(InstallPath, IsTheBundleOrTheExecutablesFolder) {
  auto path = install_path_for(GetParam().executable);
  if (GetParam().install_path == nullptr) {
    // ASSERT ends the test here, because error() may be read only when no path is held; the
    // streamed path is evaluated only if the assertion fails, when there is one.
    ASSERT_FALSE(path) << path->string();
    EXPECT_EQ(kind_of(path.error()), UpdateErrorKind::NoInstallPath);
    EXPECT_EQ(path.error().text, "Failed to determine updater package extract path.");
  } else {
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(path->string(), GetParam().install_path);
  }
}

// In the first case the folder is /Applications/Trelmark.app/Contents/MacOS, and two levels up is
// the bundle. Without that text the folder itself is the answer, as with /opt/trelmark/bin. "/"
// and "" name no file in a folder, so both must give the error.
INSTANTIATE_TEST_SUITE_P(
    Paths, InstallPath,
    ::testing::Values(InstallPathCase{"/Applications/Trelmark.app/Contents/MacOS/trelmark-app", "/Applications/Trelmark.app"},
                      InstallPathCase{"/Users/me/Apps/Other Name.app/Contents/MacOS/x", "/Users/me/Apps/Other Name.app"},
                      InstallPathCase{"/opt/trelmark/bin/trelmark-app", "/opt/trelmark/bin"},
                      // The text may stand anywhere in the folder's path; the bundle is then two levels above the folder.
                      InstallPathCase{"/a/Contents/MacOS/deeper/x", "/a/Contents"},
                      InstallPathCase{"/Contents/MacOS/x", "/"}, InstallPathCase{"/trelmark-app", "/"},
                      InstallPathCase{"/", nullptr}, InstallPathCase{"", nullptr}));

TEST(UpdateClient, TakesTheContextAndAppliesOptionsInOrder) {
  auto context = testing::context_for({"https://a.example/latest.json"});
  // Put into the context before the client is made, so it must come first among the client's
  // headers.
  ASSERT_TRUE(context.headers.insert("X-Registered", "r").has_value());
  // X-One and x-one are the same header name, so the second replaces the first, leaving one x-one
  // entry with the value 2.
  auto client = make_update_client(context, {.headers = {{"X-One", "1"}, {"x-one", "2"}},
                                             .timeout = std::chrono::milliseconds(1500),
                                             .proxy = "socks5h://127.0.0.1:9050",
                                             .target = "custom"});
  ASSERT_TRUE(client) << client.error().text;
  EXPECT_EQ(client->endpoints.size(), 1u);
  EXPECT_EQ(client->headers.entries(),
            (std::vector<HttpHeader>{{"x-registered", "r"}, {"x-one", "2"}}));
  EXPECT_EQ(client->timeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(client->proxy->href(), "socks5h://127.0.0.1:9050");
  EXPECT_FALSE(client->no_proxy);
  EXPECT_EQ(client->target, "custom");
  EXPECT_EQ(client->arch, "x86_64");
  // Derived from the context's executable path, not from where the test binary runs.
  EXPECT_EQ(client->install_path, "/Applications/Trelmark.app");
  EXPECT_EQ(client->current_version.to_string(), "0.1.0");
}

TEST(UpdateClient, OptionErrorsComeBeforeEndpointAndPathErrors) {
  auto context = testing::context_for({});
  // The context now has two faults, no endpoints and an unreadable executable path, so each call
  // below shows which error is reported first.
  context.executable_path = std::unexpected(Error{"No such file or directory", UpdateErrorKind::Io});
  auto bad_header = make_update_client(context, {.headers = {{"", "v"}}});
  EXPECT_EQ(kind_of(bad_header.error()), UpdateErrorKind::BadHeaderName);
  auto bad_proxy = make_update_client(context, {.proxy = "//no-scheme"});
  EXPECT_EQ(kind_of(bad_proxy.error()), UpdateErrorKind::BadUrl);
  auto no_endpoints = make_update_client(context);
  EXPECT_EQ(kind_of(no_endpoints.error()), UpdateErrorKind::NoEndpoints);

  // With an endpoint in place, the error stored in the context comes through with its kind and
  // text unchanged.
  context.settings.endpoints = {url::Url::parse("https://a.example/").value()};
  auto no_executable = make_update_client(context);
  EXPECT_EQ(kind_of(no_executable.error()), UpdateErrorKind::Io);
  EXPECT_EQ(no_executable.error().text, "No such file or directory");
}

TEST(UpdateClient, HeaderValuesFollowTheFieldGrammar) {
  HttpHeaders headers;
  EXPECT_TRUE(headers.insert("X-Tab", "a\tb c!~").has_value());
  EXPECT_TRUE(headers.insert("X-Empty", "").has_value());
  // CR and LF would end the header line early; the others are bytes above ASCII and the DEL
  // control character.
  for (const char* value : {"a\rb", "a\nb", "caf\xC3\xA9", "\x7F"}) {
    auto refused = headers.insert("X-Bad", value);
    ASSERT_FALSE(refused) << value;
    EXPECT_EQ(kind_of(refused.error()), UpdateErrorKind::BadHeaderValue);
    EXPECT_EQ(refused.error().text, "failed to parse header value");
  }
  for (const char* name : {"", "a b", "a:b", "\xC3\xA9", "x(y)"}) {
    auto refused = headers.insert(name, "v");
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(kind_of(refused.error()), UpdateErrorKind::BadHeaderName);
    EXPECT_EQ(refused.error().text, "invalid HTTP header name");
  }
  // Only the two accepted inserts are stored; a refused one leaves no entry behind.
  EXPECT_EQ(headers.entries().size(), 2u);
}

TEST(UpdateClient, ExecutablePathIsThisProcesssAndBundleTypeIsApp) {
  const auto& path = starting_executable();
  ASSERT_TRUE(path.has_value());
  // Tied to the name of the test binary, so renaming that build target means changing this line.
  EXPECT_EQ(path->filename(), "update_client_test");
  EXPECT_EQ(&starting_executable(), &path);  // read once, then reused
  EXPECT_EQ(bundle_type(), "app");
}

}  // namespace
}  // namespace trelmark::update
