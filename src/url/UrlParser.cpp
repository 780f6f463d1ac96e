// The basic URL parser: one pass over the input through the states of the WHATWG URL standard.
#include "url/UrlParser.h"

#include <utility>

#include "base/Ascii.h"
#include "base/Utf8.h"
#include "url/Host.h"
#include "url/PercentEncoding.h"

namespace trelmark::url::detail {
namespace {

// Parses a URL string into a record, either whole or from a given state to change one component,
// and writes a record back as text. basic_parse() cleans the input and gives it to a Parser, whose
// loop passes the byte at pointer_ to the current state. A state fills the record, chooses the
// next state and may move the pointer; stepping back by one lets the next state see the same byte.
// buffer_ holds text not yet assigned, so a state must clear it before moving on unless the next
// one needs it. kEof is negative, so no byte can equal it.
constexpr int kEof = -1;


// Accepts "C|" as well as "C:"; path_state() later rewrites the bar to a colon.
bool is_windows_drive_letter(std::string_view text) {
  return text.size() == 2 && ascii::is_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// The letter must be a complete segment: "C:" and "C:/x" qualify, "C:x" does not and is treated as
// an ordinary name.
bool starts_with_windows_drive_letter(std::string_view text) {
  if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
  if (text.size() == 2) return true;
  const char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Only `text` is folded, so `lower` must already be in lower case.
bool ascii_iequals(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii::lower(text[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view segment) { return segment == "." || ascii_iequals(segment, "%2e"); }

// The encoded spellings reach this test unchanged because the path set does not escape "%".
// Without them "%2e%2e" would be stored as a normal segment.
bool is_double_dot_segment(std::string_view segment) {
  return segment == ".." || ascii_iequals(segment, ".%2e") || ascii_iequals(segment, "%2e.") ||
         ascii_iequals(segment, "%2e%2e");
}

// The first segment of a list path when it is a normalized Windows drive letter ("/C:"), else empty.
std::string_view leading_drive_letter(const std::string& path) {
  // Matches "/C:" and "/C:/x" but not "/C:x". The result is a view into `path` and is valid only
  // while that string stays unchanged.
  if (path.size() >= 3 && path[0] == '/' && ascii::is_alpha(path[1]) && path[2] == ':' &&
      (path.size() == 3 || path[3] == '/')) {
    return std::string_view(path).substr(0, 3);
  }
  return {};
}

// Drops the last segment: "/a/b" becomes "/a", "/a" becomes empty, and an empty path stays empty.
// In a file URL a path that is just "/C:" is kept, so ".." cannot climb above the drive.
void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && url.path.size() == 3 && !leading_drive_letter(url.path).empty()) return;
  const std::size_t last = url.path.rfind('/');
  if (last != std::string::npos) url.path.erase(last);
}

// The input as the parser reads it: U+FFFD for ill-formed UTF-8, without leading and trailing C0 controls
// and spaces (for a new URL only), and without tabs and newlines. Copies only when something changes.
std::string_view prepare_input(std::string_view input, bool new_url, std::string& storage) {
  if (!utf8::is_valid(input)) {
    storage = utf8::to_scalar_values(input);
    input = storage;
  }
  // When one component is being changed, leading and trailing spaces belong to the value and are
  // left for the state to encode.
  if (new_url) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  }
  if (input.find_first_of("\t\n\r") == std::string_view::npos) return input;
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  }
  // `input` may be a view into `storage`, so the cleaned text is built separately and moved in
  // only after the loop has finished reading.
  storage = std::move(cleaned);
  return storage;
}

constexpr std::string_view kInvalidUrl = "invalid URL";
constexpr std::string_view kInvalidPort = "invalid port";

class Parser {
 public:
  Parser(std::string_view input, const UrlRecord* base, UrlRecord& url, std::optional<ParseState> state_override)
      : input_(input), base_(base), url_(url), override_(state_override),
        state_(state_override.value_or(ParseState::SchemeStart)), special_(url.is_special()) {}

  Result<void> run();

 private:
  enum class Step { Continue, Done };

