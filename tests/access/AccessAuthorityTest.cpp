// The authority of this build: which page, window and command get through, end to end from the page URL.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "access/SiteHost.h"
#include "bridge/AccessAuthority.h"
#include "bridge/AccessOrigin.h"
#include "bridge/Capability.h"

namespace trelmark::bridge {
namespace {

using ::testing::ElementsAre;

constexpr const char* kNotify = "plugin:notification|notify";

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class AccessAuthorityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = make_access_authority();
    ASSERT_TRUE(made) << made.error().text;
    authority_ = std::move(*made);
    auto table = resolve_capability(builtin_catalog(), builtin_capability(host_));
    ASSERT_TRUE(table) << table.error().text;
    table_ = std::move(*table);
  }

  static CallOrigin origin_of(std::string_view page_url) {
    static const std::vector<std::string> schemes = {"ipc", "trelmark"};
    return classify_origin(page_url, schemes);
  }

  // As the call gate asks: origin from the page URL with the web view's schemes, then the lookup.
  const GrantEntry* resolve(std::string_view command, std::string_view page_url, std::string_view window = "main",
                            std::string_view webview = "main") const {
    return authority_->resolve_access(command, window, webview, origin_of(page_url));
  }

  // How many entries of the table that the authority is built from admit the call: the authority answers with
  // the first, so where it matters the test makes sure that it is the only one.
  std::size_t admitting(std::string_view command, std::string_view page_url) const {
    const CallOrigin origin = origin_of(page_url);
    return static_cast<std::size_t>(std::ranges::count_if(
        table_.allowed.at(std::string(command)),
        [&](const GrantEntry& entry) { return entry.admits("main", "main", origin); }));
  }

  static std::string site(std::string_view rest = "/") { return "https://" + host_ + std::string(rest); }

  static inline const std::string host_ = access_test::site_host();
  std::shared_ptr<AccessAuthority> authority_;
  AccessTable table_;
};

TEST_F(AccessAuthorityTest, GrantsTheSiteAndItsSubdomainsOnly) {
  struct Case {
    std::string url;
    bool granted;
  };
  const Case cases[] = {
      {site(), true},
      {site(""), true},
      {site("/any/depth/page.html"), true},
      {site("/?q=1&r=2"), true},
      {site("/path#fragment"), true},
      {site(":47443/"), true},
      {site(":8443/other?port#yes"), true},
      {"https://someone:secret@" + host_ + "/", true},
      {"https://" + std::string(host_.size(), 'x') + "." + host_ + "/", true},
      {"https://a." + host_ + "/", true},
      {"https://a.b.c." + host_ + ":47443/deep/path?q#f", true},
      {"https://" + upper(host_) + "/", true},  // host names are lower-cased when the URL is parsed
      {"trelmark://localhost/", true},
      {"http://" + host_ + "/", false},
      {"http://a." + host_ + "/", false},
      {"wss://" + host_ + "/", false},
      {"ftp://" + host_ + "/", false},
      {"file:///" + host_, false},
      {"https://" + host_ + ".evil.example/", false},
      {"https://evil" + host_ + "/", false},
      {"https://evil-" + host_ + "/", false},
      {"https://" + host_ + "@evil.example/", false},
      {"https://" + host_ + ":x@evil.example/", false},
      {"https://evil.example/" + host_, false},
      {"https://evil.example/?u=https://" + host_, false},
      {"https://evil.example/#" + host_, false},
      {"https://localhost/", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(kNotify, c.url) != nullptr, c.granted) << c.url;
  }
}

TEST_F(AccessAuthorityTest, ReturnsTheEntryThatMatched) {
  const auto* from_site = resolve(kNotify, site("/x"));
  ASSERT_TRUE(from_site);
  ASSERT_EQ(admitting(kNotify, site("/x")), 1u);
  EXPECT_EQ(from_site->context.remote->source(), "https://" + host_);

  const auto* from_subdomain = resolve(kNotify, "https://app." + host_ + "/");
  ASSERT_TRUE(from_subdomain);
  ASSERT_EQ(admitting(kNotify, "https://app." + host_ + "/"), 1u);
  EXPECT_EQ(from_subdomain->context.remote->source(), "https://*." + host_);

  const auto* from_local = resolve(kNotify, "trelmark://localhost/index.html");
  ASSERT_TRUE(from_local);
  ASSERT_EQ(admitting(kNotify, "trelmark://localhost/index.html"), 1u);
  EXPECT_TRUE(from_local->context.is_local());
  EXPECT_THAT(from_local->windows, ElementsAre("main"));
}

TEST_F(AccessAuthorityTest, OnlyTheWindowMainIsGranted) {
  struct Case {
    const char* window;
    const char* webview;
    bool granted;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "other", true},  // no web-view patterns: the window decides
      {"other", "main", false},
      {"Main", "main", false},
      {"main2", "main", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(kNotify, site(), c.window, c.webview) != nullptr, c.granted)
        << c.window << " / " << c.webview;
  }
}

TEST_F(AccessAuthorityTest, CommandNamesAreExact) {
  for (const char* command :
       {"plugin:notification|Notify", "plugin:Notification|notify", "PLUGIN:notification|notify",
        "plugin:notification|notify ", " plugin:notification|notify", "plugin:notification|notify|x",
        "plugin:notification|", "plugin:notification", "notify", "plugin:nosuch|notify", ""}) {
    EXPECT_FALSE(resolve(command, site())) << command;
  }
}

