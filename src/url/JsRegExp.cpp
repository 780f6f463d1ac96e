// A recursive-descent reader of ECMAScript 'v'-flag regular expressions that emits PCRE2 syntax.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "url/JsRegExp.h"

#include <pcre2.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "base/Ascii.h"
#include "base/Utf8.h"
#include "url/PatternTokenizer.h"

namespace trelmark::url::detail {
namespace {

// One code point that is not an ECMAScript line terminator, and the same for the 's' flag.
constexpr std::string_view kDot = "[^\\n\\r\\x{2028}\\x{2029}]";
// Dot-all is switched on inside the group alone, so no compile option is needed.
constexpr std::string_view kAnyCodePoint = "(?s:.)";
// Matches no code point. Needed for an empty class, because PCRE2 reads the "]" of "[]" as a
// member.
constexpr std::string_view kNever = "[^\\x{0}-\\x{10FFFF}]";
// ECMAScript's WhiteSpace and LineTerminator code points, as class items.
constexpr std::string_view kSpaceItems =
    "\\x{9}-\\x{D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}";
// Zero-width: at a line start or line end under the 'm' flag.
constexpr std::string_view kLineStart = "(?<![^\\n\\r\\x{2028}\\x{2029}])";
// The next character must not be a non-terminator, so a line terminator or the end of the subject
// fits.
constexpr std::string_view kLineEnd = "(?![^\\n\\r\\x{2028}\\x{2029}])";

bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }
bool is_syntax_character(int c) {
  return c >= 0 && std::string_view("^$\\.*+?()[]{}|").find(static_cast<char>(c)) != std::string_view::npos;
}

// The braces end the number, so a digit that follows cannot join it.
std::string hex_item(char32_t cp) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(cp));
  return buffer;
}

// The members of a character class: items that fit inside PCRE2 brackets, and whole atoms (each matching
// one code point) for what does not.
struct ClassSet {
  std::string items;
  // Complete atoms such as negated classes or lookahead groups, which cannot be nested in
  // brackets.
  std::vector<std::string> atoms;

  void merge(ClassSet&& other) {
    items += other.items;
    for (std::string& atom : other.atoms) atoms.push_back(std::move(atom));
  }
  // The result is a single PCRE2 atom, so a following quantifier repeats the set as a whole. Items
  // "\d" with the atom "[^x]" give "(?:[\d]|[^x])".
  std::string atom() const {
    if (atoms.empty()) return items.empty() ? std::string(kNever) : "[" + items + "]";
    std::string out = "(?:";
    if (!items.empty()) out += "[" + items + "]|";
    for (std::size_t i = 0; i < atoms.size(); ++i) out += (i > 0 ? "|" : "") + atoms[i];
    return out + ")";
  }
  // Atoms do not fit into "[^...]", so a negative lookahead rejects the members and kAnyCodePoint
  // then takes one code point. The complement of an empty set matches any code point, line
  // terminators included.
  std::string complement() const {
    if (atoms.empty()) return items.empty() ? std::string(kAnyCodePoint) : "[^" + items + "]";
    return "(?:(?!" + atom() + ")" + std::string(kAnyCodePoint) + ")";
  }
  static ClassSet of_atom(std::string atom) { return ClassSet{{}, {std::move(atom)}}; }
};

// After scan_groups() has listed the groups, disjunction(), term(), atom() and quantifier() follow
// the grammar, reading at pos_ and appending to out_ in source order. The class methods return a
// ClassSet instead, because how a class is written depends on its full contents. A failure clears
// ok_, which ends the loops, and run() then discards the half-written output. An object serves one
// run().
class Translator {
 public:
  explicit Translator(std::string_view source) : source_(source) {}

  Result<std::string> run() {
    if (!scan_groups()) return fail("invalid regular expression");
    disjunction();
    // disjunction() also stops at a ")", so text left over here means one without its "(".
    if (!ok_ || pos_ != source_.size()) return fail("invalid regular expression");
    return std::move(out_);
  }