  // The cast through unsigned char keeps bytes from 0x80 up positive, so they stay distinct from
  // kEof.
  int at(std::ptrdiff_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < input_.size()
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(index)])
               : kEof;
  }
  bool remaining_starts_with(char c) const { return at(pointer_ + 1) == c; }
  std::string_view rest() const { return input_.substr(static_cast<std::size_t>(pointer_)); }
  bool special() const { return special_; }
  // special_ caches url_.is_special(), which the states ask for constantly. A scheme assigned
  // without this method would leave the cached answer stale.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = url_.is_special();
  }
  // The end of the run of ordinary characters from the pointer on: the first of `stops`, or the end.
  std::size_t run_end(std::string_view stops) const {
    // The pointer must be inside the input or at its end; the callers deal with kEof before they
    // get here.
    const std::size_t end = input_.find_first_of(stops, static_cast<std::size_t>(pointer_));
    return end == std::string_view::npos ? input_.size() : end;
  }
  // Percent-encodes the input up to `end` into `out` and leaves the pointer on its last character.
  void encode_run(std::string& out, std::size_t end, EncodeSet set) {
    const auto start = static_cast<std::size_t>(pointer_);
    append_percent_encoded(out, input_.substr(start, end - start), set);
    // run() adds one after the step, which puts the pointer on the stop character. With "ab/c" and
    // the pointer at 0, `end` is 2, the pointer becomes 1, and the next step sees the "/". `end`
    // must lie past the pointer or the loop would not advance.
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  bool is_path_end(int c) const { return c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\'); }

  Result<Step> step(int c);
  Result<Step> scheme_state(int c);
  Result<Step> authority_state(int c);
  Result<Step> host_state(int c);
  Result<Step> port_state(int c);
  Result<Step> file_state(int c);
  Result<Step> file_host_state(int c);
  void path_state(int c);
  void opaque_path_state(int c);

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::string_view input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::optional<ParseState> override_;
  ParseState state_;
  // Signed, because a state may step back to -1 before the loop's increment.
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  bool special_;
};

Result<void> Parser::run() {
  for (;;) {
    auto outcome = step(at(pointer_));
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // The end of input is itself passed to a state once, so the last segment or host gets stored.
    // A state that steps back from the end keeps the loop going, and the state it chose sees kEof
    // too. The comparison must be signed, or a pointer of -1 would look like a huge index and stop
    // the parse.
    if (*outcome == Step::Done || pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return {};
    ++pointer_;
  }
}

Result<Parser::Step> Parser::step(int c) {
  switch (state_) {
    case ParseState::SchemeStart:
      if (ascii::is_alpha(c)) {
        buffer_ += ascii::lower(c);
        state_ = ParseState::Scheme;
      } else if (!override_) {
        state_ = ParseState::NoScheme;
        --pointer_;
      } else {
        return fail(std::string(kInvalidUrl));
      }
      return Step::Continue;

    case ParseState::Scheme:
      return scheme_state(c);

    case ParseState::NoScheme:
      // A base with an opaque path has no segments to resolve against, so nothing but a fragment
      // can be applied to it.
      if (base_ == nullptr || (base_->opaque_path && c != '#')) return fail("relative URL without a base");
      if (base_->opaque_path) {
        set_scheme(base_->scheme);
        url_.path = base_->path;
        url_.opaque_path = true;
        url_.query = base_->query;
        // The Query and Fragment states dereference their optional, so it is set to an empty
        // string before either is entered. This also keeps "x#" distinct from "x".
        url_.fragment = std::string();
        state_ = ParseState::Fragment;
      } else {
        state_ = base_->scheme != "file" ? ParseState::Relative : ParseState::File;
        --pointer_;
      }
      return Step::Continue;

    case ParseState::SpecialRelativeOrAuthority:
      if (c == '/' && remaining_starts_with('/')) {
        state_ = ParseState::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        state_ = ParseState::Relative;
        --pointer_;
      }
      return Step::Continue;

    case ParseState::PathOrAuthority:
      if (c == '/') {
        state_ = ParseState::Authority;
      } else {
        state_ = ParseState::Path;
        --pointer_;
      }
      return Step::Continue;

    case ParseState::Relative:
      set_scheme(base_->scheme);
      if (c == '/' || (special() && c == '\\')) {
        state_ = ParseState::RelativeSlash;
      } else {
        copy_authority_from_base();
        url_.path = base_->path;
        url_.query = base_->query;
        if (c == '?') {
          url_.query = std::string();
          state_ = ParseState::Query;
        } else if (c == '#') {
          url_.fragment = std::string();
          state_ = ParseState::Fragment;
        } else if (c != kEof) {
          url_.query.reset();
          // The base's last segment is replaced by what follows. For "../x" on "/a/b/c" this
          // leaves "/a/b", the ".." then leaves "/a", and the result is "/a/x".
          shorten_path(url_);
          state_ = ParseState::Path;
          --pointer_;
        }
      }
      return Step::Continue;

    case ParseState::RelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = ParseState::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = ParseState::Authority;
      } else {
        // A single slash keeps the base's host, port and credentials but takes neither its path
        // nor its query.
        copy_authority_from_base();
        state_ = ParseState::Path;
        --pointer_;
      }
      return Step::Continue;

    case ParseState::SpecialAuthoritySlashes:
      state_ = ParseState::SpecialAuthorityIgnoreSlashes;
      // The slashes are optional for a special scheme: in "https:h" the pointer steps back and "h"
      // is read as the authority.
      if (c == '/' && remaining_starts_with('/')) {
        ++pointer_;
      } else {
        --pointer_;
      }
      return Step::Continue;

    case ParseState::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = ParseState::Authority;
        --pointer_;
      }
      return Step::Continue;

    case ParseState::Authority:
      return authority_state(c);

    case ParseState::Host:
    case ParseState::Hostname:
      return host_state(c);

    case ParseState::Port:
      return port_state(c);

    case ParseState::File:
      return file_state(c);

    case ParseState::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = ParseState::FileHost;
      } else {
        if (base_ != nullptr && base_->scheme == "file") {
          url_.host = base_->host;
          const std::string_view drive = leading_drive_letter(base_->path);
          // Keeps the base's drive for a path that names none: "/x" on "/C:/dir" becomes "/C:/x".
          if (!starts_with_windows_drive_letter(rest()) && !drive.empty()) url_.path += drive;
        }
        state_ = ParseState::Path;
        --pointer_;
      }
      return Step::Continue;

    case ParseState::FileHost:
      return file_host_state(c);

    case ParseState::PathStart:
      if (special()) {
        // Going through the Path state even at the end of input gives special URLs at least "/" as
        // their path. A URL of another scheme keeps an empty one.
        state_ = ParseState::Path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (!override_ && c == '?') {
        url_.query = std::string();
        state_ = ParseState::Query;
      } else if (!override_ && c == '#') {
        url_.fragment = std::string();
        state_ = ParseState::Fragment;
      } else if (c != kEof) {
        state_ = ParseState::Path;
        if (c != '/') --pointer_;
      } else if (override_ && !url_.host) {
        url_.path += '/';
      }
      return Step::Continue;

    case ParseState::Path:
      path_state(c);
      return Step::Continue;

    case ParseState::OpaquePath:
      opaque_path_state(c);
      return Step::Continue;

    case ParseState::Query:
      // With an override "#" is part of the query and is encoded as "%23"; otherwise it starts the
      // fragment.
      if ((!override_ && c == '#') || c == kEof) {
        if (c == '#') {
          url_.fragment = std::string();
          state_ = ParseState::Fragment;
        }
      } else {
        encode_run(*url_.query, override_ ? input_.size() : run_end("#"),
                   special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
      }
      return Step::Continue;

    case ParseState::Fragment:
      if (c != kEof) encode_run(*url_.fragment, input_.size(), EncodeSet::Fragment);
      return Step::Continue;
  }
  return Step::Continue;
}

Result<Parser::Step> Parser::scheme_state(int c) {
  if (ascii::is_alnum(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += ascii::lower(c);
    return Step::Continue;
  }
  if (c != ':') {
    if (override_) return fail(std::string(kInvalidUrl));
    // The text read so far was no scheme. "foo/bar" gets as far as the "/", then is read again
    // from the start as a relative URL.
    buffer_.clear();
    state_ = ParseState::NoScheme;
    pointer_ = -1;  // start over from the first code point
    return Step::Continue;
  }
  if (override_) {
    // A scheme change that is not allowed ends the parse successfully with the record untouched,
    // unlike malformed input, which fails. The scheme cannot cross between special and not
    // special, become "file" while credentials or a port are set, or leave "file" while the host
    // is empty.
    if (url_.is_special() != is_special_scheme(buffer_)) return Step::Done;
    if ((url_.includes_credentials() || url_.port) && buffer_ == "file") return Step::Done;
    if (url_.scheme == "file" && url_.host && url_.host->empty()) return Step::Done;
  }
  set_scheme(std::move(buffer_));
  buffer_.clear();
  if (override_) {
    // A port equal to the new scheme's default is stored as null: changing http to https on a URL
    // with port 443 removes the port.
    if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
    return Step::Done;
  }
  if (url_.scheme == "file") {
    state_ = ParseState::File;
  } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
    state_ = ParseState::SpecialRelativeOrAuthority;
  } else if (special()) {
    state_ = ParseState::SpecialAuthoritySlashes;
  } else if (remaining_starts_with('/')) {
    state_ = ParseState::PathOrAuthority;
    // Skips the slash just peeked at, so the next state decides on the character after it.
    ++pointer_;
  } else {
    url_.path.clear();
    url_.opaque_path = true;
    state_ = ParseState::OpaquePath;
  }
  return Step::Continue;
}

Result<Parser::Step> Parser::authority_state(int c) {
  if (c == '@') {
    // An earlier "@" turned out to belong to the credentials, so it is put back in encoded form.
    // In "a@b@h" the username is first "a", then grows to "a%40b".
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char byte : buffer_) {
      // Only the first ":" separates the username from the password, and the flag lasts across
      // further "@" signs. "u:p:q@" gives the password "p%3Aq".
      if (byte == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, std::string_view(&byte, 1),
                             EncodeSet::Userinfo);
    }
    buffer_.clear();
  } else if (is_path_end(c)) {
    if (at_sign_seen_ && buffer_.empty()) return fail(std::string(kInvalidHost));
    // Goes back to the start of the host, which was buffered only to look for an "@". With "ab"
    // buffered the pointer moves back 3 and the loop adds 1, landing on the "a". This relies on
    // the buffer holding raw input bytes, one for one.
    pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
    buffer_.clear();
    state_ = ParseState::Host;
  } else {
    buffer_ += static_cast<char>(c);
  }
  return Step::Continue;
}

