// The image, menu and tray command sets in a headless application, called the way the page calls them.
#include <gmock/gmock.h>
#include <unistd.h>

#include "PageNames.h"
#include "bridge/ResourceTable.h"
#include "support/ShellHarness.h"
#include "support/Files.h"

namespace trelmark::testing {
namespace {

using nlohmann::json;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::SchemeRequest;
using platform::SchemeResponse;
using platform::headless::HeadlessWebView;

// Sends hand-made page requests through the headless web view and compares the JSON outcomes, and
// what the platform recorded, with the expected ones. Sets does the plumbing: with_app queues the
// test's steps and ends the application, call turns a command into a request and its response into
// an outcome, and labels and channel_messages turn menus and evaluated scripts into text. Tests
// create resources, keep their rids and pass them to later commands. Effects of events are read in
// a later step, once the loop has gone idle. The accelerator test calls the parser directly and
// needs no application.
const std::string kSite = TRELMARK_TEST_SITE_ORIGIN;

// A command's outcome: {"ok": value} or {"error": text}.
json ok(json value) { return {{"ok", std::move(value)}}; }
json error(const std::string& text) { return {{"error", text}}; }

class Sets : public ShellTest {
 public:
  Sets() {
    // The start_update_task hook serves here as a way to get hold of the application's handle.
    // Until it has run, app is empty, and call() reads the invoke key from it.
    options.start_update_task = [this](const ApplicationHandle& handle) { app = handle; };
  }

  // Runs `body` in the loop once the application is up; then `more` steps, each after the loop went idle.
  void with_app(std::function<void()> body, std::vector<std::function<void(platform::EventSink&)>> more = {}) {
    steps.push_back([this, body](HeadlessPlatform& platform, platform::EventSink&) {
      // Set before body runs, because webview() and the menu lookups in the tests go through this
      // pointer.
      front_end = &platform;
      body();
    });
    for (auto& step : more) {
      steps.push_back([step](HeadlessPlatform&, platform::EventSink& sink) { step(sink); });
    }
    // Comes after the test's own steps, so the loop ends with code 0 once they are done. A test
    // whose menu item quits the application ends before this step.
    steps.push_back([this](HeadlessPlatform&, platform::EventSink&) { app->exit(0); });
    // run() returns only when the loop has ended. That is why the tests may let their steps
    // capture local variables by reference.
    ASSERT_EQ(run(), 0) << captured_stderr;
  }

  HeadlessWebView& webview() { return front_end->window("main")->headless_webview(); }

  // "plugin:<set>|<command>" with `args`, from the site, answered at once.
  json call(const std::string& cmd, const json& args) {
    // The invoke key and the site's origin make the request look like one from the page. The
    // callback ids 1 and 2 fill the required headers; the outcome is read from the response and
    // not from those callbacks.
    platform::HttpHeaders headers{{"Content-Type", "application/json"},
                                  {std::string(names::INVOKE_KEY_HEADER), app->invoke_key()},
                                  {"Origin", kSite},
                                  {std::string(names::CALLBACK_HEADER), "1"},
                                  {std::string(names::ERROR_HEADER), "2"}};
    // Filled by the callback below, which captures it by reference, so a command must answer
    // before request() returns. Without an answer the result is a plain string with neither "ok"
    // nor "error", and the caller's check fails.
    std::optional<SchemeResponse> answer;
    webview().request(std::string(names::IPC_SCHEME), SchemeRequest{"POST", "ipc://localhost/" + cmd, headers,
                                                                     args.dump()},
                      [&](SchemeResponse response) { answer = std::move(response); });
    if (!answer) return "<no answer>";
    // Stays false when the status header is absent, so a JSON answer without it counts as an
    // error.
    bool succeeded = false;
    const std::string& type = answer->content_type;
    for (const auto& h : answer->headers) {
      if (h.name == names::RESPONSE_STATUS_HEADER) succeeded = h.value == "ok";
    }
    // Raw bytes are reduced to their count: a 128 x 128 RGBA image gives {"ok": {"bytes": 65536}}.
    if (type == "application/octet-stream") return ok({{"bytes", answer->body.size()}});
    // Another content type is not a command's answer, so its status and body are reported as text
    // and not parsed as JSON.
    if (type != "application/json") return error("status " + std::to_string(answer->status) + ": " + answer->body);
    json body = json::parse(answer->body);
    // An error body has to be a JSON string; get<std::string>() throws on another type.
    return succeeded ? ok(body) : error(body.get<std::string>());
  }
  json menu(const std::string& command, const json& args) { return call("plugin:menu|" + command, args); }
  json tray(const std::string& command, const json& args) { return call("plugin:tray|" + command, args); }
  json image(const std::string& command, const json& args) { return call("plugin:image|" + command, args); }

