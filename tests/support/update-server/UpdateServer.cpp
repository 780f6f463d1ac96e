// Starting, driving and stopping the loopback HTTPS test server process.
#include "UpdateServer.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/Base64.h"

// Runs the HTTPS test server as a python3 child process and talks to it over two pipes, one JSON
// message per line each way. The constructor spawns the child and reads its first line, which
// announces the port. After that, route, requests and reset each go through command, which writes
// one line and blocks for one answer line, so calls must not overlap on one object. The destructor
// closes the command pipe, which ends the child, and then reaps it.
extern char** environ;

namespace trelmark::test {
namespace {

using nlohmann::json;

// Appends the text of errno when it is not zero, so a caller whose error arrives as a return value
// must store it in errno first, as the spawn step does.
std::runtime_error failure(const std::string& what) {
  return std::runtime_error("update-server: " + what + (errno ? std::string(": ") + std::strerror(errno) : ""));
}

// Only a completed connect counts as an answer. Failing to create the socket also reads as "free",
// which ends the wait instead of prolonging it.
bool port_answers(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return answered;
}

// A fixed port is shared with the test runs of other build trees on this machine: wait while one of them holds it.
void wait_until_free(std::uint16_t port) {
  using namespace std::chrono_literals;
  // Polls four times a second for up to 180 seconds, then returns without reporting whether the
  // port became free. The steady clock keeps the limit unaffected by changes to the system time.
  auto deadline = std::chrono::steady_clock::now() + 180s;
  while (port_answers(port) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(250ms);
}

std::string_view length_word(BodyLength length) {
  switch (length) {
    case BodyLength::Auto: return "auto";
    case BodyLength::None: return "none";
    case BodyLength::Chunked: return "chunked";
    // Raw has no word of its own: to_json sends raw_length in its place, so the empty result below
    // is not used for it.
    case BodyLength::Raw: break;
  }
  return {};
}

json to_json(const ServerResponse& response) {
  json out{{"status", response.status},
           {"headers", response.headers},
           {"head_delay", response.head_delay},
           {"piece_delay", response.piece_delay}};
  // Both forms travel in the same "length" field as strings: BodyLength::None gives "none", while
  // Raw with raw_length "12x" gives "12x" unchanged.
  out["length"] = response.length == BodyLength::Raw ? response.raw_length : std::string(length_word(response.length));
  if (!response.file.empty()) {
    out["file"] = response.file.string();
  } else {
    // Bodies may be binary (archives), and JSON text carries only UTF-8.
    out["pieces_base64"] = json::array();
    for (const std::string& piece : response.pieces) out["pieces_base64"].push_back(base64::encode(piece));
  }
  // Tests for presence, not for a non-zero value, so a truncate of 0 is still sent and means no
  // body bytes at all.
  if (response.truncate) out["truncate"] = *response.truncate;
  if (response.stall) out["stall"] = true;
  return out;
}

}  // namespace

ServerResponse ServerResponse::json(std::string body) {
  return ServerResponse{.headers = {{"Content-Type", "application/json"}}, .pieces = {std::move(body)}};
}

ServerResponse ServerResponse::status_only(int status) {
  ServerResponse response{.status = status};
  // HTTP gives 204 and 304 no body, so these keep an empty piece list. Any other status, such as
  // 503, gets the body "status 503".
  if (status != 204 && status != 304) response.pieces = {"status " + std::to_string(status)};
  return response;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  auto same = [name](const auto& pair) {
    // ranges::equal also compares lengths, so "Accept" does not match "Accept-Language". The casts
    // are needed because tolower is undefined for negative char values.
    return std::ranges::equal(pair.first, name, [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
  };
  auto found = std::ranges::find_if(headers, same);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

UpdateServer::UpdateServer(ServerOptions options) : host_(options.host), plain_(options.plain_http) {
  if (options.port != 0) wait_until_free(options.port);
  int in[2];
  int out[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If a child inherited in[1],
  // closing to_server_ would no longer give the server its end of input. The dup2 actions below
  // make copies without that flag, so stdin and stdout survive the exec.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw failure("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);

  std::vector<std::string> args{"python3", TRELMARK_UPDATE_SERVER_SCRIPT, "--host", options.host,
                                "--port", std::to_string(options.port)};
  // An empty path leaves its flag out altogether, so the script falls back on its own default.
  for (const auto& [flag, path] : {std::pair{"--static", &options.static_dir}, std::pair{"--cert", &options.cert},
                                    std::pair{"--key", &options.key}}) {
    if (path->empty()) continue;
    args.emplace_back(flag);
    args.push_back(path->string());
  }
  if (options.plain_http) args.emplace_back("--plain");
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not grow or change from here until the
  // spawn has returned.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its copies of the child's ends. With out[1] still open here, read would never
  // report end of file after the server died, and command would hang.
  close(in[0]);
  close(out[1]);
  to_server_ = in[1];
  from_server_ = out[0];
  if (spawned != 0) {
    // posix_spawnp returns its error number instead of setting errno, and failure reads errno.
    errno = spawned;
    throw failure("cannot start python3");
  }
  pid_ = pid;
  // A test that dies mid-write must not take the whole run down with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  // An empty line makes command send nothing and just wait for the greeting. Parsing with
  // exceptions off turns malformed text into a discarded value, which the is_object test catches.
  json hello = json::parse(command(""), nullptr, false);
  if (!hello.is_object() || !hello.contains("port")) throw failure("no port announced");
  port_ = hello["port"].get<std::uint16_t>();
}

UpdateServer::~UpdateServer() {
  // Must come before waitpid: the child runs until its input ends, so waiting first would block
  // forever.
  close(to_server_);  // end of input stops the server
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(from_server_);
}

std::string UpdateServer::origin(std::string_view host) const {
  return (plain_ ? "http://" : "https://") + std::string(host.empty() ? std::string_view(host_) : host) + ":" + std::to_string(port_);
}

std::string UpdateServer::url(std::string_view path_and_query, std::string_view host) const {
  return origin(host) + std::string(path_and_query);
}

// A write may take only part of the message and a read may return part of a line or more than one,
// so both sides loop. Bytes after the newline stay in pending_ for the next call. An interrupted
// system call is retried; a closed pipe throws.
std::string UpdateServer::command(const std::string& line) {
  if (!line.empty()) {
    std::string message = line + "\n";
    std::string_view rest = message;
    while (!rest.empty()) {
      ssize_t written = write(to_server_, rest.data(), rest.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) throw failure("command not delivered");
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  for (;;) {
    if (auto end = pending_.find('\n'); end != std::string::npos) {
      std::string answer = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return answer;
    }
    char buffer[65536];
    ssize_t got = read(from_server_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw failure("server stopped answering");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

void UpdateServer::route(std::string_view path, const ServerResponse& response) {
  json message{{"op", "route"}, {"path", path}, {"response", to_json(response)}};
  // dump with indent -1 keeps the message on one line, as the protocol needs, and escapes newlines
  // inside strings. The strict handler throws on text that is not UTF-8 instead of altering it.
  json answer = json::parse(command(message.dump(-1, ' ', false, json::error_handler_t::strict)));
  if (!answer.value("ok", false)) throw failure("route refused: " + answer.value("error", std::string()));
}

std::vector<RecordedRequest> UpdateServer::requests() {
  json answer = json::parse(command(R"({"op":"requests"})"));
  std::vector<RecordedRequest> out;
  for (const json& entry : answer.at("requests")) {
    out.push_back(RecordedRequest{entry.at("method"), entry.at("target"), entry.at("path"),
                                  entry.at("headers").get<HeaderPairs>()});
  }
  return out;
}

// Waits for the answer line but ignores its content; without reading it, the next command would
// take this answer for its own.
void UpdateServer::reset() { command(R"({"op":"reset"})"); }

// Port 0 in the zeroed address lets the kernel choose, and getsockname reads the choice back. Each
// successful call keeps one more descriptor open, so repeated calls yield different ports.
std::uint16_t UpdateServer::closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw failure("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Bound but never listening: connections to it are refused, and no other socket can take the port meanwhile.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(fd);
    throw failure("bind");
  }
  // The socket is kept open for the rest of the process so the port stays bound and silent.
  return ntohs(address.sin_port);
}

}  // namespace trelmark::test
