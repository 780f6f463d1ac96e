// libcurl set-up shared by update checks and downloads: TLS switches, extra CA, proxy, time-out, streamed body.
#include "update/HttpClient.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/Ascii.h"
#include "base/ContentLength.h"
#include "config/BuildSettings.h"
#include "update/CurlLibrary.h"
#include "update/UpdateError.h"
#include "url/Url.h"

namespace trelmark::update {
namespace {

constexpr long kMaxRedirects = 10;

Error client_error(std::string text) { return update_error(UpdateErrorKind::HttpClient, std::move(text)); }

// A request to `url` that got no usable response.
std::unexpected<Error> request_error(const std::string& url, std::string_view detail) {
  return std::unexpected(client_error("error sending request for url (" + url + "): " + std::string(detail)));
}

// A client that could not be built with the transport settings.
std::unexpected<Error> build_error(std::string_view detail) {
  return std::unexpected(client_error("error building the HTTP client: " + std::string(detail)));
}

// The loaded library; only reached once HttpClient::make has loaded it.
const CurlLibrary& libcurl() { return **curl_library(); }

struct X509Free {
  void operator()(X509* cert) const { libcurl().x509_free(cert); }
};
struct BioFree {
  void operator()(BIO* bio) const { libcurl().bio_free(bio); }
};

// The test build's extra trusted CA certificates, read once; empty in the shipped build.
const std::vector<std::unique_ptr<X509, X509Free>>& extra_ca_certificates() {
  static const auto certificates = [] {
    std::vector<std::unique_ptr<X509, X509Free>> out;
    std::string_view pem = config::build_settings().extra_ca_pem;
    if (pem.empty()) return out;
    std::unique_ptr<BIO, BioFree> bio(libcurl().bio_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    while (bio) {
      std::unique_ptr<X509, X509Free> cert(libcurl().pem_read_bio_x509(bio.get(), nullptr, nullptr, nullptr));
      if (!cert) break;
      out.push_back(std::move(cert));
    }
    return out;
  }();
  return certificates;
}

// Adds the extra CAs to the store that already holds the system's roots, so both are trusted.
extern "C" CURLcode add_extra_ca(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = libcurl().ssl_ctx_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& cert : extra_ca_certificates()) {
    libcurl().x509_store_add_cert(store, cert.get());  // a certificate already present is not an error
  }
  return CURLE_OK;
}

bool supported_proxy_scheme(std::string_view proxy) {
  std::string_view scheme = proxy.substr(0, proxy.find(':'));
  for (std::string_view known : {"http", "https", "socks4", "socks4a", "socks5", "socks5h"}) {
    if (scheme == known) return true;
  }
  return false;
}

struct CurlSlistFree {
  void operator()(curl_slist* list) const { libcurl().slist_free_all(list); }
};

bool same_text_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return ascii::lower(c); };
  return std::ranges::equal(a, b, {}, lower, lower);
}

