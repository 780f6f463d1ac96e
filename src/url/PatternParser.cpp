// Pattern string parser and the two generators over its part list (regular expression, pattern string).
#include "url/PatternParser.h"

#include <utility>

#include "base/Ascii.h"
#include "base/Utf8.h"
#include "url/PatternTokenizer.h"

namespace trelmark::url::detail {
namespace {

// Reads a pattern string into a list of parts and writes such a list out in two ways, as an
// anchored regular expression and as a normalized pattern string. Tokens pass through
// PatternParser, which gathers literal text in a buffer and encodes it once something other than
// plain text, or the end, follows. The generators need the same options as the parser, because
// wildcard parts store no expression and the segment wildcard is rebuilt from the delimiter.
constexpr std::string_view kFullWildcardRegexp = ".*";

// Works byte by byte, which leaves multi-byte UTF-8 intact since none of its bytes is ASCII.
// "/a.b" becomes "\/a\.b".
std::string escape_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}': case '(': case ')':
      case '[': case ']': case '|': case '/': case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Matches as few characters as possible, at least one, short of the delimiter: "/" gives
// "[^\/]+?". An empty delimiter gives "[^]+?", which means "any characters" only when read as
// ECMAScript.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

// None gives an empty string, so callers can append the result unconditionally.
std::string_view modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::ZeroOrMore: return "*";
    case PartModifier::Optional: return "?";
    case PartModifier::OneOrMore: return "+";
    case PartModifier::None: return "";
  }
  return "";
}

// Names are judged by code point, so a multi-byte letter has to be decoded whole rather than
// tested by its first byte.
char32_t first_code_point(std::string_view text) {
  std::size_t pos = 0;
  return utf8::decode(text, pos);
}

// Serves for a single run, which moves the parts out. It keeps references to the options and the
// callback, so both must outlive it.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const PatternOptions& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)), options_(options), encode_(encode),
        segment_wildcard_regexp_(segment_wildcard_regexp(options)) {}

  Result<std::vector<Part>> run();

 private:
  // Indexes without a bounds check and relies on the list closing with an End token, which only
  // run consumes, as its last step. A mismatch consumes nothing. The pointers stay valid because
  // tokens_ is not changed after construction.
  const Token* try_consume(TokenType type) {
    const Token& next = tokens_[index_];
    if (next.type != type) return nullptr;
    ++index_;
    return &next;
  }
  // "*" has a token type of its own because it can also be a wildcard, so a modifier may be either
  // of two types.
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::OtherModifier);
    return token != nullptr ? token : try_consume(TokenType::Asterisk);
  }
  // After a name, "*" is left for the modifier: ":a*" repeats the group a, while a "*" on its own
  // is a wildcard and in "**" the second is its modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::Asterisk);
    return token;
  }
  // Stops at the first token that is not text and leaves it in place, so inside braces the first
  // call yields the prefix and the second the suffix.
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::Char);
      if (token == nullptr) token = try_consume(TokenType::EscapedChar);
      if (token == nullptr) return result;
      result += token->value;
    }
  }
  // Fixed text parts have an empty name, which cannot collide because add_part checks only groups
  // that have a name or number.
  bool is_duplicate_name(std::string_view name) const {
    for (const Part& part : parts_) {
      if (part.name == name) return true;
    }
    return false;
  }

  Result<void> maybe_add_part_from_pending_fixed_value();
  Result<void> add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
                        std::string suffix, const Token* modifier_token);

  std::vector<Token> tokens_;
  const PatternOptions& options_;
  const EncodingCallback& encode_;
  // Also compared with expressions written by hand, so that an equal one is recognized as the
  // wildcard.
  std::string segment_wildcard_regexp_;
  std::vector<Part> parts_;
  // Literal text not yet encoded or turned into a part.
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
};