 private:
  // Bytes are widened as unsigned, so none equals the end marker -1.
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < source_.size() ? static_cast<unsigned char>(source_[pos_ + ahead]) : -1;
  }
  bool eat(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++pos_;
    return true;
  }
  bool eat(std::string_view text) {
    if (source_.substr(pos_, text.size()) != text) return false;
    pos_ += text.size();
    return true;
  }
  char32_t next_code_point() { return utf8::decode(source_, pos_); }
  bool error() {
    ok_ = false;
    return false;
  }

  bool scan_groups();
  std::optional<std::string> group_name();  // after "<", through ">"
  void disjunction();
  void term();
  bool atom();
  void group();
  void quantifier();
  void atom_escape();
  bool property_escape(bool negated, std::string& out);
  std::optional<char32_t> character_escape();
  std::optional<char32_t> unicode_escape();
  std::optional<std::uint32_t> decimal();
  void emit_literal(char32_t cp);

  std::optional<ClassSet> class_body();  // after "[", through "]"
  bool class_contents(ClassSet& result);
  std::optional<ClassSet> class_operand(bool& was_range);
  std::optional<ClassSet> class_escape();
  std::optional<char32_t> class_set_character();

  std::string_view source_;
  std::size_t pos_ = 0;
  std::string out_;
  bool ok_ = true;
  // These two flags describe the current point of the pattern: group() changes them, and they
  // decide how "^", "$" and "." are written.
  bool multiline_ = false;
  bool dot_all_ = false;
  std::vector<std::string> group_names_;  // one entry per capturing group, "" when unnamed
};

// Counts capturing groups and collects their names first: "\2" and "\k<name>" may refer forward.
bool Translator::scan_groups() {
  int class_depth = 0;
  for (std::size_t i = 0; i < source_.size(); ++i) {
    const char c = source_[i];
    if (c == '\\') {
      // Skips the escaped character, so "\(" opens no group and "\[" no class.
      ++i;
    } else if (class_depth > 0) {
      // Classes nest under the 'v' flag, and a "(" inside one opens no group.
      if (c == '[') ++class_depth;
      if (c == ']') --class_depth;
    } else if (c == '[') {
      class_depth = 1;
    } else if (c == '(') {
      if (source_.substr(i + 1, 1) != "?") {
        group_names_.emplace_back();
      } else if (source_.substr(i + 2, 1) == "<" && source_.substr(i + 3, 1) != "=" &&
                 source_.substr(i + 3, 1) != "!") {
        const std::size_t end = source_.find('>', i + 3);
        if (end == std::string_view::npos) return false;
        const std::string name(source_.substr(i + 3, end - i - 3));
        for (const std::string& existing : group_names_) {
          // A name may be given to one group only. Its spelling is checked later, by group_name().
          if (existing == name) return false;
        }
        group_names_.push_back(name);
      }
    }
  }
  return true;
}

// Decodes whole code points, as names may hold non-ASCII letters. `first` is still true after an
// empty name, which fails.
std::optional<std::string> Translator::group_name() {
  const std::size_t start = pos_;
  bool first = true;
  while (pos_ < source_.size() && peek() != '>') {
    if (!is_valid_name_code_point(next_code_point(), first)) return std::nullopt;
    first = false;
  }
  if (first || !eat('>')) return std::nullopt;
  return std::string(source_.substr(start, pos_ - 1 - start));
}

void Translator::disjunction() {
  for (;;) {
    while (ok_ && pos_ < source_.size() && peek() != '|' && peek() != ')') term();
    if (!ok_ || !eat('|')) return;
    out_ += '|';
  }
}

void Translator::term() {
  if (eat('^')) {
    out_ += multiline_ ? kLineStart : "^";
    return;
  }
  if (eat('$')) {
    out_ += multiline_ ? kLineEnd : "$";
    return;
  }
  // Has to come before atom(), where "\b" is not a valid escape.
  if (eat("\\b")) {
    out_ += "\\b";
    return;
  }
  if (eat("\\B")) {
    out_ += "\\B";
    return;
  }
  // Tried before atom(), because group() would read "(?<=" as the start of a group name and "(?="
  // as modifiers.
  for (std::string_view lookaround : {"(?=", "(?!", "(?<=", "(?<!"}) {
    if (eat(lookaround)) {  // assertions take no quantifier
      out_ += lookaround;
      disjunction();
      if (ok_ && !eat(')')) error();
      out_ += ')';
      return;
    }
  }
  if (atom()) quantifier();
}