std::string_view trim_field(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// State of one transfer, reached from libcurl's C callbacks. Callbacks never let an exception out: they keep
// it here and stop the transfer, and get() reports it as a read error once libcurl has returned.
//
// libcurl is told to ignore Content-Length (it refuses a whole response over a value such as "-1", where a
// malformed length only means that none is announced). So the body's end is found here: with a strictly valid
// length the transfer is stopped once that many bytes are in, and a shorter body is a read error; without one
// the body ends with the connection (or the chunked coding). For the same reason redirects are followed here,
// not by libcurl: a redirect's own body would otherwise be read until a kept-alive connection closes.
struct Transfer {
  CURL* curl;
  const BodySink& sink;
  ResponseHead head{};
  bool length_seen = false;
  bool location_seen = false;
  std::string location{};  // the Location header's value, as sent
  bool head_done = false;  // the final response's head has been handed to the sink
  bool redirected = false;  // a redirect's head arrived; the transfer was stopped to follow it
  bool skipped = false;    // the sink did not want the body
  bool complete = false;   // the announced length has arrived; the transfer was stopped on purpose
  bool too_large = false;  // the body announced or reached more than the sink's limit
  std::uint64_t received = 0;
  std::exception_ptr exception{};

  // Runs at the blank line that ends a response head; interim and followed-redirect heads are not final.
  bool finish_head() {
    long status = 0;
    libcurl().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;
    if (location_seen && is_followed_redirect(status)) {
      redirected = true;
      return false;
    }
    head.status = status;
    head_done = true;
    skipped = !sink.head(head);
    complete = head.announced_length == 0u;
    if (!skipped && !complete && sink.limit && head.announced_length && *head.announced_length > *sink.limit) {
      too_large = true;
      return false;
    }
    return !skipped && !complete;
  }

  // Hands a piece to the sink; false stops the transfer (body not wanted, or complete).
  bool body_piece(std::string_view piece) {
    if (skipped) return false;
    if (head.announced_length) {
      std::uint64_t missing = *head.announced_length - received;
      piece = piece.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), missing)));
    }
    if (sink.limit && piece.size() > *sink.limit - received) {
      too_large = true;
      return false;
    }
    received += piece.size();
    if (!piece.empty()) sink.piece(piece);
    complete = head.announced_length == received;
    return !complete;
  }

  bool header_line(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      head = {};
      length_seen = location_seen = false;
      return true;
    }
    if (trim_field(line).empty()) return finish_head();
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return true;
    std::string_view name = line.substr(0, colon);
    if (same_text_ignoring_case(name, "location") && !location_seen) {
      location_seen = true;
      location = std::string(trim_field(line.substr(colon + 1)));
    }
    if (same_text_ignoring_case(name, "content-length") && !length_seen) {
      length_seen = true;
      head.announced_length = parse_content_length(trim_field(line.substr(colon + 1)));
    }
    return true;
  }
};

extern "C" size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return transfer->header_line({data, size * count}) ? size * count : 0;
  } catch (...) {
    transfer->exception = std::current_exception();
    return 0;
  }
}

extern "C" size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return transfer->body_piece({data, size * count}) ? size * count : 0;
  } catch (...) {
    transfer->exception = std::current_exception();
    return 0;
  }
}

// What an exception kept by a callback says, for the read error that replaces it.
std::string exception_text(const std::exception_ptr& exception) {
  try {
    std::rethrow_exception(exception);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "the transfer was stopped by an unexpected failure";
  }
}

std::string header_line(const HttpHeader& header) {
  // libcurl drops a header given as "name:" with nothing after it; "name;" sends it with an empty value.
  return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

}  // namespace

void HttpClient::CurlCleanup::operator()(void* curl) const {
  libcurl().easy_cleanup(curl);
  // The handle's TLS set-up (the system's CA certificates, parsed) was just freed on the calling thread's malloc
  // arena, which keeps the pages; handing them back keeps the resident size of a long-running window at what it
  // needs.
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

Result<HttpClient> HttpClient::make(const TransportSettings& settings) {
  auto library = curl_library();
  if (!library) return build_error(library.error().text);
  const CurlLibrary& lib = **library;
  if (settings.proxy && !settings.no_proxy && !supported_proxy_scheme(*settings.proxy)) {
    return build_error("unknown proxy scheme in " + *settings.proxy);
  }
  std::unique_ptr<void, CurlCleanup> curl(lib.easy_init());
  if (!curl) return build_error("libcurl failed to start");
  CURL* c = curl.get();
  bool ok = lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            lib.easy_setopt(c, CURLOPT_USERAGENT, std::string(kUpdaterUserAgent).c_str()) == CURLE_OK &&
            lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
            lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            lib.easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L) == CURLE_OK &&
            lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, settings.accept_invalid_certs ? 0L : 1L) == CURLE_OK &&
            lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, settings.accept_invalid_hostnames ? 0L : 2L) == CURLE_OK;
  if (ok && !extra_ca_certificates().empty()) {
    ok = lib.easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, add_extra_ca) == CURLE_OK;
  }
  if (ok && settings.timeout) {
    // libcurl reads 0 as "no limit"; a zero time-out is meant to expire at once.
    long millis = std::max<long>(1, static_cast<long>(settings.timeout->count()));
    ok = lib.easy_setopt(c, CURLOPT_TIMEOUT_MS, millis) == CURLE_OK;
  }
  if (ok && settings.no_proxy) {
    ok = lib.easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK;  // also ignores proxies named by the environment
  } else if (ok && settings.proxy) {
    // A proxy given by the caller carries every request: no host is exempted by the environment's no_proxy.
    ok = lib.easy_setopt(c, CURLOPT_PROXY, settings.proxy->c_str()) == CURLE_OK &&
         lib.easy_setopt(c, CURLOPT_NOPROXY, "") == CURLE_OK;
  }
  if (!ok) return build_error("an option was refused by libcurl");
  return HttpClient(std::move(curl), settings.https_redirects_only);
}