Result<Parser::Step> Parser::host_state(int c) {
  // Replacing the host of a file URL follows the file host rules, which know no port.
  if (override_ && url_.scheme == "file") {
    --pointer_;
    state_ = ParseState::FileHost;
    return Step::Continue;
  }
  // Colons inside brackets belong to an IPv6 address, so in "[::1]:80" only the last one starts
  // the port.
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return fail(std::string(kInvalidHost));
    if (override_ == ParseState::Hostname) return fail(std::string(kInvalidUrl));
    auto host = parse_host(buffer_, !special());
    if (!host) return std::unexpected(std::move(host.error()));
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = ParseState::Port;
    return Step::Continue;
  }
  if (is_path_end(c)) {
    --pointer_;
    // A special URL must have a host. Others may have an empty one, except that a host being
    // replaced cannot become empty while the URL has credentials or a port.
    if (special() && buffer_.empty()) return fail(std::string(kInvalidHost));
    if (override_ && buffer_.empty() && (url_.includes_credentials() || url_.port)) {
      return fail(std::string(kInvalidUrl));
    }
    auto host = parse_host(buffer_, !special());
    if (!host) return std::unexpected(std::move(host.error()));
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = ParseState::PathStart;
    return override_ ? Step::Done : Step::Continue;
  }
  if (c == '[') inside_brackets_ = true;
  if (c == ']') inside_brackets_ = false;
  buffer_ += static_cast<char>(c);
  return Step::Continue;
}