bool Translator::atom() {
  switch (peek()) {
    case '.':
      ++pos_;
      out_ += dot_all_ ? kAnyCodePoint : kDot;
      return true;
    case '(':
      group();
      return ok_;
    case '[': {
      ++pos_;
      const std::optional<ClassSet> set = class_body();
      if (!set) return false;
      out_ += set->atom();
      return true;
    }
    case '\\':
      ++pos_;
      atom_escape();
      return ok_;
    // A quantifier with nothing to repeat ends here, such as the second "+" of "a++", so PCRE2's
    // possessive quantifiers are never produced.
    case '*': case '+': case '?': case '{': case '}': case ']': case ')': case '|':
      return error();
    default:
      emit_literal(next_code_point());
      return true;
  }
}

// Modifiers hold inside their group, so both flags are saved first and put back at the end. Each
// capturing "(" written here must match one entry of group_names_, or back references would point
// at the wrong group.
void Translator::group() {
  ++pos_;  // "("
  const bool saved_multiline = multiline_;
  const bool saved_dot_all = dot_all_;
  if (eat("?:")) {
    out_ += "(?:";
  } else if (eat("?<")) {
    // The name is checked and then dropped, since references are written as numbers.
    if (!group_name()) {
      error();
      return;
    }
    out_ += '(';
  } else if (eat('?')) {
    // Modifiers: (?ims-ims:...), each flag at most once, and not "(?-:".
    std::string added;
    std::string removed;
    std::string* target = &added;
    for (;;) {
      const int c = peek();
      if (c == 'i' || c == 'm' || c == 's') {
        if (added.find(static_cast<char>(c)) != std::string::npos ||
            removed.find(static_cast<char>(c)) != std::string::npos) {
          error();
          return;
        }
        *target += static_cast<char>(c);
        ++pos_;
      } else if (c == '-' && target == &added) {
        target = &removed;
        ++pos_;
      } else {
        break;
      }
    }
    // A "-" needs a flag on at least one side: "(?i-:" passes, "(?-:" does not.
    if (!eat(':') || (target == &removed && added.empty() && removed.empty())) {
      error();
      return;
    }
    if (added.find('m') != std::string::npos) multiline_ = true;
    if (removed.find('m') != std::string::npos) multiline_ = false;
    if (added.find('s') != std::string::npos) dot_all_ = true;
    if (removed.find('s') != std::string::npos) dot_all_ = false;
    // Only "i" is handed on to PCRE2; "m" and "s" have already changed the translator's own flags.
    // "(?im-s:" becomes "(?i:".
    out_ += "(?";
    if (added.find('i') != std::string::npos) out_ += 'i';
    if (removed.find('i') != std::string::npos) out_ += "-i";
    out_ += ':';
  } else {
    out_ += '(';
  }
  disjunction();
  if (ok_ && !eat(')')) error();
  out_ += ')';
  multiline_ = saved_multiline;
  dot_all_ = saved_dot_all;
}

// The limit is tested at each digit, before the next multiplication, so the value cannot overflow.
std::optional<std::uint32_t> Translator::decimal() {
  if (!ascii::is_digit(peek())) return std::nullopt;
  std::uint32_t value = 0;
  while (ascii::is_digit(peek())) {
    value = value * 10 + static_cast<std::uint32_t>(peek() - '0');
    if (value > 65535) return std::nullopt;  // beyond PCRE2's repeat counts and any group number
    ++pos_;
  }
  return value;
}

// Writes nothing when no quantifier follows. Bounds are written from their values, so "{007}"
// becomes "{7}"; "{,3}" and the reversed "{3,1}" fail.
void Translator::quantifier() {
  const int c = peek();
  if (c == '*' || c == '+' || c == '?') {
    out_ += static_cast<char>(c);
    ++pos_;
  } else if (c == '{') {
    ++pos_;
    const std::optional<std::uint32_t> min = decimal();
    if (!min) {
      error();
      return;
    }
    std::string text = "{" + std::to_string(*min);
    if (eat(',')) {
      text += ',';
      if (ascii::is_digit(peek())) {
        const std::optional<std::uint32_t> max = decimal();
        if (!max || *max < *min) {
          error();
          return;
        }
        text += std::to_string(*max);
      }
    }
    if (!eat('}')) {
      error();
      return;
    }
    out_ += text + "}";
  } else {
    return;
  }
  if (eat('?')) out_ += '?';
}

