// What the page may open: the open pattern every path must match, and the program names it may ask for.
#include "services/OpenScope.h"

// Must come before the include: pcre2.h uses it to map names such as pcre2_compile to their 8-bit
// versions, which take the bytes of a std::string as they are.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <utility>

#include "base/Ascii.h"

namespace trelmark::services {

// Owns the compiled pattern. Copies of an OpenPattern share one Code, and the last of them to go
// frees it; freeing a null code does nothing.
struct OpenPattern::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

Result<OpenPattern> OpenPattern::compile(std::string text) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // "$" only at the very end, as "^...$" is meant: not also before a final line feed.
  constexpr std::uint32_t kOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY;
  // The length is passed along, so the text need not end in a zero byte. On failure `offset` tells
  // where in the text, in bytes, the compiler stopped.
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), kOptions, &error, &offset, nullptr);
  if (!code) {
    std::array<PCRE2_UCHAR, 256> message{};
    pcre2_get_error_message(error, message.data(), message.size());
    return fail("invalid open pattern " + text + ": " + reinterpret_cast<const char*>(message.data()) +
                " at offset " + std::to_string(offset));
  }
  auto owned = std::make_shared<Code>();
  owned->code = code;
  return OpenPattern(std::move(text), std::move(owned));
}

bool OpenPattern::matches(std::string_view path) const {
  // Match data is written during a match, so each call makes its own; the compiled code is only
  // read and can serve several calls at once.
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_->code, nullptr), pcre2_match_data_free);
  // Without memory for the match data the path counts as not matching, so it is refused.
  if (!data) return false;
  // An invalid subject or a matching error counts as no match.
  return pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(path.data()), path.size(), 0, 0, data.get(),
                     nullptr) >= 0;
}

Result<std::optional<OpenPattern>> open_pattern_for(const nlohmann::json& setting) {
  std::string text;
  if (setting.is_null() || (setting.is_boolean() && setting.get<bool>())) {
    text = kDefaultOpenPattern;
  } else if (setting.is_boolean()) {
    return std::optional<OpenPattern>();
  } else if (setting.is_string()) {
    text = "^(?:" + setting.get<std::string>() + ")$";
  } else {
    return fail("the shell's open setting must be true, false or a pattern");
  }
  // A pattern that does not compile comes back as an error, distinct from the empty optional
  // above, which means that opening is turned off.
  auto pattern = OpenPattern::compile(std::move(text));
  if (!pattern) return std::unexpected(pattern.error());
  return std::optional<OpenPattern>(std::move(*pattern));
}

std::string failed_validation_message(std::string_view pattern) {
  return "Scoped command argument at position 0 was found, but failed regex validation " + std::string(pattern);
}

Result<std::string> application_for(std::string_view program) {
  // The first names must be in lower case, because the lookup lowers the asked name before
  // comparing: "SAFARI" becomes "safari" and gives "Safari". An entry with a capital would never
  // match.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPrograms{{
      {"open", "open"},
      {"start", "start"},
      {"xdg-open", "xdg-open"},
      {"gio", "gio"},
      {"gnome-open", "gnome-open"},
      {"kde-open", "kde-open"},
      {"wslview", "wslview"},
      {"firefox", "Firefox"},
      {"chrome", "Google Chrome"},
      {"google chrome", "Google Chrome"},
      {"chromium", "Chromium"},
      {"safari", "Safari"},
  }};
  for (const auto& [name, application] : kPrograms) {
    if (ascii::lower(program) == name) return std::string(application);
  }
  // Quotes the name as the page spelled it, not the lowered form.
  return fail("unknown program " + std::string(program));
}

// The path and the application name are separate elements, so a space, as in "Google Chrome",
// needs no quoting.
std::vector<std::string> mac_open_command(const std::string& path, const std::optional<std::string>& application) {
  std::vector<std::string> command{"/usr/bin/open", path};
  if (application) {
    command.push_back("-a");
    command.push_back(*application);
  }
  return command;
}

}  // namespace trelmark::services