Result<Parser::Step> Parser::port_state(int c) {
  if (ascii::is_digit(c)) {
    buffer_ += static_cast<char>(c);
    return Step::Continue;
  }
  // With an override the first non-digit simply ends the number, so "8080abc" sets 8080. In a full
  // URL the same text is an invalid port.
  if (!is_path_end(c) && !override_) return fail(std::string(kInvalidPort));
  if (!buffer_.empty()) {
    std::uint32_t port = 0;
    for (char digit : buffer_) {
      port = port * 10 + static_cast<std::uint32_t>(digit - '0');
      // Checking after each digit keeps the sum from overflowing, however long the input: it
      // cannot exceed 65535 * 10 + 9. Leading zeros do no harm, so "00080" is 80.
      if (port > 65535) return fail(std::string(kInvalidPort));
    }
    url_.port = static_cast<std::uint16_t>(port);
    if (url_.port == default_port(url_.scheme)) url_.port.reset();
    buffer_.clear();
    if (override_) return Step::Done;
  }
  // Reached when an override supplied no digits; the record's port is left as it was.
  if (override_) return fail(std::string(kInvalidPort));
  state_ = ParseState::PathStart;
  --pointer_;
  return Step::Continue;
}

Result<Parser::Step> Parser::file_state(int c) {
  set_scheme("file");
  url_.host = std::string();
  if (c == '/' || c == '\\') {
    state_ = ParseState::FileSlash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      url_.query = std::string();
      state_ = ParseState::Query;
    } else if (c == '#') {
      url_.fragment = std::string();
      state_ = ParseState::Fragment;
    } else if (c != kEof) {
      url_.query.reset();
      // Input that begins with its own drive letter replaces the base's whole path; otherwise just
      // the last segment goes.
      if (!starts_with_windows_drive_letter(rest())) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
      state_ = ParseState::Path;
      --pointer_;
    }
  } else {
    state_ = ParseState::Path;
    --pointer_;
  }
  return Step::Continue;
}

