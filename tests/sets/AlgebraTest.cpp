// The parts of the command sets that are plain functions: event targets and names, the listener registry, path
// text, and the folder tables of macOS and XDG desktops.
#include <gmock/gmock.h>

#include "bridge/sets/EventRegistry.h"
#include "bridge/sets/PathAlgebra.h"
#include "platform/Directories.h"

namespace trelmark::testing {
namespace {

using bridge::EventTarget;
using bridge::TargetKind;

TEST(EventTargets, AnEmissionReachesTheListenersOfItsTable) {
  const EventTarget any{TargetKind::Any, ""}, app{TargetKind::App, ""};
  auto any_label = [](std::string l) { return EventTarget{TargetKind::AnyLabel, std::move(l)}; };
  auto window = [](std::string l) { return EventTarget{TargetKind::Window, std::move(l)}; };
  auto webview = [](std::string l) { return EventTarget{TargetKind::Webview, std::move(l)}; };
  auto both = [](std::string l) { return EventTarget{TargetKind::WebviewWindow, std::move(l)}; };
  // Rows give the emission first and the listener second, the reverse of the argument order of
  // receives(). An AnyLabel emission reaches the three window and web view kinds that carry its
  // label, but not App. A Window, Webview or WebviewWindow emission reaches its own kind or
  // AnyLabel with the same label, so a Window emission misses a WebviewWindow listener of the same
  // name. Labels compare with regard to case.
  struct Case {
    EventTarget emission, listener;
    bool receives;
  } cases[] = {
      // A listener for Any takes every emission of its name; an emission to Any reaches everyone.
      {app, any, true},           {window("main"), any, true},  {any, app, true},
      {any, window("x"), true},
      {any_label("main"), any_label("main"), true},           {any_label("main"), window("main"), true},
      {any_label("main"), webview("main"), true},             {any_label("main"), both("main"), true},
      {any_label("main"), app, false},                        {any_label("main"), window("other"), false},
      {window("main"), any_label("main"), true},              {window("main"), window("main"), true},
      {window("main"), webview("main"), false},               {window("main"), both("main"), false},
      {window("main"), window("Main"), false},
      {webview("main"), any_label("main"), true},             {webview("main"), webview("main"), true},
      {webview("main"), window("main"), false},
      {both("main"), any_label("main"), true},                {both("main"), both("main"), true},
      {both("main"), window("main"), false},
      {app, app, true},           {app, any_label("main"), false}, {app, window("main"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bridge::receives(c.listener, c.emission), c.receives)
        << bridge::to_json(c.listener) << " hearing " << bridge::to_json(c.emission);
  }
}

// Letters and digits of other scripts count, such as the Arabic digit in "число٣", so the check
// has to look at characters rather than bytes. The empty name passes too.
TEST(EventNames, LettersDigitsAndFourMarksOnly) {
  for (std::string name : {"", "a", "trelmark://resize", "Ab09-/:_", "événement", "日本語", "число٣"}) {
    EXPECT_TRUE(bridge::is_valid_event_name(name)) << name;
  }
  for (std::string name : {"a b", "a.b", "a!", "tab\t", "emoji😀", "a\nb"}) {
    EXPECT_FALSE(bridge::is_valid_event_name(name)) << name;
  }
}

TEST(EventRegistry, IdsComeFromOneCounterAndUnlistenReachesEveryWebView) {
  bridge::EventRegistry registry;
  const EventTarget any{TargetKind::Any, ""};
  // For a page listener the id is drawn first and handed to add_page; add_native draws its own and
  // returns it. Both use the same counter, hence 0, 1, 2 here.
  auto first = registry.next_id();
  registry.add_page("main", "e", any, first);
  auto native = registry.add_native("e", any, [](const bridge::Json&) {});
  auto second = registry.next_id();
  registry.add_page("other", "e", any, second);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(native, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_THAT(registry.page_ids("main", "e", bridge::to_everyone()), ::testing::ElementsAre(0u));
  // Removal names the event and the id but no web view, so the entry of "other" has to be found
  // without its label.
  registry.remove_page("e", second);
  EXPECT_TRUE(registry.page_ids("other", "e", bridge::to_everyone()).empty());
  // What remains is the page listener of "main"; the native listener of the same event is not
  // counted as a page recipient.
  EXPECT_EQ(registry.page_recipients("e", bridge::to_everyone()).size(), 1u);
}

TEST(EventRegistry, AnEmissionFromInsideANativeHandlerWaitsForTheCurrentDelivery) {
  bridge::EventRegistry registry;
  const EventTarget any{TargetKind::Any, ""};
  std::vector<std::string> heard;
  // The handler emits while its own event is still being delivered. That emission must be queued:
  // delivered at once, "second" would be heard before "first done" and before the other listener
  // of "first".
  registry.add_native("first", any, [&](const bridge::Json& event) {
    heard.push_back("first:" + event["payload"].dump());
    registry.emit_native("second", 2, bridge::to_everyone());
    heard.push_back("first done");
  });
  registry.add_native("first", any, [&](const bridge::Json&) { heard.push_back("first, second listener"); });
  registry.add_native("second", any, [&](const bridge::Json& event) {
    heard.push_back("second:" + event["payload"].dump() + " id " + event["id"].dump());
  });
  registry.emit_native("first", 1, bridge::to_everyone());
  // The two listeners of "first" took ids 0 and 1, so the listener of "second" reports id 2.
  EXPECT_THAT(heard, ::testing::ElementsAre("first:1", "first done", "first, second listener", "second:2 id 2"));
}

TEST(PathAlgebra, TakesPathsApartAndPutsThemTogether) {
  namespace path = bridge::path;
  // normalize resolves ".." while dirname keeps it: "/a/./b/../c.tar.gz" normalizes to
  // "/a/c.tar.gz", but its dirname is "/a/b/..", with just the "." dropped. An absent value and an
  // empty one differ: "name." has the empty extension, ".bashrc" has none. A path ending in ".."
  // has a dirname but no basename.
  struct Case {
    std::string input, normalized;
    std::optional<std::string> dirname, basename, extname;
  } cases[] = {
      {"/", "/", std::nullopt, std::nullopt, std::nullopt},
      {"", ".", std::nullopt, std::nullopt, std::nullopt},
      {".", ".", std::nullopt, std::nullopt, std::nullopt},
      {"a", "a", ".", "a", std::nullopt},
      {"/a/b.txt", "/a/b.txt", "/a", "b.txt", "txt"},
      {"/a/./b/../c.tar.gz", "/a/c.tar.gz", "/a/b/..", "c.tar.gz", "gz"},
      {"a/b/", "a/b", "a", "b", std::nullopt},
      {"/a/..", "/", "/a", std::nullopt, std::nullopt},
      {"../../x", "x", "../..", "x", std::nullopt},
      {"/.bashrc", "/.bashrc", "/", ".bashrc", std::nullopt},
      {"name.", "name.", ".", "name.", ""},
      {"//a//b", "/a/b", "/a", "b", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path::normalize(c.input), c.normalized) << c.input;
    EXPECT_EQ(path::dirname(c.input), c.dirname) << c.input;
    EXPECT_EQ(path::basename(c.input), c.basename) << c.input;
    EXPECT_EQ(path::extname(c.input), c.extname) << c.input;
  }
  // Joined, the pieces read a/b/../c/./d; the empty piece adds nothing, and ".." then removes "b".
  EXPECT_EQ(path::join({"a", "b/", "", "../c", "./d"}), "a/c/d");
  // join treats a later absolute piece as a plain continuation.
  EXPECT_EQ(path::join({"/x", "/y"}), "/x/y");
  EXPECT_EQ(path::join({}), ".");
  EXPECT_EQ(path::resolve("/home/u", {"a", "../b", "c"}), "/home/u/b/c");
  // resolve starts again at an absolute piece, so "/etc" discards "/home/u/a", and "x/.." then
  // cancels itself out.
  EXPECT_EQ(path::resolve("/home/u", {"a", "/etc", "x/.."}), "/etc");
  EXPECT_EQ(path::resolve("/home/u", {}), "/home/u");
  EXPECT_TRUE(path::is_absolute("/x"));
  EXPECT_FALSE(path::is_absolute("x/y"));
  // Steps that could leave the resource folder turn into ordinary names: the root becomes _root_
  // and ".." becomes _up_. Nothing is cancelled, so "etc/.." stays as two folders, while "." is
  // dropped.
  EXPECT_EQ(path::resource_relative("/etc/../a/./b"), "_root_/etc/_up_/a/b");
  EXPECT_EQ(path::resource_relative("../icons/x.png"), "_up_/icons/x.png");
}

TEST(Folders, MacOsAndXdgTables) {
  using platform::BaseDirectory;
  // The user folders have names unlike the usual ones, which shows that the XDG table reads these
  // entries. With just MUSIC and DOCUMENTS given, the other user folders have no XDG answer, while
  // macOS builds its paths from the home folder.
  platform::FolderBases bases{"/home/u", "in.trelmark.app", "/res", "/tmp", "/home/u/.config",
                              "/home/u/.local/share", "/home/u/.cache", "/run/user/7",
                              {{"MUSIC", "/home/u/Musik"}, {"DOCUMENTS", "/home/u/Docs"}}};
  // An empty column means that the system has no such folder. Code 23 is a valid code although
  // neither table has a path for it.
  struct Case {
    int code;
    std::optional<std::string> macos, xdg;
  } cases[] = {
      {1, "/home/u/Music", "/home/u/Musik"},
      {2, "/home/u/Library/Caches", "/home/u/.cache"},
      {3, "/home/u/Library/Application Support", "/home/u/.config"},
      {4, "/home/u/Library/Application Support", "/home/u/.local/share"},
      {5, "/home/u/Library/Application Support", "/home/u/.local/share"},
      {6, "/home/u/Documents", "/home/u/Docs"},
      {7, "/home/u/Downloads", std::nullopt},
      {8, "/home/u/Pictures", std::nullopt},
      {9, "/home/u/Public", std::nullopt},
      {10, "/home/u/Movies", std::nullopt},
      {11, "/res", "/res"},
      {12, "/tmp", "/tmp"},
      {13, "/home/u/Library/Application Support/in.trelmark.app", "/home/u/.config/in.trelmark.app"},
      {14, "/home/u/Library/Application Support/in.trelmark.app", "/home/u/.local/share/in.trelmark.app"},
      {15, "/home/u/Library/Application Support/in.trelmark.app", "/home/u/.local/share/in.trelmark.app"},
      {16, "/home/u/Library/Caches/in.trelmark.app", "/home/u/.cache/in.trelmark.app"},
      {17, "/home/u/Library/Logs/in.trelmark.app", "/home/u/.local/share/in.trelmark.app/logs"},
      {18, "/home/u/Desktop", std::nullopt},
      {19, std::nullopt, "/home/u/.local/bin"},
      {20, "/home/u/Library/Fonts", "/home/u/.local/share/fonts"},
      {21, "/home/u", "/home/u"},
      {22, std::nullopt, "/run/user/7"},
      {23, std::nullopt, std::nullopt},
  };
  // The number is turned into a directory value first; the assertion stops the test before an
  // empty result is dereferenced.
  for (const auto& c : cases) {
    auto code = platform::base_directory(c.code);
    ASSERT_TRUE(code) << c.code;
    EXPECT_EQ(platform::macos_directory(*code, bases), c.macos) << c.code;
    EXPECT_EQ(platform::xdg_directory(*code, bases), c.xdg) << c.code;
  }
  // 0 and 24 lie just outside the accepted range of 1 to 23.
  EXPECT_FALSE(platform::base_directory(0));
  EXPECT_FALSE(platform::base_directory(24));
}

}  // namespace
}  // namespace trelmark::testing
