// A remote URL pattern of the access table: the text it was written as and the compiled URL pattern.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "url/UrlPattern.h"

namespace trelmark::bridge {

class RemotePattern {
 public:
  // Compiles `source` as a URL Pattern constructor string, case-sensitively, after widening it so that a
  // site's text such as "https://example.com" names the whole site:
  // - search and hash become "*" when the text leaves them out or empty;
  // - pathname becomes "*" when left out, empty or "/";
  // - the port becomes "*" when the text names none (the constructor-string parser would pin it to the
  //   scheme's default), so the pattern accepts the site on any port.
  // Fails when the text is not a valid pattern or names no scheme.
  static Result<RemotePattern> compile(std::string_view source);

  const std::string& source() const { return source_; }
  // Whether the pattern accepts `url` as a whole URL. A URL that does not parse, or a test that fails
  // with an error, is no match.
  bool accepts(std::string_view url) const;
  bool accepts(const url::Url& url) const;

 private:
  RemotePattern(std::string source, std::shared_ptr<const url::UrlPattern> pattern)
      : source_(std::move(source)), pattern_(std::move(pattern)) {}

  std::string source_;
  // Shared: grant entries are copied out to every call that they allow.
  std::shared_ptr<const url::UrlPattern> pattern_;
};

}  // namespace trelmark::bridge