Result<Parser::Step> Parser::file_host_state(int c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    buffer_ += static_cast<char>(c);
    return Step::Continue;
  }
  --pointer_;
  if (!override_ && is_windows_drive_letter(buffer_)) {
    state_ = ParseState::Path;  // the buffer is kept and becomes the first path segment
  } else if (buffer_.empty()) {
    url_.host = std::string();
    if (override_) return Step::Done;
    state_ = ParseState::PathStart;
  } else {
    auto host = parse_host(buffer_, !special());
    if (!host) return std::unexpected(std::move(host.error()));
    // For a file URL "localhost" means the same as no host name, so both are stored as the empty
    // string.
    if (*host == "localhost") host->clear();
    url_.host = std::move(*host);
    if (override_) return Step::Done;
    buffer_.clear();
    state_ = ParseState::PathStart;
  }
  return Step::Continue;
}

void Parser::path_state(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      // Dot segments at the end leave a trailing slash: "/a/b/.." becomes "/a/" and "/a/." becomes
      // "/a/". When a slash follows, the next segment brings its own, and adding one here would
      // double it.
      if (!slash) url_.path += '/';
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path += '/';
    } else {
      // Applies to the first segment alone, so "C|" becomes "C:" at the start of a file path and
      // stays as written further down.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
      url_.path += '/';
      url_.path += buffer_;
    }
    buffer_.clear();
    if (c == '?') {
      url_.query = std::string();
      state_ = ParseState::Query;
    }
    if (c == '#') {
      url_.fragment = std::string();
      state_ = ParseState::Fragment;
    }
    return;
  }
  // When only the path is being set, "?" and "#" do not end it and are encoded as "%3F" and "%23".
  // The stop list must agree with the test above, or encode_run() could be called on a stop
  // character and make no progress.
  std::string_view stops = override_ ? "/" : "/?#";
  if (special()) stops = override_ ? "/\\" : "/\\?#";
  encode_run(buffer_, run_end(stops), EncodeSet::Path);
}

void Parser::opaque_path_state(int c) {
  if (c == '?') {
    url_.query = std::string();
    state_ = ParseState::Query;
  } else if (c == '#') {
    url_.fragment = std::string();
    state_ = ParseState::Fragment;
  } else if (c == ' ') {
    // A space right before the query or fragment would be lost when the URL is parsed again.
    url_.path += remaining_starts_with('?') || remaining_starts_with('#') ? "%20" : " ";
  } else if (c != kEof) {
    // Going byte by byte is fine for multi-byte characters too, since bytes from 0x80 up are
    // escaped singly.
    const char byte = static_cast<char>(c);
    append_percent_encoded(url_.path, std::string_view(&byte, 1), EncodeSet::C0Control);
  }
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return true;
  }
  return false;
}

// An unlisted scheme gives null, which differs from any port that is set, so port_state() keeps
// the port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return special.default_port;
  }
  return std::nullopt;
}

bool UrlRecord::is_special() const { return is_special_scheme(scheme); }

Result<void> basic_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                         std::optional<ParseState> state_override) {
  // The prepared view may point into this string, so it must live until run() returns. States
  // write straight into `url`, and a failure can leave earlier changes in place, such as a new
  // host before a bad port. A caller that needs all or nothing should parse into a separate
  // record.
  std::string storage;
  const std::string_view prepared = prepare_input(input, !state_override, storage);
  return Parser(prepared, base, url, state_override).run();
}

std::string serialize(const UrlRecord& url) {
  std::string output = url.scheme;
  output += ':';
  // A null host writes no "//", an empty one does. The optional query and fragment likewise keep
  // their "?" or "#" when empty, so null and empty survive a round trip.
  if (url.host) {
    output += "//";
    if (url.includes_credentials()) {
      output += url.username;
      // An empty password is written without its colon, so "u:@h" comes back as "u@h".
      if (!url.password.empty()) {
        output += ':';
        output += url.password;
      }
      output += '@';
    }
    output += *url.host;
    if (url.port) {
      output += ':';
      output += std::to_string(*url.port);
    }
  } else if (!url.opaque_path && url.path.starts_with("//")) {
    output += "/.";  // keeps an empty first segment from reading as a host when parsed again
  }
  output += url.path;
  if (url.query) {
    output += '?';
    output += *url.query;
  }
  if (url.fragment) {
    output += '#';
    output += *url.fragment;
  }
  return output;
}

}  // namespace trelmark::url::detail
