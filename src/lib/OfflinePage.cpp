// The page the main window shows in place of the site when a load fails.
#include "lib/OfflinePage.h"

#include <algorithm>

namespace trelmark {
namespace embedded {
// Builds the page for a failed load as one self-contained string. offline_page picks the wording
// by failure kind, escapes the texts, and lets fill_fields put them into the embedded HTML
// together with the style and script. Nothing is kept between calls.
extern const std::string_view offline_html;
extern const std::string_view offline_css;
extern const std::string_view offline_js;
}  // namespace embedded

OfflineWords offline_words(platform::LoadFailureKind kind) {
  using Kind = platform::LoadFailureKind;
  switch (kind) {
    case Kind::NoNetwork:
      return {"offline", "You're offline",
              "Trelmark needs a network connection. It will connect again by itself as soon as your network is "
              "back."};
    case Kind::Unreachable:
    case Kind::ServerError:
      return {"unreachable", "Trelmark can't be reached right now",
              "The site isn't answering at the moment. Trelmark will try again by itself in a little while."};
    case Kind::Tls:
      break;
  }
  // Reached by break from the Tls case, and also by a value outside the listed kinds, which
  // therefore gets the strictest wording.
  return {"tls", "The connection isn't private",
          "Trelmark couldn't confirm that it is talking to the real Trelmark site, so it stopped before sending "
          "anything. It won't go past this check and won't try again by itself. A network that asks you to sign "
          "in first (in a hotel, on a train) can cause this: sign in there, then choose Retry."};
}

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works on the input one character at a time, so the ampersands it adds are not escaped again:
  // a<b&c becomes a&lt;b&amp;c.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string fill_fields(std::string_view page, const std::map<std::string, std::string, std::less<>>& fields) {
  std::string out;
  out.reserve(page.size());
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t open = page.find("{{", at);
    if (open == std::string_view::npos) break;
    std::size_t close = page.find("}}", open + 2);
    // An opening without a closing pair ends the search, and the rest is copied unchanged below.
    if (close == std::string_view::npos) break;
    out.append(page.substr(at, open - at));
    // In "a {{x}} b" open is 2 and close is 5, so the name is the one character at 4 and the
    // search resumes at 7.
    auto field = fields.find(page.substr(open + 2, close - open - 2));
    if (field == fields.end()) {
      out.append(page.substr(open, close + 2 - open));
    } else {
      out += field->second;
    }
    at = close + 2;
  }
  out.append(page.substr(std::min(at, page.size())));
  return out;
}

std::string offline_page(const platform::LoadFailure& failure, std::string_view product) {
  OfflineWords words = offline_words(failure.kind);
  // Style and script go in unescaped, since escaping would change their quotes and ampersands; the
  // kind is one of three fixed words.
  return fill_fields(embedded::offline_html, {{"style", std::string(embedded::offline_css)},
                                              {"script", std::string(embedded::offline_js)},
                                              {"product", escape_html(product)},
                                              {"kind", std::string(words.kind)},
                                              {"heading", escape_html(words.heading)},
                                              {"message", escape_html(words.message)},
                                              {"url", escape_html(failure.url)},
                                              {"detail", escape_html(failure.detail)}});
}

}  // namespace trelmark
