// The URL Pattern tokenizer, over UTF-8 with byte offsets standing in for code point positions.
#include "url/PatternTokenizer.h"

#include <unicode/uchar.h>

#include "base/Utf8.h"

namespace trelmark::url::detail {
namespace {

// Cuts a pattern into tokens in one pass from left to right. run() decodes the code point at
// index_, picks a token type from it, and hands ":" and "(" to name_token() and regexp_token(),
// which read further ahead. index_ stays at the start of the current token while next_index_ runs
// ahead; adding a token moves index_ on, and the loop seeks from there again. Bad syntax goes
// through tokenizing_error(), which either ends the run or records an InvalidChar token and
// carries on.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run();

 private:
  void next_code_point() { code_point_ = utf8::decode(input_, next_index_); }
  void seek_and_next_code_point(std::size_t index) {
    next_index_ = index;
    next_code_point();
  }
  // The token records the old index_ as its position before index_ moves to next_position, so the
  // two statements must stay in this order. The value may be shorter than the stretch consumed:
  // for "(a)" the value is "a" but three bytes are passed.
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    tokens_.push_back(Token{type, index_, input_.substr(value_position, value_length)});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // False when the policy is strict (the whole tokenizing fails).
  bool tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) return false;
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }
  // Scans a "(regexp)" group; false on a strict-mode error.
  bool regexp_token();
  bool name_token();

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

Result<std::vector<Token>> Tokenizer::run() {
  while (index_ < input_.size()) {
    seek_and_next_code_point(index_);
    bool ok = true;
    switch (code_point_) {
      case '*':
        add_token_with_default_position_and_length(TokenType::Asterisk);
        break;
      case '+':
      case '?':
        add_token_with_default_position_and_length(TokenType::OtherModifier);
        break;
      case '\\':
        // A backslash with nothing after it has no character to escape. Otherwise the token's
        // index is the backslash while its value is the escaped character alone, so "\:" gives
        // ":".
        if (next_index_ == input_.size()) {
          ok = tokenizing_error(next_index_, index_);
        } else {
          const std::size_t escaped_index = next_index_;
          next_code_point();
          add_token_with_default_length(TokenType::EscapedChar, next_index_, escaped_index);
        }
        break;
      case '{':
        add_token_with_default_position_and_length(TokenType::Open);
        break;
      case '}':
        add_token_with_default_position_and_length(TokenType::Close);
        break;
      case ':':
        ok = name_token();
        break;
      case '(':
        ok = regexp_token();
        break;
      default:
        add_token_with_default_position_and_length(TokenType::Char);
        break;
    }
    if (!ok) return fail(std::string(kInvalidPattern));
  }
  // The End token has an empty value and sits at the input's size, so an empty pattern still gives
  // one token.
  add_token_with_default_length(TokenType::End, index_, index_);
  // tokens_ is a member and would be copied without the explicit move. It is left moved-from, so
  // run() is good for one call per Tokenizer.
  return std::move(tokens_);
}

bool Tokenizer::name_token() {
  std::size_t name_position = next_index_;
  const std::size_t name_start = name_position;
  while (name_position < input_.size()) {
    seek_and_next_code_point(name_position);
    // The code point that ends the name has already been decoded, but name_position is not
    // advanced over it, so run() reads it again. For ":id/x" the value is "id" and scanning
    // resumes at offset 3, the "/".
    if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
    name_position = next_index_;
  }
  // A ":" with no name after it is an error; in lenient mode the ":" alone becomes InvalidChar and
  // scanning resumes right behind it.
  if (name_position <= name_start) return tokenizing_error(name_start, index_);
  add_token_with_default_length(TokenType::Name, name_position, name_start);
  return true;
}

bool Tokenizer::regexp_token() {
  int depth = 1;
  std::size_t regexp_position = next_index_;
  const std::size_t regexp_start = regexp_position;
  while (regexp_position < input_.size()) {
    seek_and_next_code_point(regexp_position);
    if (code_point_ >= 0x80) return tokenizing_error(regexp_start, index_);
    if (regexp_position == regexp_start && code_point_ == '?') return tokenizing_error(regexp_start, index_);
    // An escaped character is skipped whole, so "\)" does not change the depth. Character classes
    // get no such treatment: a parenthesis inside "[...]" counts like one outside.
    if (code_point_ == '\\') {
      if (regexp_position == input_.size() - 1) return tokenizing_error(regexp_start, index_);
      next_code_point();
      if (code_point_ >= 0x80) return tokenizing_error(regexp_start, index_);
      regexp_position = next_index_;
      continue;
    }
    if (code_point_ == ')') {
      --depth;
      if (depth == 0) {
        regexp_position = next_index_;
        break;
      }
    } else if (code_point_ == '(') {
      ++depth;
      if (regexp_position == input_.size() - 1) return tokenizing_error(regexp_start, index_);
      const std::size_t temporary_position = next_index_;
      next_code_point();
      // Only non-capturing and lookaround groups may nest: "(?" must follow.
      if (code_point_ != '?') return tokenizing_error(regexp_start, index_);
      // Steps back to just after the "(", so that the "?" peeked at is read again as ordinary
      // content.
      next_index_ = temporary_position;
    }
    regexp_position = next_index_;
  }
  if (depth != 0) return tokenizing_error(regexp_start, index_);
  // regexp_position is now one past the closing parenthesis, hence the extra 1. For "(a(?:b)c)" it
  // is 9 and regexp_start is 1, giving the 7 bytes "a(?:b)c". Depth 0 means a ")" was consumed, so
  // the subtraction cannot wrap.
  const std::size_t regexp_length = regexp_position - regexp_start - 1;
  if (regexp_length == 0) return tokenizing_error(regexp_start, index_);
  add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
  return true;
}

}  // namespace

bool is_valid_name_code_point(char32_t code_point, bool first) {
  const auto c = static_cast<UChar32>(code_point);
  if (c == '$' || c == '_') return true;
  // Digits and the two joiners are accepted from the second position on, so ":a1" is a name and
  // ":1a" is not.
  if (first) return u_hasBinaryProperty(c, UCHAR_ID_START) != 0;
  return c == 0x200C || c == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE) != 0;
}

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace trelmark::url::detail
