// Streaming the release archive into one growing buffer, with progress callbacks, then verifying it.
#include "update/Download.h"

#include <algorithm>
#include <utility>

#include "update/HttpClient.h"
#include "update/Minisign.h"
#include "update/UpdateClient.h"
#include "update/UpdateError.h"

namespace trelmark::update {
namespace {

// An announced length is only a hint: reserving more than this up front would let a server exhaust memory
// with one header; a longer body still grows the buffer as it arrives.
constexpr std::uint64_t kMaxReserve = 256ull << 20;

// Looks the code up by a linear search of the table. A code that is not listed gives a
// placeholder, so status_text(599) is "599 <unknown status code>". The returned views point at
// string literals and stay valid after the call.
std::string_view reason_phrase(long status) {
  static constexpr std::pair<long, std::string_view> phrases[] = {
      {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non Authoritative Information"},
      {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
      {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
      {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
      {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {510, "Not Extended"}, {511, "Network Authentication Required"},
  };
  auto found = std::ranges::find(phrases, status, &std::pair<long, std::string_view>::first);
  return found == std::end(phrases) ? "<unknown status code>" : found->second;
}

}  // namespace

std::string status_text(long status) { return std::to_string(status) + " " + std::string(reason_phrase(status)); }

// The sink's two callbacks run inside get(), on the calling thread, and fill the locals they
// capture by reference. An error on any path drops whatever the buffer holds, so a partial archive
// never reaches the caller.
Result<ArchiveBytes> fetch_unverified(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                                      const FinishCallback& on_finish) {
  auto requester = make_requester(transport_settings(update.settings, update.timeout, update.proxy, update.no_proxy),
                                  update.headers, "application/octet-stream");
  if (!requester) return std::unexpected(requester.error());

  ArchiveBytes buffer;
  // Written when the head arrives and read for each piece; it stays empty when the response
  // announces no valid length.
  std::optional<std::uint64_t> announced;
  BodySink sink{
      .head =
          [&](const ResponseHead& head) {
            // Returning false makes the client skip the body, so an error page neither enters the
            // buffer nor counts as progress. Redirects that the client follows don't get this far.
            if (head.status < 200 || head.status > 299) return false;
            announced = head.announced_length;
            // An announced 10 MiB is reserved in full, while an announced 1 GiB reserves only 256
            // MiB.
            if (announced) buffer.reserve(static_cast<std::size_t>(std::min(*announced, kMaxReserve)));
            return true;
          },
      .piece =
          [&](std::string_view piece) {
            // Reports the length of this piece alone, so a caller that shows progress must add the
            // lengths up. An exception thrown here stops the transfer and comes back from get() as
            // a body read error.
            on_chunk(piece.size(), announced);
            buffer.append(piece);
          },
  };
  auto response = requester->http.get(update.download_url.href(), requester->headers, sink);
  if (!response) return std::unexpected(response.error());
  // A skipped body is not an error to the client: without this test a 404 would pass the body
  // check below and return an empty buffer as a success.
  if (response->head.status < 200 || response->head.status > 299) {
    return update_failure(UpdateErrorKind::DownloadFailed,
                          "`Download request failed with status: " + status_text(response->head.status) + "`");
  }
  // Covers a 2xx response whose body broke off, for example when the connection closes before the
  // announced length is in.
  if (!response->body) return std::unexpected(response->body.error());
  // Reached only with a 2xx status and a whole body; it says nothing yet about the signature.
  on_finish();
  return buffer;
}

Result<ArchiveBytes> download(const AvailableUpdate& update, const ChunkCallback& on_chunk,
                              const FinishCallback& on_finish) {
  auto bytes = fetch_unverified(update, on_chunk, on_finish);
  if (!bytes) return bytes;
  // The signature is checked over the whole archive, after on_finish has run, so a caller can
  // still get an error after the finish callback. On failure only the error is returned, which
  // keeps unverified bytes away from download_and_install.
  if (auto verified = verify_minisign(bytes->view(), update.signature, update.settings.pubkey); !verified) {
    return std::unexpected(verified.error());
  }
  return bytes;
}

}  // namespace trelmark::update
