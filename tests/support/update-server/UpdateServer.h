// A loopback HTTPS server for tests (update server, release downloads, the site for page tests), one per object.
//
// Each UpdateServer runs tests/support/update-server/update-server.py in its own process, serving HTTPS with
// the test certificate (signed by tests/fixtures/tls/ca.pem, which the test build trusts; names include
// trelmark.localhost, *.trelmark.localhost, localhost and 127.0.0.1). The process ends with the object, and by
// itself if the test process dies (its command pipe closes).
//
//   test::UpdateServer server;                                   // ephemeral port on 127.0.0.1
//   server.route("/latest.json", test::ServerResponse::json(R"({"version":"0.2.0", ...})"));
//   server.route("/app.tar.gz", {.pieces = {"ab", "cd"}, .length = test::BodyLength::None});
//   ... request server.url("/latest.json") ...
//   server.requests()[0].header("accept")                        // what the client sent
//
// A site for page tests at a fixed port: UpdateServer({.port = 47443, .static_dir = dir}) serves the files of
// `dir` (index.html for a directory) on every path without a route; use https://trelmark.localhost:47443/.
// A fixed port is waited for (up to three minutes) while something answers on it: another build tree's test run.
// A refused connection: UpdateServer::closed_port() is a loopback port with nothing listening.
// A CONNECT request (a client taking the server for its proxy) is recorded and answered 502.
// Link the CMake target trelmark_update_server. The helper throws std::runtime_error when the server cannot
// be started or stops answering: a broken fixture, not a result under test.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelmark::test {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// How the end of the body is told to the client.
enum class BodyLength {
  Auto,     // Content-Length of the real body
  None,     // no length: the connection closes after the body
  Chunked,  // chunked transfer coding, one chunk per piece
  Raw,      // Content-Length sent as `raw_length`, byte for byte; the connection closes after the body
};

struct ServerResponse {
  int status = 200;
  HeaderPairs headers{};
  std::vector<std::string> pieces{};  // the body, each piece written and flushed on its own
  std::filesystem::path file{};     // when set, the body is this file's content instead of `pieces`
  BodyLength length = BodyLength::Auto;
  std::string raw_length{};         // for BodyLength::Raw
  double head_delay = 0;            // seconds before the status line
  double piece_delay = 0;           // seconds before each piece after the first
  std::optional<std::size_t> truncate{};  // send only this many body bytes, then drop the connection
  bool stall = false;  // instead of dropping it after `truncate` bytes (none: the head only), send nothing more

  // A 200 answer with a JSON body.
  static ServerResponse json(std::string body);
  // An answer with only a status (and a short text body for statuses that have one).
  static ServerResponse status_only(int status);
};

struct RecordedRequest {
  std::string method{};
  std::string target{};  // as sent: path and query
  std::string path{};    // without the query
  HeaderPairs headers{};

  // The first value of a header, its name compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct ServerOptions {
  std::uint16_t port = 0;              // 0: a free port; a fixed one is waited for while it is in use
  std::string host = "127.0.0.1";      // the address to listen on
  std::filesystem::path static_dir{};  // files served for paths without a route
  std::filesystem::path cert{};        // PEM certificate chain and key; the test certificate when empty
  std::filesystem::path key{};
  bool plain_http = false;             // plain HTTP instead of HTTPS (an observer that any page may reach)
};

class UpdateServer {
 public:
  explicit UpdateServer(ServerOptions options = {});
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://127.0.0.1:<port>" (with `host` as the host name when given; "http://" for a plain server).
  std::string origin(std::string_view host = {}) const;
  std::string url(std::string_view path_and_query, std::string_view host = {}) const;

  // Answers every later request for `path` (the query is not matched) with `response`.
  void route(std::string_view path, const ServerResponse& response);
  // Every request received so far, in order of arrival.
  std::vector<RecordedRequest> requests();
  // Forgets all routes and recorded requests.
  void reset();

  // A loopback port with nothing listening on it.
  static std::uint16_t closed_port();

 private:
  std::string command(const std::string& line);

  int pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string pending_;  // bytes read past the last answer line
  std::uint16_t port_ = 0;
  std::string host_;
  bool plain_ = false;
};

}  // namespace trelmark::test