// ASCII punctuation and controls are written in hex, so none of them can act as PCRE2 syntax: "/"
// becomes "\x{2F}".
void Translator::emit_literal(char32_t cp) {
  if (is_surrogate(cp)) {
    out_ += kNever;  // UTF-8 subjects hold no lone surrogates
  } else if (cp >= 0x80 || ascii::is_alnum(static_cast<int>(cp))) {
    utf8::append(out_, cp);
  } else {
    out_ += hex_item(cp);
  }
}

void Translator::atom_escape() {
  const int c = peek();
  if (c == 'd' || c == 'D' || c == 'w' || c == 'W') {  // ASCII classes in both languages
    out_ += '\\';
    out_ += static_cast<char>(c);
    ++pos_;
    return;
  }
  if (c == 's' || c == 'S') {
    ++pos_;
    // Spelled out because PCRE2's own "\s" does not cover the same characters; U+FEFF is one it
    // lacks.
    out_ += (c == 's' ? "[" : "[^") + std::string(kSpaceItems) + "]";
    return;
  }
  if (c == 'p' || c == 'P') {
    ++pos_;
    std::string item;
    if (!property_escape(c == 'P', item)) {
      error();
      return;
    }
    out_ += item;
    return;
  }
  if (c == 'k') {
    ++pos_;
    // Unnamed groups are listed as "", which group_name() never returns, so they cannot be found
    // by name.
    std::optional<std::string> name = eat('<') ? group_name() : std::nullopt;
    if (name) {
      for (std::size_t i = 0; i < group_names_.size(); ++i) {
        if (group_names_[i] == *name) {
          out_ += "\\g{" + std::to_string(i + 1) + "}";
          return;
        }
      }
    }
    error();
    return;
  }
  if (c >= '1' && c <= '9') {
    const std::optional<std::uint32_t> number = decimal();
    // The count includes groups that open later, so a forward reference passes. The digits are
    // read together: "\12" means group 12 and fails if there are fewer.
    if (!number || *number > group_names_.size()) {
      error();
      return;
    }
    // The braces keep a following literal digit apart: for "\1\x30" the output is "\g{1}0", not a
    // reference to group 10.
    out_ += "\\g{" + std::to_string(*number) + "}";
    return;
  }
  const std::optional<char32_t> cp = character_escape();
  if (!cp) {
    error();
    return;
  }
  emit_literal(*cp);
}

// After "\p" or "\P": "{Value}" or "{Name=Value}"; writes the PCRE2 form of the property class.
bool Translator::property_escape(bool negated, std::string& out) {
  if (!eat('{')) return false;
  const std::size_t close = source_.find('}', pos_);
  if (close == std::string_view::npos || close == pos_) return false;
  const std::string_view body = source_.substr(pos_, close - pos_);
  // This text is copied into the output, so characters with a meaning to PCRE2 there, such as a
  // negating "^", are refused.
  for (char c : body) {
    if (!ascii::is_alnum(c) && c != '_' && c != '=') return false;
  }
  pos_ = close + 1;
  std::string property;
  const std::size_t equals = body.find('=');
  if (equals == std::string_view::npos) {
    property = body;
  } else {
    const std::string_view name = body.substr(0, equals);
    const std::string_view value = body.substr(equals + 1);
    if (value.empty() || value.find('=') != std::string_view::npos) return false;
    if (name == "General_Category" || name == "gc" || name == "Script" || name == "sc") {
      property = value;
    } else if (name == "Script_Extensions" || name == "scx") {
      property = "scx:" + std::string(value);
    } else {
      return false;
    }
  }
  out = (negated ? "\\P{" : "\\p{") + property + "}";
  return true;
}