Result<std::vector<Part>> PatternParser::run() {
  while (index_ < tokens_.size()) {
    // Taken before looking for a group because a single character directly ahead of one may be its
    // prefix. If no group follows, it becomes literal text further down.
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
      std::string prefix = char_token != nullptr ? std::string(char_token->value) : std::string();
      // Only the configured prefix binds to the group. With prefix "/", "/:id?" makes the slash
      // optional along with the name, while in "/a:id" the "a" joins the pending text "/a" and the
      // group has no prefix.
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return std::unexpected(added.error());
      const Token* modifier_token = try_consume_modifier();
      if (auto added = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, {}, modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    // An escaped character is literal and never becomes a prefix: in "\/:id?" the slash stays
    // outside the optional group.
    const Token* fixed_token = char_token != nullptr ? char_token : try_consume(TokenType::EscapedChar);
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // Inside braces the prefix may be any text, since the braces mark what belongs to the group.
    if (try_consume(TokenType::Open) != nullptr) {
      std::string prefix = consume_text();
      name_token = try_consume(TokenType::Name);
      regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
      std::string suffix = consume_text();
      // Groups cannot nest: an inner "{" is not text, so it is still waiting here in place of the
      // "}".
      if (try_consume(TokenType::Close) == nullptr) return fail(std::string(kInvalidPattern));
      const Token* modifier_token = try_consume_modifier();
      if (auto added = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix),
                                modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return std::unexpected(added.error());
    // A stray "}" or a modifier with nothing to modify ends up here, so "a+" fails, while "a*" is
    // text followed by a wildcard.
    if (try_consume(TokenType::End) == nullptr) return fail(std::string(kInvalidPattern));
  }
  return std::move(parts_);
}

// Encodes the gathered text as one run, so the callback sees "/a/../b" whole rather than character
// by character. With nothing pending it adds no part, so a second call in a row has no effect.
Result<void> PatternParser::maybe_add_part_from_pending_fixed_value() {
  if (pending_fixed_value_.empty()) return {};
  auto encoded = encode_(pending_fixed_value_);
  if (!encoded) return std::unexpected(std::move(encoded.error()));
  pending_fixed_value_.clear();
  parts_.push_back(Part{PartType::FixedText, std::move(*encoded), PartModifier::None, {}, {}, {}});
  return {};
}

// Handles three cases: a plain group joins the pending text, a group of text with a modifier
// becomes a fixed part, and anything with a name, regexp or wildcard becomes a matching group.
// Pending text is flushed before a part is added, to keep the parts in pattern order.
Result<void> PatternParser::add_part(std::string prefix, const Token* name_token,
                                     const Token* regexp_or_wildcard_token, std::string suffix,
                                     const Token* modifier_token) {
  PartModifier modifier = PartModifier::None;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") modifier = PartModifier::Optional;
    if (modifier_token->value == "*") modifier = PartModifier::ZeroOrMore;
    if (modifier_token->value == "+") modifier = PartModifier::OneOrMore;
  }
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == PartModifier::None) {
    pending_fixed_value_ += prefix;  // a plain "{text}" group joins the surrounding text
    return {};
  }
  if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return added;
  // With no name or regexp in between, the first consume_text took all of the group's text, so the
  // prefix is the whole content and the suffix is empty. An empty "{}?" adds nothing.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
    if (prefix.empty()) return {};
    auto encoded = encode_(prefix);
    if (!encoded) return std::unexpected(std::move(encoded.error()));
    parts_.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, {}, {}, {}});
    return {};
  }
  std::string regexp_value;
  if (regexp_or_wildcard_token == nullptr) {
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
    regexp_value = kFullWildcardRegexp;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  PartType type = PartType::Regexp;
  // Recognizes wildcards by their expression, however they were written: with delimiter "/", ":a"
  // and ":a([^\/]+?)" give the same part, as do "*" and "(.*)". The value is cleared because the
  // generators supply it from the type.
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::SegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::FullWildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard_token != nullptr) {
    name = std::to_string(next_numeric_name_++);
  }
  if (is_duplicate_name(name)) return fail(std::string(kInvalidPattern));
  // Prefix and suffix are literal text and need encoding, each on its own; the regexp is kept as
  // written.
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) return std::unexpected(std::move(encoded_prefix.error()));
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) return std::unexpected(std::move(encoded_suffix.error()));
  parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name), std::move(*encoded_prefix),
                        std::move(*encoded_suffix)});
  return {};
}

}  // namespace

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return PatternParser(std::move(*tokens), options, encode).run();
}

