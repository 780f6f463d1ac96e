// Semantic Versioning 2.0.0 versions: strict parsing, canonical text and the order in which updates are offered.
#include "base/SemVer.h"

#include <algorithm>
#include <limits>

#include "base/Ascii.h"

namespace trelmark {
namespace {

// Reads, prints and orders version strings. SemVer::parse hands the text to a Parser, whose
// version() moves one cursor, pos_, from left to right through three numbers, an optional "-" list
// and an optional "+" list, then fails on anything left over. The steps advance the cursor past
// what they accept or return an error, which version() passes up unchanged. compare() ranks two
// versions by their numbers, then by the two identifier lists, and to_string() joins the same
// fields back into text.
bool is_identifier_char(char c) {
  return ascii::is_alnum(c) || c == '-';
}

// Also true for an empty identifier; the parser rejects those before it asks.
bool is_numeric(std::string_view id) { return std::ranges::all_of(id, ascii::is_digit); }

// Quotes printable ASCII only, so control characters and pieces of UTF-8 sequences stay out of
// error texts. The cast matters where char is signed: byte 0xC3 must read as 195, not as a
// negative number.
std::string describe(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20 && byte < 0x7F) return std::string{'\'', c, '\''};
  return "(byte " + std::to_string(byte) + ")";
}

// Holds only a view, so the caller's text must outlive the parser. Nothing rewinds pos_, so one
// parser reads one text once.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<SemVer> version() {
    if (text_.empty()) return fail("empty string, expected a semantic version");
    SemVer v;
    constexpr const char* kParts[] = {"major version number", "minor version number", "patch version number"};
    std::uint64_t* const fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
      if (i > 0) {
        // A missing dot is blamed on the part before it, hence i - 1: "1x" reports 'x' after the
        // major version number.
        if (auto dot = expect('.', kParts[i - 1]); !dot) return std::unexpected(dot.error());
      }
      auto value = number(kParts[i]);
      if (!value) return std::unexpected(value.error());
      *fields[i] = *value;
    }
    // Must come before the "+" test. A hyphen is also an identifier character, so in "1.0.0+a-b"
    // it belongs to the build identifier "a-b" and starts no pre-release.
    if (at('-')) {
      ++pos_;
      auto ids = identifiers("pre-release identifier", true);
      if (!ids) return std::unexpected(ids.error());
      v.pre_release = std::move(*ids);
    }
    if (at('+')) {
      ++pos_;
      auto ids = identifiers("build metadata", false);
      if (!ids) return std::unexpected(ids.error());
      v.build = std::move(*ids);
    }
    // identifiers() never succeeds with an empty list, so a non-empty list shows which part was
    // read last: "1.0.0-rc_1" stops at '_' after the pre-release identifier.
    if (pos_ < text_.size()) {
      const char* after = v.build.empty() ? (v.pre_release.empty() ? "patch version number" : "pre-release identifier")
                                          : "build metadata";
      return fail("unexpected character " + describe(text_[pos_]) + " after " + after);
    }
    return v;
  }

 private:
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  std::unexpected<Error> unexpected_here(const char* what) const {
    if (pos_ == text_.size()) return fail(std::string("unexpected end of input while parsing ") + what);
    return fail("unexpected character " + describe(text_[pos_]) + " while parsing " + what);
  }

  Result<void> expect(char c, const char* after) {
    if (at(c)) {
      ++pos_;
      return {};
    }
    if (pos_ == text_.size()) return fail(std::string("unexpected end of input after ") + after);
    return fail("unexpected character " + describe(text_[pos_]) + " after " + after);
  }

  Result<std::uint64_t> number(const char* what) {
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (pos_ < text_.size() && ascii::is_digit(text_[pos_])) {
      const auto digit = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tested before multiplying, because the unsigned product would wrap silently. With value
      // 1844674407370955161, a next digit 5 gives exactly the maximum and passes, while 6 lowers
      // the quotient to ...160 and fails.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        return fail(std::string("value of ") + what + " exceeds " + std::to_string(std::numeric_limits<std::uint64_t>::max()));
      value = value * 10 + digit;
      ++pos_;
    }
    if (pos_ == start) return unexpected_here(what);
    // A lone "0" is one digit long and passes; "01" fails.
    if (text_[start] == '0' && pos_ - start > 1) return fail(std::string("invalid leading zero in ") + what);
    return value;
  }

  // One or more dot-separated identifiers, up to the next "+" or the end.
  Result<std::vector<std::string>> identifiers(const char* what, bool numeric_without_leading_zero) {
    std::vector<std::string> ids;
    while (true) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && is_identifier_char(text_[pos_])) ++pos_;
      const std::string_view id = text_.substr(start, pos_ - start);
      if (id.empty()) {
        // A separator or the end where an identifier was due, as in "1.0.0-", "1.0.0-a..b" or
        // "1.0.0-+b". Any other character, as in "1.0.0-_", is named in the error instead.
        if (pos_ == text_.size() || at('.') || at('+')) return fail(std::string("empty identifier segment in ") + what);
        return unexpected_here(what);
      }
      // "0" and "01a" pass, "01" does not. Build metadata comes with the flag off, so "+001" is
      // kept as written.
      if (numeric_without_leading_zero && id.size() > 1 && id[0] == '0' && is_numeric(id))
        return fail(std::string("invalid leading zero in ") + what);
      ids.emplace_back(id);
      if (!at('.')) return ids;
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Numeric identifiers by value (leading zeros ignored, then more of them above fewer), numeric below
// alphanumeric, alphanumeric in ASCII order.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  if (!a_numeric) return a <=> b;
  // For an identifier of zeros only, find_first_not_of gives npos; min turns that into an empty
  // value, which is shorter than any non-zero one.
  const std::string_view a_value = a.substr(std::min(a.find_first_not_of('0'), a.size()));
  const std::string_view b_value = b.substr(std::min(b.find_first_not_of('0'), b.size()));
  // With the zeros gone, more digits mean a larger number, so "10" ranks above "9". Working on the
  // text leaves no limit on how long a number may be.
  if (auto by_length = a_value.size() <=> b_value.size(); by_length != 0) return by_length;
  if (auto by_digits = a_value <=> b_value; by_digits != 0) return by_digits;
  // Puts "007" above "7", so that only identical identifiers compare equal.
  return a.size() <=> b.size();
}

// Identifier by identifier; when all shared ones are equal the longer list is greater.
std::strong_ordering compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (auto order = compare_identifier(a[i], b[i]); order != 0) return order;
  return a.size() <=> b.size();
}

}  // namespace

Result<SemVer> SemVer::parse(std::string_view text) { return Parser(text).version(); }

std::string SemVer::to_string() const {
  std::string text = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  // An empty list adds nothing, not even its lead character.
  const auto append = [&text](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      text += i == 0 ? lead : '.';
      text += ids[i];
    }
  };
  append('-', pre_release);
  append('+', build);
  return text;
}

std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A release ranks above every pre-release of the same numbers.
  if (a.pre_release.empty() != b.pre_release.empty())
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto order = compare_identifiers(a.pre_release, b.pre_release); order != 0) return order;
  // No build metadata is the shorter (empty) list, so it ranks below any.
  return compare_identifiers(a.build, b.build);
}

}  // namespace trelmark