  // The value of a successful call; a failed one fails the test.
  json value(const json& outcome) {
    // Only records the failure, and null is returned so that the test goes on. A successful
    // command may also return null, which is why tests that expect null still go through value().
    EXPECT_TRUE(outcome.contains("ok")) << outcome.dump();
    return outcome.value("ok", json());
  }

  // What the page's channel `channel` was sent, in order.
  std::vector<std::string> channel_messages(int channel) {
    // The comma after the channel number is part of the prefix, so channel 4 would not pick up
    // scripts for channel 41.
    const std::string prefix =
        "window['" + std::string(names::BRIDGE_OBJECT) + "'].runCallback(" + std::to_string(channel) + ", { message: ";
    std::vector<std::string> messages;
    for (const auto& script : webview().evaluated()) {
      if (!script.starts_with(prefix)) continue;
      std::string rest = script.substr(prefix.size());
      // Cuts at the last ", index: " so that a message containing the same words stays whole. A
      // script with { message: "greet", index: ... } yields "greet" with its JSON quotes.
      messages.push_back(rest.substr(0, rest.rfind(", index: ")));
    }
    return messages;
  }

  std::optional<ApplicationHandle> app;
  // Not owned. It is set by the first step of with_app, so it must not be used before then.
  HeadlessPlatform* front_end = nullptr;
};

// Writes a menu as one line for comparison. "Save<s> Wrap(x) - More [Deep(off)]" is an item with
// the accelerator key s, a checked item, a separator and a submenu holding a disabled item.
// Modifiers of an accelerator are left out.
std::string labels(const platform::Menu& menu) {
  std::string text;
  // A std::function, because the lambda calls itself for submenus and a plain lambda has no name
  // to call.
  std::function<void(const std::vector<platform::MenuItem>&)> walk = [&](const auto& items) {
    for (const auto& item : items) {
      // A space goes before an item unless it is the first of the line or follows the "[" that
      // opens its submenu.
      text += text.empty() || text.back() == '[' ? "" : " ";
      text += item.standard == platform::StandardItem::Separator ? "-" : item.text;
      // An absent value means the item cannot be checked at all, while a false one prints "( )".
      if (item.checked) text += *item.checked ? "(x)" : "( )";
      if (!item.enabled) text += "(off)";
      if (item.accelerator) text += "<" + item.accelerator->key + ">";
      // An image shows only its width, enough to tell the test pictures apart; a named icon shows
      // its name.
      if (item.icon) text += "{" + std::to_string(item.icon->width) + "}";
      if (!item.icon_name.empty()) text += "{" + item.icon_name + "}";
      // Decided by the flag and not by the children, so an empty submenu still prints "[]".
      if (item.submenu) {
        text += " [";
        walk(item.children);
        text += "]";
      }
    }
  };
  walk(menu.items);
  return text;
}

TEST_F(Sets, MenusAreBuiltChangedAndShownAsTheApplicationMenu) {
  with_app([this] {
    auto item = value(menu("new", {{"kind", "MenuItem"}, {"options", {{"id", "save"}, {"text", "Save"},
                                                                        {"accelerator", "CmdOrCtrl+S"}}}}));
    ASSERT_TRUE(item.is_array());
    // A new menu object comes back as an array with the rid first and the id second; the id given
    // in the options is kept.
    EXPECT_EQ(item[1], "save");
    auto rid = item[0];
    // A menu with an existing item, new items given by their options (kind from the fields), and a submenu.
    auto bar = value(menu("new", {{"kind", "Menu"},
                                  {"options",
                                   {{"items",
                                     {{rid, "MenuItem"},
                                      {{"text", "Wrap"}, {"checked", true}},
                                      {{"item", "Separator"}},
                                      {{"text", "More"}, {"items", {{{"text", "Deep"}, {"enabled", false}}}}},
                                      {{"text", "Star"}, {"icon", {{"native", "Add"}}}}}}}}}));
    auto bar_rid = bar[0];
    EXPECT_EQ(bar[1], std::to_string(std::stoi(bar[1].get<std::string>())));  // a counter id, in decimal

    // Setting the application menu hands back a reference to the menu it replaces, whose items can
    // then be read like those of a page-made menu.
    auto previous = value(menu("set_as_app_menu", {{"rid", bar_rid}}));
    ASSERT_TRUE(previous.is_array()) << "the default application menu comes back";
    EXPECT_EQ(value(menu("items", {{"rid", previous[0]}, {"kind", "Menu"}})).size(), 6u);
    EXPECT_EQ(labels(*front_end->menu_at("application")), "Save<s> Wrap(x) - More [Deep(off)] Star{Add}");

    // Changes to any object show at once wherever its menu is shown.
    struct Change {
      std::string command;
      json args;
    } changes[] = {
        {"set_text", {{"rid", rid}, {"kind", "MenuItem"}, {"text", "Save all"}}},
        {"set_enabled", {{"rid", rid}, {"kind", "MenuItem"}, {"enabled", false}}},
        {"set_accelerator", {{"rid", rid}, {"kind", "MenuItem"}, {"accelerator", nullptr}}},
        {"prepend", {{"rid", bar_rid}, {"kind", "Menu"}, {"items", {{{"text", "First"}}}}}},
        {"insert", {{"rid", bar_rid}, {"kind", "Menu"}, {"items", {{{"text", "Second"}}}}, {"position", 1}}},
        {"remove_at", {{"rid", bar_rid}, {"kind", "Menu"}, {"position", 3}}},  // Wrap
        {"remove", {{"rid", bar_rid}, {"kind", "Menu"}, {"item", {rid, "MenuItem"}}}},
    };
    // The order matters, as the positions count on earlier changes. After prepend and insert the
    // menu is First, Second, Save all, Wrap, separator, More, Star, so remove_at 3 takes Wrap, and
    // remove then takes Save all by its reference.
    for (const auto& change : changes) EXPECT_TRUE(menu(change.command, change.args).contains("ok")) << change.command;
    EXPECT_EQ(labels(*front_end->menu_at("application")), "First Second - More [Deep(off)] Star{Add}");
    // The item has left the menu but its rid still works: removing an item does not close its
    // resource, and the changed text and state are kept.
    EXPECT_EQ(value(menu("text", {{"rid", rid}, {"kind", "MenuItem"}})), "Save all");
    EXPECT_EQ(value(menu("is_enabled", {{"rid", rid}, {"kind", "MenuItem"}})), false);

    // Read-back references carry the kind, and a new rid of the calling web view's table.
    auto items = value(menu("items", {{"rid", bar_rid}, {"kind", "Menu"}}));
    ASSERT_EQ(items.size(), 5u);
    // Index 2 is the separator, after First and Second. The kind is the third element of a
    // reference, behind rid and id.
    EXPECT_EQ(items[2][2], "Predefined");
    EXPECT_EQ(items[3][2], "Submenu");
    EXPECT_EQ(items[4][2], "Icon");
    auto deep = value(menu("get", {{"rid", bar_rid}, {"kind", "Menu"}, {"id", items[3][1]}}));
    EXPECT_EQ(deep[1], items[3][1]);
    // Asking for an unknown id, or removing at position 9 of a menu with five items, is a success
    // with null and not an error.
    EXPECT_EQ(value(menu("get", {{"rid", bar_rid}, {"kind", "Menu"}, {"id", "no such id"}})), nullptr);
    EXPECT_EQ(value(menu("remove_at", {{"rid", bar_rid}, {"kind", "Menu"}, {"position", 9}})), nullptr);
    EXPECT_EQ(value(menu("text", {{"rid", items[2][0]}, {"kind", "Predefined"}})), "");  // a separator

    // The default menu made on request, as a window's menu and as a context menu.
    auto fresh = value(menu("create_default", json::object()));
    // A null window stands for the calling one, as the lookup of "window main" on the next line
    // shows.
    EXPECT_EQ(value(menu("set_as_window_menu", {{"rid", fresh[0]}, {"window", nullptr}})), nullptr);
    EXPECT_THAT(labels(*front_end->menu_at("window main")), HasSubstr("Edit ["));
    EXPECT_TRUE(menu("popup", {{"rid", bar_rid}, {"kind", "Menu"}, {"window", "main"},
                               {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}})
                    .contains("ok"));
    // The platform logs the popup with the menu's id, so the generated id of bar is put into the
    // expected line.
    EXPECT_TRUE(saw("popup main " + bar[1].get<std::string>() + " at 10,20 logical"));
  });
}

TEST_F(Sets, MenuCommandsFailWithTheirTexts) {
  with_app([this] {
    auto item = value(menu("new", {{"kind", "MenuItem"}, {"options", {{"text", "A"}}}}));
    auto sub = value(menu("new", {{"kind", "Submenu"}, {"options", {{"text", "S"}}}}));
    auto bar = value(menu("new", {{"kind", "Menu"}, {"options", {{"items", {{sub[0], "Submenu"}}}}}}));
    auto check = value(menu("new", {{"kind", "Check"}, {"options", {{"text", "C"}}}}));
    // The rid is handed out at run time, so the expected messages have to be built from it.
    const std::string item_rid = std::to_string(item[0].get<unsigned>());
    struct Case {
      // Each case must fail, so the four objects above serve the whole table unchanged. A rid of
      // the wrong kind gives the same message as a rid that does not exist. Position 2 is past the
      // end because bar holds just the one submenu, and it is refused even though there are no
      // items to insert.
      std::string command;
      json args;
      std::string message;
    } cases[] = {
        {"text", {{"rid", 7}, {"kind", "MenuItem"}}, "The resource id 7 is invalid."},
        {"text", {{"rid", item[0]}, {"kind", "Check"}}, "The resource id " + item_rid + " is invalid."},
        {"append", {{"rid", item[0]}, {"kind", "MenuItem"}, {"items", json::array()}}, "unexpected menu item kind"},
        {"append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{sub[0], "Submenu"}}}},
         "menu error: a submenu cannot contain itself"},
        {"append", {{"rid", sub[0]}, {"kind", "Submenu"}, {"items", {{bar[0], "Menu"}}}},
         "menu error: a Menu cannot be an item of another menu"},
        {"insert", {{"rid", bar[0]}, {"kind", "Menu"}, {"items", json::array()}, {"position", 2}},
         "menu error: position 2 is past the end of the menu"},
        {"remove", {{"rid", bar[0]}, {"kind", "Menu"}, {"item", {item[0], "MenuItem"}}},
         "menu error: the item is not in this menu"},
        {"set_accelerator", {{"rid", item[0]}, {"kind", "MenuItem"}, {"accelerator", "Ctrl+Nope"}},
         "menu error: invalid accelerator `Ctrl+Nope`: unknown key `Nope`"},
        {"set_icon", {{"rid", sub[0]}, {"kind", "Submenu"}, {"icon", {{"native", "Nope"}}}},
         "menu error: unknown native icon `Nope`"},
        {"is_checked", {{"rid", item[0]}}, "The resource id " + item_rid + " is invalid."},
        {"set_checked", {{"rid", check[0]}}, "command set_checked missing required key checked"},
        {"new", {{"kind", "Bar"}},
         "invalid args `kind` for command `new`: unknown variant `Bar`, expected one of `Menu`, `MenuItem`, "
         "`Predefined`, `Submenu`, `Check`, `Icon`"},
        {"new", {{"kind", "Predefined"}, {"options", {{"item", "Teleport"}}}},
         "invalid args `options` for command `new`: field `item`: unknown predefined item `Teleport`"},
        {"popup", {{"rid", bar[0]}, {"kind", "Menu"}, {"window", "other"}}, "window not found"},
        {"set_as_app_menu", {{"rid", sub[0]}}, "The resource id " + std::to_string(sub[0].get<unsigned>()) +
                                                   " is invalid."},
    };
    // Compares the whole outcome, so a success, or a message that differs in one character, fails
    // with the command and its arguments printed.
    for (const auto& c : cases) EXPECT_EQ(menu(c.command, c.args), error(c.message)) << c.command << c.args;
  });
}

TEST_F(Sets, ActivationsReachThePageByIdAndOpenAndQuitStillReachTheShell) {
  // Declared outside the steps because a later one needs the check item's rid, made[1][0].
  std::vector<json> made;
  // The steps take turns: make the items, send the activations, read their effects, choose "quit".
  // The step after that must not be reached, so reaching it is the failure.
  with_app(
      [&] {
        // "__CHANNEL__:41" is how the page passes a channel as an argument; messages sent to it
        // are found again with channel_messages(41).
        made.push_back(value(menu("new", {{"kind", "MenuItem"}, {"options", {{"id", "greet"}}},
                                          {"handler", "__CHANNEL__:41"}})));
        made.push_back(value(menu("new", {{"kind", "Check"}, {"options", {{"id", "wrap"}, {"checked", false}}},
                                          {"handler", "__CHANNEL__:42"}})));
        // Without a handler, activating this item has nobody to tell and must do no harm.
        made.push_back(value(menu("new", {{"kind", "MenuItem"}, {"options", {{"id", "silent"}}}})));
        // A nested item carries its own handler; "open" and "quit" also do what the shell's items do.
        made.push_back(value(menu(
            "new", {{"kind", "Menu"},
                    {"options", {{"items", {{{"id", "open"}, {"text", "Show"}, {"handler", "__CHANNEL__:43"}},
                                            {{"id", "quit"}, {"text", "Leave"}}}}}}})));
        // Hidden first, so that finding the window visible later proves that "open" showed it.
        ASSERT_TRUE(front_end->window("main")->hide());
      },
      {[](platform::EventSink& sink) {
         // Reports the ids as the platform does when an item is chosen. "nobody" belongs to no
         // item and must pass without effect, like "silent".
         for (const char* id : {"greet", "wrap", "silent", "nobody", "open"}) sink.menu_activated(id);
       },
       [&](platform::EventSink&) {
         // The message is JSON text, so the id arrives with its quotes. ElementsAre also rules out
         // a second message for the same choice.
         EXPECT_THAT(channel_messages(41), ElementsAre("\"greet\""));
         EXPECT_THAT(channel_messages(42), ElementsAre("\"wrap\""));
         EXPECT_THAT(channel_messages(43), ElementsAre("\"open\""));
         EXPECT_TRUE(front_end->window("main")->is_visible());
         // A check item flips when chosen, before its handler hears of it.
         EXPECT_EQ(value(menu("is_checked", {{"rid", made[1][0]}})), true);
       },
       [](platform::EventSink& sink) { sink.menu_activated("quit"); },
       [](platform::EventSink&) { ADD_FAILURE() << "the page's \"quit\" item did not end the application"; }});
}

// A PNG file cut after its header, which declares `width` x `height` RGBA pixels.
json png_header(std::uint32_t width, std::uint32_t height) {
  // Holds the chunk's type and data together, since the checksum covers both but not the length in
  // front of them.
  std::vector<std::uint8_t> chunk{'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {width, height}) {
    // PNG numbers are big-endian, so the highest byte goes first: 60000 becomes 0, 0, 0xEA, 0x60.
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  // Eight bits a channel, colour type 6 (RGBA), the standard compression and filter methods, and
  // no interlacing.
  chunk.insert(chunk.end(), {8, 6, 0, 0, 0});
  // A correct checksum is needed so that the decoder gets as far as the declared size and does not
  // stop at a damaged chunk.
  std::uint32_t crc = 0xffffffff;
  for (std::uint8_t byte : chunk) {
    crc ^= byte;
    // The CRC-32 step, one bit at a time. Subtracting the low bit from 0 gives a mask of all ones
    // or all zeros, so the polynomial is applied only when that bit is set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  crc ^= 0xffffffff;
  // The file signature, then the length of the chunk's data: 4 bytes of width, 4 of height and the
  // 5 above make 13.
  std::vector<std::uint8_t> file{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  file.insert(file.end(), chunk.begin(), chunk.end());
  for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<std::uint8_t>(crc >> shift));
  return file;
}

json png_bytes() {
  std::string png = test_support::read_file(TRAY_PNG);
  // Goes through unsigned bytes because a command accepts only 0 to 255. The first byte of a PNG
  // becomes 137 and not a negative number.
  return json(std::vector<std::uint8_t>(png.begin(), png.end()));
}

TEST_F(Sets, ImagesAreDecodedReadBackAndUsedAsIcons) {
  with_app([this] {
    auto rid = value(image("from_bytes", {{"bytes", png_bytes()}}));
    EXPECT_EQ(value(image("size", {{"rid", rid}})), json({{"width", 128}, {"height", 128}}));
    EXPECT_EQ(value(image("rgba", {{"rid", rid}})), json({{"bytes", 128 * 128 * 4}}));
    auto from_path = value(image("from_path", {{"path", TRAY_PNG}}));
    // Loading the same picture again makes a second resource with a rid of its own.
    EXPECT_NE(from_path, rid);
    // Two pixels in one row need 2 x 1 x 4 = 8 bytes, exactly what is given.
    auto tiny = value(image("new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}}));
    EXPECT_EQ(value(image("size", {{"rid", tiny}})), json({{"width", 2}, {"height", 1}}));

    // Every form of image argument: a rid, a path, bytes, raw pixels.
    auto menu_rid = value(menu("new", {{"kind", "Menu"},
                                       {"options",
                                        {{"items",
                                          {{{"text", "a"}, {"icon", rid}},
                                           {{"text", "b"}, {"icon", TRAY_PNG}},
                                           {{"text", "c"}, {"icon", png_bytes()}},
                                           {{"text", "d"}, {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}}}}}}}}))[0];
    ASSERT_TRUE(value(menu("set_as_app_menu", {{"rid", menu_rid}})).is_array());
    // The widths show that each form was decoded: the rid, the path and the bytes lead to the same
    // 128-pixel picture, the raw pixels to one of width 1.
    EXPECT_EQ(labels(*front_end->menu_at("application")), "a{128} b{128} c{128} d{1}");
  });
}

TEST_F(Sets, ImageErrorsCarryTheDecodersAndTheFilesMessages) {
  with_app([this] {
    // The start of a JPEG file (its marker and JFIF header), padded.
    json jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 72, 0, 72, 0, 0};
    // Brings the data to 64 bytes, longer than a PNG signature and header together, so the refusal
    // comes from the first bytes and not from a short input.
    for (int i = 0; i < 44; ++i) jpeg.push_back(0);
    json truncated = png_bytes();
    // The first 100 bytes keep the signature and the header whole, so this fails later than the
    // JPEG does, when the rest is missing.
    truncated.erase(truncated.begin() + 100, truncated.end());
    struct Case {
      // The value 300 is refused while the arguments are read, so that message names the argument.
      // Three valid bytes get further and fail the size check, since a 1 x 1 image needs four.
      std::string command;
      json args;
      std::string message;
    } cases[] = {
        {"from_bytes", {{"bytes", jpeg}}, "failed to process image: invalid signature"},
        {"from_bytes", {{"bytes", truncated}}, "failed to process image: "},  // the decoder says what is missing
        // A few bytes that declare gigabytes of pixels are refused before anything is allocated.
        {"from_bytes", {{"bytes", png_header(60000, 60000)}}, "failed to process image: image too large"},
        {"from_path", {{"path", "/nonexistent/icon.png"}},
         "cannot read /nonexistent/icon.png: No such file or directory"},
        {"new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
         "failed to process image: 3 bytes of RGBA data do not make a 1 x 1 image"},
        {"new", {{"rgba", {1, 2, 300, 4}}, {"width", 1}, {"height", 1}},
         "invalid args `rgba` for command `new`: invalid value: integer `300`, expected a byte (0 to 255)"},
        {"size", {{"rid", 5}}, "The resource id 5 is invalid."},
        {"rgba", json::object(), "command rgba missing required key rid"},
    };
    for (const auto& c : cases) {
      auto outcome = image(c.command, c.args);
      // Stops here if the command succeeded, because reading a missing "error" as a string on the
      // next line would throw.
      ASSERT_TRUE(outcome.contains("error")) << c.command << c.args;
      // Only the start is compared, which leaves the decoder's own wording for the truncated file
      // open.
      EXPECT_THAT(outcome["error"].get<std::string>(), ::testing::StartsWith(c.message)) << c.command;
    }
  });
}

TEST_F(Sets, TrayIconsLiveInTheApplicationsTableAndAreFoundByTheirIds) {
  // The shell's icon is named after the process id, as in "4321-1" for process 4321. The headless
  // application runs in this process, so getpid() gives the right number.
  const std::string shell_id = std::to_string(getpid()) + "-1";
  json own;
  with_app(
      [&] {
        // The shell's own icon, found by its identifier and driven like any other.
        auto shell_rid = value(tray("get_by_id", {{"id", shell_id}}));
        // The page gets the rid that the application itself holds for the icon, so both drive one
        // resource and not a copy.
        EXPECT_EQ(shell_rid, *app->status_item_rid(shell_id));
        EXPECT_TRUE(tray("set_tooltip", {{"rid", shell_rid}, {"tooltip", "Busy"}}).contains("ok"));
        EXPECT_TRUE(saw("status-item " + shell_id + " tooltip Busy"));
        // Looking up an unknown id succeeds with null, unlike remove_by_id, which fails for it
        // below.
        EXPECT_EQ(value(tray("get_by_id", {{"id", "nobody"}})), nullptr);

        auto bar = value(menu("new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "Hello"}}}}}}}));
        // Kept outside this step because of its lifetime in the table: the icon must still be
        // there when the events arrive. The result is the rid followed by the id.
        own = value(tray("new", {{"options",
                                  {{"id", "mine"},
                                   {"icon", {{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}}},
                                   {"menu", {bar[0], "Menu"}},
                                   {"tooltip", "Mine"},
                                   {"title", "7"},
                                   {"menuOnLeftClick", false}}},
                                 {"handler", "__CHANNEL__:51"}}));
        ASSERT_EQ(own[1], "mine");
        // The icon is in the application's own resource table.
        EXPECT_TRUE(app->resources().contains(own[0].get<unsigned>()));
        auto made = front_end->status_item();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->tooltip, "Mine");
        EXPECT_EQ(made->title, "7");
        EXPECT_FALSE(made->menu_on_left_click);
        EXPECT_EQ(made->icon.width, 1u);
        EXPECT_EQ(labels(*front_end->menu_at("status-item mine")), "Hello");
        // The icon's menu follows changes to it.
        EXPECT_TRUE(menu("append", {{"rid", bar[0]}, {"kind", "Menu"}, {"items", {{{"text", "World"}}}}}).contains("ok"));
        // The menu was changed through its own rid, without setting it on the icon again.
        EXPECT_EQ(labels(*front_end->menu_at("status-item mine")), "Hello World");

        auto rid = own[0];
        struct Case {
          // The rid is left out here and added in the loop. The line is what the platform logs
          // after "status-item mine ": a null icon is logged as 0x0 and a null title as nothing
          // after the space.
          std::string command;
          json args;
          std::string line;
        } cases[] = {
            {"set_icon", {{"icon", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}}}}, "icon 2x1"},
            {"set_icon", {{"icon", nullptr}}, "icon 0x0"},
            {"set_menu", {{"menu", nullptr}}, "menu none"},
            {"set_tooltip", {{"tooltip", "Tip"}}, "tooltip Tip"},
            {"set_title", {{"title", nullptr}}, "title "},
            {"set_visible", {{"visible", false}}, "hide"},
            {"set_temp_dir_path", {{"path", "/tmp/icons"}}, "temp-dir /tmp/icons"},
            {"set_icon_as_template", {{"asTemplate", true}}, "template yes"},
            {"set_icon_with_as_template", {{"icon", nullptr}, {"asTemplate", false}}, "template no"},
            {"set_show_menu_on_left_click", {{"onLeft", true}}, "menu-on-left-click yes"},
        };
        // Taken by value, because the loop adds the icon's rid to the arguments.
        for (auto c : cases) {
          c.args["rid"] = rid;
          EXPECT_EQ(tray(c.command, c.args), ok(nullptr)) << c.command;
          EXPECT_TRUE(saw("status-item mine " + c.line)) << c.command;
        }
        struct Failure {
          // These rows carry their own rid where one is needed. The menu reference names a real
          // rid with the wrong kind, and the new icon is refused because "mine" is still in use.
          std::string command;
          json args;
          std::string message;
        } failures[] = {
            {"set_menu", {{"rid", rid}, {"menu", {bar[0], "MenuItem"}}}, "unexpected menu item kind"},
            {"set_title", {{"rid", 3}, {"title", "x"}}, "The resource id 3 is invalid."},
            {"new", {{"options", {{"id", "mine"}}}}, "tray icon error: an icon with the id mine exists already"},
            {"remove_by_id", {{"id", "nobody"}}, "Can't find a tray associated with this id: nobody"},
        };
        for (const auto& f : failures) EXPECT_EQ(tray(f.command, f.args), error(f.message)) << f.command;
      },
      {[&](platform::EventSink& sink) {
         // The fields are the icon's id, the event's type, the button, its state and the x and y
         // position.
         sink.status_item_event({"mine", "Click", "Left", "Down", 3, 4});
         // Button and state are empty for this event, and the message the page gets leaves both
         // keys out.
         sink.status_item_event({"mine", "Enter", "", "", 5, 6});
         sink.status_item_event({shell_id, "Click", "Left", "Up", 1, 1});  // nobody listens to the shell's icon
       },
       [&](platform::EventSink&) {
         // nlohmann::json writes object keys in alphabetical order, so whole messages can be
         // compared as text. The rectangle repeats the position and has size 0.
         EXPECT_THAT(channel_messages(51),
                     ElementsAre(R"({"button":"Left","buttonState":"Down","id":"mine","position":{"x":3.0,"y":4.0},)"
                                 R"("rect":{"position":{"x":3.0,"y":4.0},"size":{"height":0,"width":0}},)"
                                 R"("type":"Click"})",
                                 R"({"id":"mine","position":{"x":5.0,"y":6.0},"rect":{"position":{"x":5.0,"y":6.0},)"
                                 R"("size":{"height":0,"width":0}},"type":"Enter"})"));
         EXPECT_EQ(tray("remove_by_id", {{"id", "mine"}}), ok(nullptr));
         EXPECT_TRUE(saw("status-item mine remove"));
         // After the removal the id leads nowhere: a lookup gives null and a second removal is an
         // error.
         EXPECT_EQ(tray("get_by_id", {{"id", "mine"}}), ok(nullptr));
         EXPECT_EQ(tray("remove_by_id", {{"id", "mine"}}), error("Can't find a tray associated with this id: mine"));
         // Closed by its rid, the shell's icon is gone and its identifier names nothing any more.
         auto shell_rid = *app->status_item_rid(shell_id);
         // Closing works once; the second close finds the rid invalid. That shows the resource has
         // left the table and was not just hidden.
         EXPECT_EQ(call("plugin:resources|close", {{"rid", shell_rid}}), ok(nullptr));
         EXPECT_EQ(call("plugin:resources|close", {{"rid", shell_rid}}),
                   error("The resource id " + std::to_string(shell_rid) + " is invalid."));
         EXPECT_EQ(tray("get_by_id", {{"id", shell_id}}), ok(nullptr));
       }});
}

TEST(Accelerators, AreReadAsModifiersAndOneKey) {
  struct Case {
    // Names are read without regard to case in "commandorcontrol", and KeyA and Digit5 lose their
    // prefix. A plus sign at the end is the key in "Ctrl++", but in "Ctrl+" it only separates Ctrl
    // from an empty part.
    std::string text;
    std::string read;  // modifiers as letters (p = CmdOrCtrl, c, s, a, m = Super), then the key; or the error
  } cases[] = {
      {"CmdOrCtrl+Shift+Q", "ps q"},
      {"commandorcontrol+o", "p o"},
      {"Ctrl+Alt+Delete", "ca Delete"},
      {"Super+F12", "m F12"},
      {"Option+ArrowLeft", "a Left"},
      {"Ctrl++", "c plus"},
      {"Ctrl+-", "c minus"},
      {"Shift+KeyA", "s a"},
      {"Digit5", " 5"},
      {"PageDown", " Page_Down"},
      {"Ctrl+F25", "invalid accelerator `Ctrl+F25`: unknown key `F25`"},
      {"Ctrl+Shift", "invalid accelerator `Ctrl+Shift`: no key"},
      {"A+B", "invalid accelerator `A+B`: more than one key"},
      {"Ctrl+", "invalid accelerator `Ctrl+`: empty part"},
      {"", "invalid accelerator ``: empty part"},
  };
  for (const auto& c : cases) {
    auto accelerator = platform::parse_accelerator(c.text);
    std::string read;
    if (accelerator) {
      // The order of this list fixes the order of the letters: CmdOrCtrl+Shift+Q reads "ps q"
      // whatever the order in the text. The first entry names std::pair so that the type of the
      // whole list can be deduced.
      for (auto [on, letter] : {std::pair{accelerator->primary, 'p'}, {accelerator->control, 'c'},
                                {accelerator->shift, 's'}, {accelerator->alt, 'a'}, {accelerator->super, 'm'}}) {
        if (on) read += letter;
      }
      // The space is added even without modifiers, hence the expected " 5" and " Page_Down".
      read += " " + accelerator->key;
    } else {
      // Errors go into the same string as results, so one comparison serves both and an unexpected
      // error shows its text.
      read = accelerator.error().text;
    }
    EXPECT_EQ(read, c.read) << c.text;
  }
}

}  // namespace
}  // namespace trelmark::testing
