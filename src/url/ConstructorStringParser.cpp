// The URL Pattern constructor-string parser: splits a pattern such as "https://*.example.com/:p*" into components.
#include <utility>

#include "base/Utf8.h"
#include "url/PatternCanonicalize.h"
#include "url/PatternComponent.h"
#include "url/PatternTokenizer.h"
#include "url/UrlPattern.h"

namespace trelmark::url {
namespace {

using detail::Token;
using detail::TokenType;

enum class State { Init, Protocol, Authority, Username, Password, Hostname, Port, Pathname, Search, Hash, Done };

// Good for one run(), which moves the result out and resets nothing. The input is viewed, not
// owned, so it must outlive the parser.
class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run();

 private:
  // Lookahead past the end gets the End token, so callers need no bounds check. The token list
  // must not be empty.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();  // the last token is End
  }
  // The type counts as much as the text: a ":" that opens a name or a "?" used as a modifier is no
  // delimiter. InvalidChar is accepted because lenient tokenizing yields it for a ":" that starts
  // no name.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    return token.value == value &&
           (token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
            token.type == TokenType::InvalidChar);
  }
  bool is_char(std::string_view value) const { return is_non_special_pattern_char(token_index_, value); }
  bool is_search_prefix() const;
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") && is_non_special_pattern_char(token_index_ + 2, "/");
  }
  // The text from the component's first token up to, but not including, the current one, in its
  // original spelling.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    return std::string(input_.substr(start, tokens_[token_index_].index - start));
  }
  std::optional<std::string>* component(State state);
  void change_state(State new_state, std::size_t skip);
  // The zero increment keeps run() from stepping past the token just returned to; the next pass
  // sets it to 1 again.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  Result<void> compute_protocol_matches_special_scheme();

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  int group_depth_ = 0;
  // Above zero, a ":" belongs to an IPv6 address, as in "[::1]:8080", and does not start the port.
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

// A "?" that is not a plain character is judged by the token before it: "/a?b" starts a search at
// the "?", "/:id?" does not.
bool ConstructorStringParser::is_search_prefix() const {
  if (is_char("?")) return true;
  if (tokens_[token_index_].value != "?") return false;
  if (token_index_ == 0) return true;
  // A "?" after a name, regexp, group or wildcard is that group's modifier, not the search's start.
  const TokenType previous = safe_token(token_index_ - 1).type;
  return previous != TokenType::Name && previous != TokenType::Regexp && previous != TokenType::Close &&
         previous != TokenType::Asterisk;
}

// Null for Init, Authority and Done, which have no member to store into.
std::optional<std::string>* ConstructorStringParser::component(State state) {
  switch (state) {
    case State::Protocol: return &result_.protocol;
    case State::Username: return &result_.username;
    case State::Password: return &result_.password;
    case State::Hostname: return &result_.hostname;
    case State::Port: return &result_.port;
    case State::Pathname: return &result_.pathname;
    case State::Search: return &result_.search;
    case State::Hash: return &result_.hash;
    default: return nullptr;
  }
}

// Stores the old component before moving on, since make_component_string() reads the indices
// changed below. `skip` is the delimiter's length in tokens: 3 for "://", 1 for "?" or "#", and 0
// for "/", which stays part of the pathname.
void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  if (std::optional<std::string>* target = component(state_)) *target = make_component_string();
  if (state_ != State::Init && new_state != State::Done) {
    const bool from_before_hostname = state_ == State::Protocol || state_ == State::Authority ||
                                      state_ == State::Username || state_ == State::Password;
    const bool from_before_pathname = from_before_hostname || state_ == State::Hostname || state_ == State::Port;
    // Components the string skips over are empty, not wildcards.
    if (from_before_hostname &&
        (new_state == State::Port || new_state == State::Pathname || new_state == State::Search ||
         new_state == State::Hash) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    if (from_before_pathname && (new_state == State::Search || new_state == State::Hash) && !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    if ((from_before_pathname || state_ == State::Pathname) && new_state == State::Hash && !result_.search) {
      result_.search = "";
    }
  }
  state_ = new_state;
  token_index_ += skip;
  component_start_ = token_index_;
  token_increment_ = 0;
}

// Call this while the current token is the ":" that ends the protocol. The protocol may itself be
// a pattern, so it is compiled and then asked whether it can match a special scheme, as "http{s}?"
// does.
Result<void> ConstructorStringParser::compute_protocol_matches_special_scheme() {
  auto component = detail::PatternComponent::compile(make_component_string(), detail::canonicalize_protocol,
                                                     detail::kDefaultOptions);
  if (!component) return std::unexpected(std::move(component.error()));
  if (component->matches_special_scheme()) protocol_matches_special_scheme_ = true;
  return {};
}

Result<UrlPatternInit> ConstructorStringParser::run() {
  while (token_index_ < tokens_.size()) {
    token_increment_ = 1;
    if (tokens_[token_index_].type == TokenType::End) {
      if (state_ == State::Init) {
        // No protocol: a relative pattern, starting with the pathname, search or hash.
        rewind();
        if (is_char("#")) {
          change_state(State::Hash, 1);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else {
          change_state(State::Pathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::Authority) {  // no "@": the authority is just a host
        rewind_and_set_state(State::Hostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::Done, 0);
      break;
    }
    if (tokens_[token_index_].type == TokenType::Open) {  // component boundaries never fall inside "{...}"
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    // Delimiters inside a group are stepped over. The closing token goes on to the switch, where
    // it is no delimiter.
    if (group_depth_ > 0) {
      if (tokens_[token_index_].type == TokenType::Close) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::Init:
        if (is_char(":")) rewind_and_set_state(State::Protocol);
        break;
      case State::Protocol:
        if (is_char(":")) {
          if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
            return std::unexpected(std::move(computed.error()));
          }
          State next_state = State::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::Authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            // A special scheme is followed by an authority even without the slashes, so just the
            // ":" is skipped.
            next_state = State::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      // Whether this text is credentials or a host shows at the first "@", "/", "?" or "#", so the
      // state looks ahead and then has the text reread. A ":" settles nothing, as it can precede a
      // password or a port.
      case State::Authority:
        if (is_char("@")) {
          rewind_and_set_state(State::Username);
        } else if (is_char("/") || is_search_prefix() || is_char("#")) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        if (is_char(":")) {
          change_state(State::Password, 1);
        } else if (is_char("@")) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_char("@")) change_state(State::Hostname, 1);
        break;
      case State::Hostname:
        if (is_char("[")) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_char("]")) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_char(":") && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::Port, 1);
        } else if (is_char("/")) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_char("#")) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_char("/")) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_char("#")) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_char("#")) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_char("#")) change_state(State::Hash, 1);
        break;
      case State::Hash:
      case State::Done:
        break;
    }
    token_index_ += token_increment_;
  }
  // Without a port, a pattern with a hostname means the default port.
  if (result_.hostname && !result_.port) result_.port = "";
  return std::move(result_);
}

}  // namespace

// The parser views scalar_values, which stays alive until run() returns; the strings in the result
// are copies.
Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  const std::string scalar_values = utf8::to_scalar_values(input);
  auto tokens = detail::tokenize(scalar_values, detail::TokenizePolicy::Lenient);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  return ConstructorStringParser(scalar_values, std::move(*tokens)).run();
}

}  // namespace trelmark::url