TEST_F(AccessAuthorityTest, EveryCatalogCommandOutsideTheGrantsIsRefused) {
  // Granted, from the table test's list, by set; everything else that the catalog names must be refused.
  std::set<std::string> granted;
  std::size_t refused = 0;
  for (const auto& [key, manifest] : authority_->catalog()) {
    for (const auto& [id, permission] : manifest.permissions) {
      for (const std::string& command : permission.commands_allowed) {
        const std::string name = "plugin:" + std::string(command_set_name(key)) + "|" + command;
        if (resolve(name, site())) {
          granted.insert(name);
        } else {
          ++refused;
        }
      }
    }
  }
  EXPECT_EQ(granted.size(), 109u);
  EXPECT_EQ(granted.size() + refused, 193u);  // every command of the 15 manifests
  for (const char* command : {"plugin:autostart|enable", "plugin:process|restart", "plugin:updater|check",
                              "plugin:shell|execute", "plugin:shell|spawn", "plugin:window|create",
                              "plugin:webview|print", "plugin:notification|listChannels"}) {
    EXPECT_FALSE(granted.contains(command)) << command;
  }
  EXPECT_TRUE(granted.contains("plugin:shell|open"));
  EXPECT_TRUE(granted.contains("plugin:app|trelmark_version"));
}

// The page that the main window shows when the site cannot be loaded is an about:blank document: it must get
// nothing at all through the bridge, not even what the site gets.
TEST_F(AccessAuthorityTest, TheOfflinePagesOriginIsGrantedNothing) {
  std::size_t checked = 0;
  for (const auto& [key, manifest] : authority_->catalog()) {
    for (const auto& [id, permission] : manifest.permissions) {
      for (const std::string& command : permission.commands_allowed) {
        const std::string name = "plugin:" + std::string(command_set_name(key)) + "|" + command;
        EXPECT_FALSE(resolve(name, "about:blank")) << name;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 193u);
  EXPECT_FALSE(origin_of("about:blank").is_local());
}

// The call gate's remembered decision is the one the table gives, whatever was asked before it: by command, label
// and page, with no pair of command and label read as another, and after the memory filled up and was emptied.
TEST_F(AccessAuthorityTest, RemembersEachDecisionAsTheTableGivesIt) {
  static const std::vector<std::string> schemes = {"ipc", "trelmark"};
  const auto page = [](const std::string& text) -> CallerUrl {
    auto parsed = url::Url::parse(text);
    return parsed ? std::make_shared<const url::Url>(std::move(*parsed)) : nullptr;
  };
  const CallerUrl site_page = page(site("/app")), subdomain = page("https://app." + host_ + "/"),
                  elsewhere = page("https://example.com/"), local = page("trelmark://localhost/index.html"),
                  blank = page("about:blank"), same_site_again = page(site("/app"));
  struct Case {
    std::string command;
    std::string label;
    CallerUrl page;
    bool granted;
    bool local;
  };
  const std::string notif(std::string(kNotify).substr(0, std::string_view(kNotify).size() - 1));
  const Case cases[] = {
      {kNotify, "main", site_page, true, false},
      {kNotify, "main", same_site_again, true, false},
      {kNotify, "main", subdomain, true, false},
      {kNotify, "other", site_page, false, false},
      {kNotify, "main", elsewhere, false, false},
      {kNotify, "main", local, true, true},
      {kNotify, "main", blank, false, false},
      {kNotify, "main", nullptr, false, false},
      {notif, "ymain", site_page, false, false},  // the same characters as the granted call, split elsewhere
      {"plugin:shell|execute", "main", site_page, false, false},
      {"no_such_command", "main", local, false, true},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) {
      const auto decision = authority_->decide(c.command, c.label, c.page, schemes);
      const std::string asked = c.command + " / " + c.label + " / " + (c.page ? c.page->href() : "");
      EXPECT_EQ(decision.granted, c.granted) << asked;
      EXPECT_EQ(decision.local, c.local) << asked;
    }
    for (int i = 0; i < 300; ++i) {
      EXPECT_FALSE(authority_->decide("plugin:made|up" + std::to_string(i), "main", site_page, schemes).granted);
    }
  }
}

TEST_F(AccessAuthorityTest, HasNoApplicationManifest) { EXPECT_FALSE(authority_->has_app_manifest()); }

TEST(AccessAuthority, DenialsWinOverGrants) {
  const auto entry = GrantEntry{CallContext::local(), {"*"}, {}, std::nullopt};
  AccessTable table;
  table.allowed["plugin:toy|a"] = {entry};
  table.allowed["plugin:toy|b"] = {entry};
  table.denied["plugin:toy|b"] = {GrantEntry{CallContext::local(), {"secondary"}, {}, std::nullopt}};
  const AccessAuthority authority({}, std::move(table));
  const auto local = CallOrigin::local();
  EXPECT_TRUE(authority.resolve_access("plugin:toy|a", "secondary", "", local));
  EXPECT_TRUE(authority.resolve_access("plugin:toy|b", "main", "", local));
  EXPECT_FALSE(authority.resolve_access("plugin:toy|b", "secondary", "", local));
  EXPECT_FALSE(authority.resolve_access("plugin:toy|a", "main", "", CallOrigin::remote("https://example.com/")));
}

}  // namespace
}  // namespace trelmark::bridge
