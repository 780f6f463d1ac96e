// The one HTTP client of the updater: GET over libcurl with the update transport settings, body streamed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "update/HttpHeaders.h"

namespace trelmark::update {

// Names the updater component and its version in every request.
inline constexpr std::string_view kUpdaterUserAgent = "trelmark-updater/0.1.0";

struct TransportSettings {
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::optional<std::chrono::milliseconds> timeout;  // bounds the whole request, body included
  std::optional<std::string> proxy;                  // serialized proxy URL; all requests go through it
  bool no_proxy = false;                             // no proxy at all, not even one from the environment
  bool https_redirects_only = true;                  // a redirect may not leave https for plain http
};

struct ResponseHead {
  long status = 0;
  // From the raw Content-Length header, read strictly (base/ContentLength.h); none when absent or malformed.
  std::optional<std::uint64_t> announced_length;
};

// Receives a response. `head` runs once the final response head is in; false skips the body. `piece` then
// runs for every piece of the body in the sizes in which it arrives. With a `limit`, a body that announces or
// reaches more bytes than that is a read error and stops the transfer; `piece` never sees more than the limit.
struct BodySink {
  std::function<bool(const ResponseHead&)> head;
  std::function<void(std::string_view)> piece;
  std::optional<std::uint64_t> limit = std::nullopt;
};

struct HttpResponse {
  ResponseHead head;
  Result<void> body;  // a failure while reading the body (HttpClient), after the head had arrived
};

class HttpClient {
 public:
  // Fails with HttpClient (update/UpdateError.h) when the client cannot be built or refuses the proxy.
  static Result<HttpClient> make(const TransportSettings& settings);

  // GET `url`. Fails with HttpClient when no response head arrives (connection, TLS, time-out, redirects). An
  // exception thrown by the sink (an allocation failure on a large body) ends the transfer as a read error.
  Result<HttpResponse> get(const std::string& url, const HttpHeaders& headers, const BodySink& sink);

  // Owns the libcurl easy handle (a CURL*, which libcurl declares as void).
  struct CurlCleanup {
    void operator()(void* curl) const;
  };

 private:
  HttpClient(std::unique_ptr<void, CurlCleanup> curl, bool https_redirects_only)
      : curl_(std::move(curl)), https_redirects_only_(https_redirects_only) {}
  // One request, without following a redirect.
  Result<HttpResponse> get_once(const std::string& url, const HttpHeaders& headers, const BodySink& sink,
                                std::optional<std::string>& redirect);

  std::unique_ptr<void, CurlCleanup> curl_;
  bool https_redirects_only_;
};

}  // namespace trelmark::update