Result<HttpResponse> HttpClient::get(const std::string& url, const HttpHeaders& headers, const BodySink& sink) {
  std::string current = url;
  for (long hops = 0;; ++hops) {
    std::optional<std::string> redirect;
    auto response = get_once(current, headers, sink, redirect);
    if (!redirect) return response;
    if (hops == kMaxRedirects) return request_error(url, "too many redirects");
    // Endpoints must be https unless plain http was allowed; a redirect must not undo that.
    if (https_redirects_only_ && !redirect->starts_with("https://")) {
      return request_error(url, "redirect to a non-https URL refused");
    }
    current = std::move(*redirect);
  }
}

Result<HttpResponse> HttpClient::get_once(const std::string& url, const HttpHeaders& headers, const BodySink& sink,
                                          std::optional<std::string>& redirect) {
  const CurlLibrary& lib = libcurl();
  CURL* c = curl_.get();
  std::unique_ptr<curl_slist, CurlSlistFree> list;
  for (const HttpHeader& header : headers.entries()) {
    curl_slist* head = lib.slist_append(list.get(), header_line(header).c_str());
    if (!head) return request_error(url, "out of memory");
    if (!list) list.reset(head);  // later appends keep the same head
  }
  Transfer transfer{.curl = c, .sink = sink};
  std::array<char, CURL_ERROR_SIZE> detail{};
  lib.easy_setopt(c, CURLOPT_URL, url.c_str());
  lib.easy_setopt(c, CURLOPT_HTTPGET, 1L);
  lib.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, detail.data());
  lib.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  lib.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  lib.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  CURLcode code = lib.easy_perform(c);
  lib.easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
  lib.easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  if (transfer.exception) {
    if (!transfer.head_done) return request_error(url, exception_text(transfer.exception));
    return HttpResponse{transfer.head, std::unexpected(client_error("error reading response body from " + url +
                                                                    ": " + exception_text(transfer.exception)))};
  }
  if (transfer.redirected) {
    // Location is relative to the URL that answered with it.
    auto base = url::Url::parse(url);
    auto target = base ? url::Url::parse(transfer.location, &*base) : base;
    if (!target) return request_error(url, "invalid redirect location");
    redirect = target->href();
    return HttpResponse{transfer.head, {}};
  }

  std::string message = detail[0] != '\0' ? detail.data() : lib.easy_strerror(code);
  if (!transfer.head_done) {
    return request_error(url, code == CURLE_OK ? "no response" : message);
  }
  HttpResponse response{transfer.head, {}};
  if (transfer.too_large) {
    response.body = std::unexpected(client_error("error reading response body from " + url +
                                                 ": the body is larger than the limit of " +
                                                 std::to_string(*sink.limit) + " bytes"));
    return response;
  }
  if (transfer.skipped || transfer.complete) return response;
  if (code == CURLE_OK && transfer.head.announced_length) {
    message = "the connection closed after " + std::to_string(transfer.received) + " of " +
              std::to_string(*transfer.head.announced_length) + " announced bytes";
  }
  if (code != CURLE_OK || transfer.head.announced_length) {
    response.body = std::unexpected(client_error("error reading response body from " + url + ": " + message));
  }
  return response;
}

}  // namespace trelmark::update
