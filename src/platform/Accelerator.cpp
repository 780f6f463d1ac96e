// Reading keyboard shortcuts written the way pages write them ("CmdOrCtrl+Shift+Q").
#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "platform/Menu.h"

namespace trelmark::platform {
namespace {

// Turns a written shortcut into an Accelerator or an error message. parse_accelerator cuts the
// text at each "+", tries each part as a modifier first and hands what is left to key_name. That
// tries single characters, function keys, "key" and "digit" codes and last the table of named
// keys. A part that none of them knows comes back as nullopt, which the parser turns into its
// "unknown key" error.
std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // bytes of non-ASCII text have where char is signed.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Named keys, lower case, and the keysym names they stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 34> kNamedKeys{{
    {"space", "space"},         {"tab", "Tab"},           {"enter", "Return"},       {"return", "Return"},
    {"escape", "Escape"},       {"esc", "Escape"},        {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"insert", "Insert"},       {"home", "Home"},         {"end", "End"},            {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},  {"up", "Up"},             {"down", "Down"},          {"left", "Left"},
    {"right", "Right"},         {"arrowup", "Up"},        {"arrowdown", "Down"},     {"arrowleft", "Left"},
    {"arrowright", "Right"},    {"plus", "plus"},         {"minus", "minus"},        {"equal", "equal"},
    {"comma", "comma"},         {"period", "period"},     {"slash", "slash"},        {"backslash", "backslash"},
    {"semicolon", "semicolon"}, {"quote", "apostrophe"},  {"backquote", "grave"},    {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"}, {"printscreen", "Print"},
}};

// A single printable character as its keysym name.
std::optional<std::string> character_key(char c) {
  // Letters are folded, so "Q" and "q" both give "q"; an upper-case letter does not imply Shift.
  if (std::isalnum(static_cast<unsigned char>(c))) return std::string(1, static_cast<char>(std::tolower(c)));
  static constexpr std::array<std::pair<char, std::string_view>, 11> kPunctuation{{
      {'-', "minus"}, {'=', "equal"}, {',', "comma"}, {'.', "period"}, {'/', "slash"}, {'\\', "backslash"},
      {';', "semicolon"}, {'\'', "apostrophe"}, {'`', "grave"}, {'[', "bracketleft"}, {']', "bracketright"}}};
  for (auto [character, name] : kPunctuation) {
    if (character == c) return std::string(name);
  }
  return std::nullopt;
}

std::optional<std::string> key_name(std::string_view token) {
  if (token.size() == 1) return character_key(token[0]);
  const std::string name = lower(token);
  // "F5" is lowered to "f5", read as 5 and returned as "F5". "F25" is out of range, falls through
  // to the table and ends as nullopt.
  if (name.size() >= 2 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), ::isdigit)) {
    int number = std::stoi(name.substr(1));
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  // "KeyQ" gives "q", and "Digit5" gives "5" by the next line.
  if (name.size() == 4 && name.starts_with("key") ) return character_key(name[3]);
  if (name.size() == 6 && name.starts_with("digit")) return character_key(name[5]);
  for (auto [named, keysym] : kNamedKeys) {
    if (named == name) return std::string(keysym);
  }
  return std::nullopt;
}

}  // namespace

Result<Accelerator> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  bool have_key = false;
  std::size_t start = 0;
  // The bound is inclusive so that a trailing separator is noticed: for "Ctrl+" start reaches 5,
  // the text's size, and the empty last part is rejected. After a proper last part start is size +
  // 1, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    // A "+" right after a separator is the plus key itself ("Ctrl++").
    if (end == start && end + 1 == text.size()) end = text.size();
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    const std::string name = lower(token);
    if (token.empty()) return fail("invalid accelerator `" + std::string(text) + "`: empty part");
    // This runs before the modifier names are tried, so the key must be the last part: "Q+Shift"
    // fails here just as "Q+W" does.
    if (have_key) return fail("invalid accelerator `" + std::string(text) + "`: more than one key");
    if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmdorcontrol" || name == "commandorctrl") {
      accelerator.primary = true;
    } else if (name == "cmd" || name == "command" || name == "super" || name == "meta") {
      accelerator.super = true;
    } else if (name == "ctrl" || name == "control") {
      accelerator.control = true;
    } else if (name == "shift") {
      accelerator.shift = true;
    } else if (name == "alt" || name == "option") {
      accelerator.alt = true;
    } else if (auto key = key_name(token == "+" ? "plus" : token)) {
      accelerator.key = std::move(*key);
      have_key = true;
    } else {
      return fail("invalid accelerator `" + std::string(text) + "`: unknown key `" + std::string(token) + "`");
    }
    start = end + 1;
  }
  // Reached with modifiers alone, such as "Ctrl+Shift".
  if (!have_key) return fail("invalid accelerator `" + std::string(text) + "`: no key");
  return accelerator;
}

}  // namespace trelmark::platform