// Reads what follows a "\", both in and outside classes. An escape not listed fails, so
// class_set_character() handles the ones valid only in classes before calling this.
std::optional<char32_t> Translator::character_escape() {
  const int c = peek();
  if (c < 0) return std::nullopt;
  ++pos_;
  switch (c) {
    case 'f': return 0x0C;
    case 'n': return 0x0A;
    case 'r': return 0x0D;
    case 't': return 0x09;
    case 'v': return 0x0B;
    case 'c': {
      const int letter = peek();
      if (!ascii::is_alpha(letter)) return std::nullopt;
      ++pos_;
      // Gives the letter's place in the alphabet in either case: "J" is 74 and "j" is 106, and
      // both leave 10, a line feed.
      return static_cast<char32_t>(letter % 32);
    }
    case '0':
      // "\0" is the null character, while "\01" is refused and not read as octal.
      if (ascii::is_digit(peek())) return std::nullopt;
      return 0;
    case 'x': {
      if (!ascii::is_hex_digit(peek()) || !ascii::is_hex_digit(peek(1))) return std::nullopt;
      const auto value = static_cast<char32_t>(ascii::hex_value(peek()) * 16 + ascii::hex_value(peek(1)));
      pos_ += 2;
      return value;
    }
    case 'u':
      return unicode_escape();
    default:
      if (is_syntax_character(c) || c == '/') return static_cast<char32_t>(c);
      return std::nullopt;
  }
}

// After "\u": "{hex...}" or four hex digits, joining an escaped surrogate pair into one code point.
std::optional<char32_t> Translator::unicode_escape() {
  // Moves pos_ only when all four digits are present.
  const auto four_hex = [this]() -> std::optional<char32_t> {
    for (std::size_t i = 0; i < 4; ++i) {
      if (!ascii::is_hex_digit(peek(i))) return std::nullopt;
    }
    char32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value * 16 + static_cast<char32_t>(ascii::hex_value(peek(i)));
    pos_ += 4;
    return value;
  };
  if (eat('{')) {
    char32_t value = 0;
    int digits = 0;
    while (ascii::is_hex_digit(peek())) {
      value = value * 16 + static_cast<char32_t>(ascii::hex_value(peek()));
      // Tested at each digit, so the value cannot overflow however many digits there are; leading
      // zeros do no harm.
      if (value > 0x10FFFF) return std::nullopt;
      ++pos_;
      ++digits;
    }
    if (digits == 0 || !eat('}')) return std::nullopt;
    return value;
  }
  const std::optional<char32_t> lead = four_hex();
  if (!lead || *lead < 0xD800 || *lead > 0xDBFF || source_.substr(pos_, 2) != "\\u") return lead;
  const std::size_t saved = pos_;
  pos_ += 2;
  const std::optional<char32_t> trail = four_hex();
  if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
  // No pair after all, so the second escape is left to be read on its own and the lone lead is
  // returned.
  pos_ = saved;
  return lead;
}

// ---- character classes ('v' flag) ----

std::optional<ClassSet> Translator::class_body() {
  const bool negated = eat('^');
  ClassSet set;
  if (!class_contents(set) || !eat(']')) {
    error();
    return std::nullopt;
  }
  // Kept as an atom, because an outer class could not hold a negated class between its own
  // brackets.
  if (negated) return ClassSet::of_atom(set.complement());
  return set;
}

// What follows the first operand decides between union, intersection and subtraction. The closing
// "]" is left for class_body().
bool Translator::class_contents(ClassSet& result) {
  // "[]" is valid: the set stays empty and matches nothing, or with "^" any code point.
  if (peek() == ']') return true;
  bool was_range = false;
  std::optional<ClassSet> first = class_operand(was_range);
  if (!first) return false;
  const bool intersection = source_.substr(pos_, 2) == "&&";
  const bool subtraction = source_.substr(pos_, 2) == "--";
  if (intersection || subtraction) {
    // A range must be nested to serve as an operand, as in "[[a-z]&&[aeiou]]".
    if (was_range) return false;
    std::string conditions;
    while (eat(intersection ? "&&" : "--")) {
      if (intersection && peek() == '&') return false;
      std::optional<ClassSet> operand = class_operand(was_range);
      if (!operand || was_range) return false;
      // The lookaheads test the next code point without consuming it, and the first operand then
      // takes it. "[\w--\d]" becomes "(?:(?![\d])[\w])".
      conditions += (intersection ? "(?=" : "(?!") + operand->atom() + ")";
    }
    if (peek() != ']') return false;  // operators cannot be mixed without nesting
    result = ClassSet::of_atom("(?:" + conditions + first->atom() + ")");
    return true;
  }
  result.merge(std::move(*first));
  while (peek() != ']') {
    if (peek() < 0 || source_.substr(pos_, 2) == "&&" || source_.substr(pos_, 2) == "--") return false;
    std::optional<ClassSet> item = class_operand(was_range);
    if (!item) return false;
    result.merge(std::move(*item));
  }
  return true;
}

