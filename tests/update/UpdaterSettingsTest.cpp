// Reading the updater settings: members, aliases, defaults, duplicates, types and the https rule.
#include <gtest/gtest.h>

#include "update/UpdateError.h"
#include "update/UpdaterSettings.h"

namespace trelmark::update {
namespace {

// Feeds small JSON documents to the settings reader and checks the resulting fields or the error.
// Most tests go through read_updater_settings_text, and one passes an already parsed value to
// read_updater_settings. Failure messages are compared word for word, so they are part of what the
// reader must keep. Each document holds just the members its case needs, plus a pubkey unless the
// missing or wrong key is the point.
TEST(UpdaterSettings, ReadsMembersAndKeepsDefaults) {
  auto settings = read_updater_settings_text(
      R"({"endpoints": ["https://trelmark.in/downloads/app/latest.json", "https://mirror.trelmark.in/x"],
          "pubkey": "cHVia2V5", "unknown": {"anything": [1, 2]}})");
  ASSERT_TRUE(settings) << settings.error().text;
  ASSERT_EQ(settings->endpoints.size(), 2u);
  EXPECT_EQ(settings->endpoints[0].href(), "https://trelmark.in/downloads/app/latest.json");
  EXPECT_EQ(settings->endpoints[1].href(), "https://mirror.trelmark.in/x");
  EXPECT_EQ(settings->pubkey, "cHVia2V5");
  EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
  EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
  EXPECT_FALSE(settings->windows);
}

TEST(UpdaterSettings, EndpointsDefaultToNone) {
  auto settings = read_updater_settings_text(R"({"pubkey": "k"})");
  ASSERT_TRUE(settings) << settings.error().text;
  EXPECT_TRUE(settings->endpoints.empty());
}

TEST(UpdaterSettings, AcceptsCamelAndKebabNames) {
  // Both documents set the same three flags, once in camelCase and once in kebab-case, and must
  // read alike.
  for (const char* text : {
           R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true, "dangerousAcceptInvalidCerts": true,
               "dangerousAcceptInvalidHostnames": true})",
           R"({"pubkey": "k", "dangerous-insecure-transport-protocol": true, "dangerous-accept-invalid-certs": true,
               "dangerous-accept-invalid-hostnames": true})",
       }) {
    auto settings = read_updater_settings_text(text);
    ASSERT_TRUE(settings) << settings.error().text;
    EXPECT_TRUE(settings->dangerous_insecure_transport_protocol) << text;
    EXPECT_TRUE(settings->dangerous_accept_invalid_certs) << text;
    EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames) << text;
  }
}

// The text mixes install-mode with installerArgs, so the spelling is free for each member and need
// not be uniform within an object.
TEST(UpdaterSettings, KeepsWindowsInstallerOptions) {
  auto settings = read_updater_settings_text(
      R"({"pubkey": "k", "windows": {"install-mode": "basicUi", "installerArgs": ["/S", "/D"]}})");
  ASSERT_TRUE(settings) << settings.error().text;
  ASSERT_TRUE(settings->windows);
  EXPECT_EQ(settings->windows->install_mode, WindowsInstallerSettings::InstallMode::BasicUi);
  EXPECT_EQ(settings->windows->installer_args, (std::vector<std::string>{"/S", "/D"}));

  // An empty windows object still gives a settings record, with the Passive mode as its default;
  // leaving the member out gives no record at all.
  auto defaults = read_updater_settings_text(R"({"pubkey": "k", "windows": {}})");
  ASSERT_TRUE(defaults) << defaults.error().text;
  EXPECT_EQ(defaults->windows->install_mode, WindowsInstallerSettings::InstallMode::Passive);
}

TEST(UpdaterSettings, InsecureEndpointNeedsTheFlag) {
  constexpr std::string_view message = "The configured updater endpoint must use a secure protocol like `https`.";
  // One http endpoint is enough to refuse the whole settings, even after a valid https one.
  auto refused = read_updater_settings_text(
      R"({"pubkey": "k", "endpoints": ["https://a.example/x", "http://b.example/x"]})");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, message);
  EXPECT_EQ(kind_of(refused.error()), UpdateErrorKind::InsecureEndpoint);

  // The flag stands after the endpoints in the text, so the https rule can be applied only once
  // all members have been read.
  auto allowed = read_updater_settings_text(
      R"({"pubkey": "k", "endpoints": ["http://b.example/x"], "dangerousInsecureTransportProtocol": true})");
  EXPECT_TRUE(allowed) << allowed.error().text;
}

struct FailureCase {
  // Becomes the suffix of the generated test name, so it must be unique in the list and use only
  // letters, digits and underscores.
  const char* name;
  const char* text;
  const char* message;
};

class SettingsFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SettingsFailure, FailsWithTheReadersMessage) {
  auto settings = read_updater_settings_text(GetParam().text);
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().text, GetParam().message);
}