// Adds one capturing group per part that is not fixed text and records its name in the same order,
// so names[0] belongs to the first capture. The other groups it adds are non-capturing, to keep
// that numbering.
GeneratedRegexp generate_regexp(const std::vector<Part>& parts, const PatternOptions& options) {
  GeneratedRegexp generated{"^", {}};
  std::string& result = generated.source;
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")";
        result += modifier;
      }
      continue;
    }
    generated.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) regexp_value = segment_wildcard_regexp(options);
    if (part.type == PartType::FullWildcard) regexp_value = kFullWildcardRegexp;
    const bool repeating = part.modifier == PartModifier::ZeroOrMore || part.modifier == PartModifier::OneOrMore;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (!repeating) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        // The capture wraps the whole repetition, as in "((?:.*)+)"; with the modifier outside, it
        // would hold only the last round.
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (!repeating) {
      // The modifier covers prefix, capture and suffix together: "/:id?" gives "(?:\/([^\/]+?))?",
      // so the slash and the value are present or absent as one.
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")";
      result += modifier;
      continue;
    }
    // The first repetition goes without the prefix and the last without the suffix.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value + "))*)" +
              suffix + ")";
    // One repetition is already mandatory, which satisfies OneOrMore; ZeroOrMore makes the whole
    // optional. "/:p*" gives "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?", and "/a/b" captures "a/b".
    if (part.modifier == PartModifier::ZeroOrMore) result += "?";
  }
  result += "$";
  return generated;
}

// Makes literal text read back as itself: "a:b" becomes "a\:b", which no longer starts a name.
std::string escape_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    switch (c) {
      case '+': case '*': case '?': case ':': case '{': case '}': case '(': case ')': case '\\':
        result += '\\';
        break;
      default:
        break;
    }
    result += c;
  }
  return result;
}

// Writes each part in its short form and adds braces, parentheses or a backslash where the short
// form would parse differently next to its neighbours.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    const std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}";
        result += modifier;
      }
      continue;
    }
    // Names starting with a digit are the parser's own numbers; they are not written out, since
    // parsing assigns them again by position.
    const bool custom_name = !ascii::is_digit(part.name[0]);
    // A suffix, or a prefix other than the configured one, can only be expressed inside braces.
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
      // A following name character would otherwise read as part of this name.
      if (next->type == PartType::FixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        // An unnamed group right after a name would attach to it: "{:a}(x)" without braces becomes
        // ":a(x)", a single group.
        needs_grouping = ascii::is_digit(next->name[0]);
      }
    }
    // Keeps text that ends in the prefix from lending it to this group: "/{:id}" without braces
    // would make "/" the group's prefix.
    if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::FixedText &&
        !options.prefix.empty() && previous->value.ends_with(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      // With no name to imply it, the segment wildcard has to be spelled out; parsing turns it
      // back into the same type.
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" is written only where it cannot be read as a modifier of what precedes it.
      // After a group without a modifier it becomes "(.*)", as it does after a name of its own,
      // because ":a*" would repeat a.
      if (!custom_name && (previous == nullptr || previous->type == PartType::FixedText ||
                           previous->modifier != PartModifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    // Separates a bare name from a suffix that could continue it: "{:a\b}" is the name a with
    // suffix "b", while "{:ab}" is the name ab. Suffixes starting with pattern syntax are not name
    // characters, so they are not escaped twice.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // Follows the closing brace, so it applies to the prefix and suffix as well.
    result += modifier;
  }
  return result;
}

}  // namespace trelmark::url::detail