// A nested class, a class escape, a character, or a range of characters.
std::optional<ClassSet> Translator::class_operand(bool& was_range) {
  was_range = false;
  if (eat('[')) return class_body();
  constexpr std::string_view kClassEscapes = "dDsSwWpPq";
  if (peek() == '\\' && peek(1) >= 0 && kClassEscapes.find(static_cast<char>(peek(1))) != std::string_view::npos) {
    ++pos_;
    return class_escape();
  }
  const std::optional<char32_t> low = class_set_character();
  if (!low) return std::nullopt;
  ClassSet set;
  // A second "-" means subtraction, so "a--b" is not a range.
  if (peek() == '-' && peek(1) != '-') {
    ++pos_;
    const std::optional<char32_t> high = class_set_character();
    if (!high || *high < *low) return std::nullopt;
    was_range = true;
    // Surrogates cannot occur in UTF-8 subjects; keep only the ends outside them.
    const char32_t from = is_surrogate(*low) ? 0xE000 : *low;
    const char32_t to = is_surrogate(*high) ? 0xD7FF : *high;
    if (from <= to && !(is_surrogate(*low) && is_surrogate(*high))) set.items += hex_item(from) + "-" + hex_item(to);
    return set;
  }
  if (!is_surrogate(*low)) set.items += hex_item(*low);
  return set;
}

// After "\" in a class: \d \D \w \W \s \S \p{} \P{} \q{}.
std::optional<ClassSet> Translator::class_escape() {
  const int c = peek();
  ++pos_;
  ClassSet set;
  switch (c) {
    case 'd': case 'D': case 'w': case 'W':
      set.items += '\\';
      set.items += static_cast<char>(c);
      return set;
    case 's':
      set.items += kSpaceItems;
      return set;
    case 'S':
      // A negated list cannot stand among other items, so it becomes an atom.
      return ClassSet::of_atom("[^" + std::string(kSpaceItems) + "]");
    case 'p':
    case 'P':
      if (!property_escape(c == 'P', set.items)) break;
      return set;
    case 'q':
      if (!eat('{')) break;
      // Only strings of exactly one code point: PCRE2 classes match single code points.
      while (!eat('}')) {
        const std::optional<char32_t> cp = class_set_character();
        // "\q{a|b}" adds a and b; "\q{ab}" fails at the "b".
        if (!cp || (peek() != '|' && peek() != '}')) return std::nullopt;
        if (!is_surrogate(*cp)) set.items += hex_item(*cp);
        eat('|');
      }
      return set;
    default:
      break;
  }
  return std::nullopt;
}

std::optional<char32_t> Translator::class_set_character() {
  const int c = peek();
  if (c < 0) return std::nullopt;
  if (c == '\\') {
    ++pos_;
    const int escaped = peek();
    if (escaped == 'b') {
      // Inside a class "\b" is a backspace, not a word boundary.
      ++pos_;
      return 0x08;
    }
    if (escaped >= 0 && std::string_view("&-!#%,:;<=>@`~").find(static_cast<char>(escaped)) != std::string_view::npos) {
      ++pos_;
      return static_cast<char32_t>(escaped);
    }
    return character_escape();
  }
  if (std::string_view("()[]{}/-|").find(static_cast<char>(c)) != std::string_view::npos) return std::nullopt;
  // One such character is a literal, as in "[a&b]"; doubled and unescaped it fails.
  if (peek(1) == c && std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) != std::string_view::npos) {
    return std::nullopt;  // reserved double punctuator
  }
  return next_code_point();
}

}  // namespace

// The translated text relies on these options and must be compiled with them. PCRE2_DOLLAR_ENDONLY
// stops "$" from matching before a final newline, and PCRE2_MATCH_UNSET_BACKREF lets a reference
// to a group that has not matched succeed on empty text, as in ECMAScript.
std::uint32_t js_regexp_compile_options() {
  return PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF;
}

// The translator views `source` during this call alone; the returned string is independent of it.
Result<std::string> js_regexp_to_pcre2(std::string_view source) { return Translator(source).run(); }

}  // namespace trelmark::url::detail