// A duplicate is reported under the camelCase name whichever spelling came second, and counts even
// when both values are equal, as with the two "quiet" modes. Type errors name what was found, so 5
// gives "integer `5`" and a string is quoted. The reader checks the top level too: an array is
// refused with "expected struct Config".
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFailure,
    ::testing::Values(
        FailureCase{"MissingPubkey", R"({"endpoints": []})", "missing field `pubkey`"},
        FailureCase{"DuplicateInText", R"({"pubkey": "a", "pubkey": "b"})", "duplicate field `pubkey`"},
        FailureCase{"DuplicateUnderAlias",
                    R"({"pubkey": "a", "dangerousAcceptInvalidCerts": true, "dangerous-accept-invalid-certs": true})",
                    "duplicate field `dangerousAcceptInvalidCerts`"},
        FailureCase{"DuplicateInsideWindows",
                    R"({"pubkey": "a", "windows": {"installMode": "quiet", "install-mode": "quiet"}})",
                    "duplicate field `installMode`"},
        FailureCase{"PubkeyNotText", R"({"pubkey": 5})", "invalid type: integer `5`, expected a string"},
        FailureCase{"EndpointsNotList", R"({"pubkey": "k", "endpoints": "https://a.example/"})",
                    R"(invalid type: string "https://a.example/", expected a sequence)"},
        FailureCase{"FlagNotBoolean", R"({"pubkey": "k", "dangerousAcceptInvalidHostnames": "yes"})",
                    R"(invalid type: string "yes", expected a boolean)"},
        FailureCase{"EndpointNotUrl", R"({"pubkey": "k", "endpoints": ["not a url"]})",
                    R"(invalid value: string "not a url", expected relative URL without a base)"},
        FailureCase{"UnknownInstallMode", R"({"pubkey": "k", "windows": {"installMode": "loud"}})",
                    "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
        FailureCase{"NotAnObject", R"(["pubkey"])", "invalid type: sequence, expected struct Config"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(UpdaterSettings, DuplicatesOutsideTheRecordsAreIgnored) {
  // Unknown members and objects nested in other members are not settings records.
  auto settings = read_updater_settings_text(
      R"({"pubkey": "k", "extra": 1, "extra": 2, "other": {"pubkey": 1, "pubkey": 2}})");
  // The repeated extra is an unknown member, and the inner pubkey members are numbers inside
  // another unknown one; neither the duplicate check nor the type check may reach them.
  EXPECT_TRUE(settings) << settings.error().text;
}

TEST(UpdaterSettings, ReadsFromAJsonValueToo) {
  // In this initializer the list of pairs becomes an object, while the braces around the single
  // URL make an array of one string.
  auto settings = read_updater_settings(nlohmann::json{{"pubkey", "k"}, {"endpoints", {"https://a.example/"}}});
  ASSERT_TRUE(settings) << settings.error().text;
  EXPECT_EQ(settings->endpoints.at(0).href(), "https://a.example/");

  // A parsed object cannot hold one key twice, but the two spellings are different keys, so the
  // reader itself must notice that they name one setting.
  auto both_names = read_updater_settings(
      nlohmann::json{{"pubkey", "k"}, {"dangerousAcceptInvalidCerts", true}, {"dangerous-accept-invalid-certs", false}});
  ASSERT_FALSE(both_names);
  EXPECT_EQ(both_names.error().text, "duplicate field `dangerousAcceptInvalidCerts`");
}

TEST(UpdaterSettings, InvalidJsonTextFails) {
  // The text stops after the colon, so it fails as JSON before any member is looked at, and the
  // kind is ManifestFormat.
  auto settings = read_updater_settings_text(R"({"pubkey": )");
  ASSERT_FALSE(settings);
  EXPECT_EQ(kind_of(settings.error()), UpdateErrorKind::ManifestFormat);
}

}  // namespace
}  // namespace trelmark::update
