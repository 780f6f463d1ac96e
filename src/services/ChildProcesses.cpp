// Programs run for the page: execute (run to the end), spawn (stream its output), stdin_write and kill.
#include "services/ChildProcesses.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/Utf8.h"
#include "bridge/PageChannel.h"
#include "base/ProcessInfo.h"
#include "services/CallSupport.h"
#include "services/DetachedSpawn.h"
#include "update/UniqueFd.h"

// Lets a page start programs, follow their output and control them. The dispatch method moves each
// command to the task pool. Both execute and spawn parse the call with run_options, launch with
// start and read with read_lines; execute gathers the output and answers once, while spawn answers
// with the pid and leaves a detached thread to send lines to the channel and then reap the child.
// The children_ map, guarded by mutex_, holds a spawned child from before its reader thread starts
// until reap removes it, and stdin_write and kill look their pid up there first.
extern char** environ;

namespace trelmark::services {
namespace {

using bridge::Invocation;
using bridge::Json;
using update::UniqueFd;

// What a call asks for, with the defaults that hold when an option is left out: no sidecar, text
// output, and without cwd the child starts in this process's working folder.
struct RunOptions {
  std::string program;
  std::vector<std::string> args;
  bool sidecar = false;
  std::optional<std::string> cwd;
  std::map<std::string, std::string> env;
  bool raw = false;
};

std::unexpected<Error> os_failure(int error) { return fail(std::strerror(error)); }

// Only the program is required. An option that is absent or null keeps its default, an unknown one
// is ignored, and the first value of a wrong type fails the whole call before anything is started.
Result<RunOptions> run_options(const Invocation& call) {
  RunOptions run;
  auto program = call.arg<std::string>("program");
  if (!program) return std::unexpected(program.error());
  run.program = std::move(*program);
  auto args = optional_arg<std::vector<std::string>>(call, "args");
  if (!args) return std::unexpected(args.error());
  run.args = args->value_or(std::vector<std::string>{});
  auto options = optional_arg<Json>(call, "options");
  if (!options) return std::unexpected(options.error());
  if (!*options) return run;
  const Json& given = **options;
  auto bad = [&](const std::string& message) {
    return fail("invalid args `options` for command `" + call.command() + "`: " + message);
  };
  if (!given.is_object()) return bad(invalid_type(given, "a map").error().text);
  if (auto it = given.find("sidecar"); it != given.end() && !it->is_null()) {
    auto value = decode<bool>(*it);
    if (!value) return bad(value.error().text);
    run.sidecar = *value;
  }
  if (auto it = given.find("cwd"); it != given.end() && !it->is_null()) {
    auto value = decode<std::string>(*it);
    if (!value) return bad(value.error().text);
    run.cwd = *value;
  }
  if (auto it = given.find("env"); it != given.end() && !it->is_null()) {
    if (!it->is_object()) return bad(invalid_type(*it, "a map").error().text);
    for (const auto& [name, value] : it->items()) {
      auto text = decode<std::string>(value);
      if (!text) return bad(text.error().text);
      // The child gets each variable as name=value split at the first equals sign, so name "A=B"
      // with value "c" would arrive as A holding "B=c".
      if (name.empty() || name.find('=') != std::string::npos) return bad("invalid environment name `" + name + "`");
      run.env[name] = *text;
    }
  }
  if (auto it = given.find("encoding"); it != given.end() && !it->is_null()) {
    auto value = decode<std::string>(*it);
    if (!value) return bad(value.error().text);
    std::string lowered;
    // Lowers ASCII letters only, independent of the locale: 'U' is 85 - 65 + 97 = 117, 'u', so
    // "UTF-8" matches "utf-8".
    for (char c : *value) lowered += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lowered == "raw") run.raw = true;
    else if (lowered != "utf-8" && lowered != "utf8") return bad("unknown encoding " + *value);
  }
  return run;
}

// Output as the page gets it: text (ill-formed UTF-8 replaced) or byte values.
Json output_value(std::string_view bytes, bool raw) {
  if (!raw) return utf8::to_scalar_values(bytes);
  Json values = Json::array();
  for (unsigned char byte : bytes) values.push_back(byte);
  return values;
}

// This process's side of a started child. stdin_fd stays empty when the child was started without
// a stdin pipe.
struct Started {
  pid_t pid;
  UniqueFd stdin_fd, stdout_fd, stderr_fd;
};

// Starts the program with three pipes (stdin only with `with_stdin`; /dev/null otherwise), never through a shell.
Result<Started> start(const RunOptions& run, bool with_stdin) {
  std::string program = run.program;
  if (run.sidecar) {
    const auto& executable = starting_executable();
    if (!executable) return fail("cannot find the running executable's path");
    program = (executable->parent_path() / run.program).string();
  }
  // Looked up before any pipe exists, so a program that is not in PATH fails here with the
  // system's "no such file" text.
  auto resolved = resolve_program(program);
  if (!resolved) return os_failure(ENOENT);

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto name = text.substr(0, text.find('='));
    // Inherited variables that the call sets are left out, so each given name appears once with
    // the new value: with PATH given as "/x", the inherited PATH entry is skipped and "PATH=/x" is
    // added below.
    if (!run.env.contains(std::string(name))) environment.emplace_back(text);
  }
  for (const auto& [name, value] : run.env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // Pointers are taken only after the vector is complete, because growing it may move the strings
  // and leave earlier pointers dangling. argument_texts and argv follow the same order.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // The program's own first argument is the name as the page gave it, not the resolved path.
  std::vector<std::string> argument_texts{run.program};
  argument_texts.insert(argument_texts.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& argument : argument_texts) argv.push_back(argument.data());
  argv.push_back(nullptr);

  UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
  auto make_pipe = [](UniqueFd& read_end, UniqueFd& write_end) {
    int ends[2];
    // Close-on-exec keeps these ends out of programs that other threads start meanwhile. A write
    // end inherited by such a program would hold off the end of output for as long as it ran.
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
    return true;
  };
  if ((with_stdin && !make_pipe(in_read, in_write)) || !make_pipe(out_read, out_write) ||
      !make_pipe(err_read, err_write)) {
    return os_failure(errno);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child in the order added. The copies that dup2 makes at 0, 1 and 2 do
  // not carry close-on-exec, so they survive into the program.
  if (with_stdin) posix_spawn_file_actions_adddup2(&actions, in_read.get(), 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), 2);
  // Must follow the dup2 actions, whose source descriptors it closes. It also covers descriptors
  // that this process opened without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (run.cwd) posix_spawn_file_actions_addchdir_np(&actions, run.cwd->c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A new program inherits the blocked signals and the ignored ones. Clearing the mask and
  // restoring the defaults keeps this process's signal setup out of it.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn returns its error number rather than setting errno.
  int error = posix_spawn(&pid, resolved->c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return os_failure(error);
  // The ends meant for the child close as the locals go out of scope here. This process must not
  // keep the write ends, or read_lines would never see the end of output.
  return Started{pid, std::move(in_write), std::move(out_read), std::move(err_read)};
}

// Reads both output pipes until both end, handing output to `on_line(is_stderr, bytes)` in the order read: each
// complete line without its line feed (and a last line without one at the end), or with `split_lines` false
// every piece as it was read.
template <typename OnLine>
std::optional<std::string> read_lines(UniqueFd& out, UniqueFd& err, OnLine on_line, bool split_lines = true) {
  std::string pending[2];
  UniqueFd* fds[2] = {&out, &err};
  char buffer[65536];
  while (*fds[0] || *fds[1]) {
    pollfd polled[2];
    nfds_t count = 0;
    // Maps a packed poll entry back to its stream: once stdout has ended, polled[0] is stderr and
    // which[0] is 1.
    int which[2];
    for (int i = 0; i < 2; ++i) {
      if (*fds[i]) {
        polled[count] = {fds[i]->get(), POLLIN, 0};
        which[count++] = i;
      }
    }
    if (poll(polled, count, -1) < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    for (nfds_t k = 0; k < count; ++k) {
      // Only a pipe that poll reported is read, so the read does not block while the other pipe
      // fills. A hang-up counts too, since the read of 0 bytes that follows marks the end.
      if (!(polled[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int i = which[k];
      ssize_t got = read(fds[i]->get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // The stream is over, so an unfinished last line is handed on now. With split_lines false
        // nothing is ever pending.
        if (!pending[i].empty()) on_line(i == 1, std::exchange(pending[i], {}));
        fds[i]->reset();
        if (got < 0) return std::strerror(errno);
        continue;
      }
      if (!split_lines) {
        on_line(i == 1, std::string(buffer, static_cast<std::size_t>(got)));
        continue;
      }
      pending[i].append(buffer, static_cast<std::size_t>(got));
      std::size_t line_end;
      // One read may hold several lines or part of one: "ab\ncd" hands on "ab" and keeps "cd"
      // until its line feed or the end arrives. A carriage return stays in the line.
      while ((line_end = pending[i].find('\n')) != std::string::npos) {
        on_line(i == 1, pending[i].substr(0, line_end));
        pending[i].erase(0, line_end + 1);
      }
    }
  }
  return std::nullopt;
}

Json optional_number(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }

// Runs on a pool thread and occupies it until the program has ended. The child reads /dev/null as
// its input, because the page has no pid to write to.
void execute(Invocation& call) {
  auto run = run_options(call);
  if (!run) return call.reject(run.error().text);
  auto started = start(*run, false);
  if (!started) return call.reject(started.error().text);
  std::string out, err;
  auto collect = [&](bool is_stderr, std::string piece) { (is_stderr ? err : out) += piece; };
  auto failed = read_lines(started->stdout_fd, started->stderr_fd, collect, false);
  int status = 0;
  // The child is reaped before a read failure is reported, so that path leaves no zombie either.
  while (waitpid(started->pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (failed) return call.reject(*failed);
  auto [code, signal] = program_end(status);
  call.resolve(Json{{"code", optional_number(code)},
                    {"signal", optional_number(signal)},
                    {"stdout", output_value(out, run->raw)},
                    {"stderr", output_value(err, run->raw)}});
}

}  // namespace

// The input pipe has its own mutex, so a write that waits for a slow child does not hold mutex_
// and block the commands for other children.
struct ChildProcesses::Child {
  std::mutex stdin_mutex;
  UniqueFd stdin_fd;
};

void ChildProcesses::spawn(Invocation& call) {
  auto run = run_options(call);
  if (!run) return call.reject(run.error().text);
  auto argument = call.arg<Json>("onEvent");
  if (!argument) return call.reject(argument.error().text);
  // The channel is checked before the program starts, so a call with a bad onEvent starts nothing.
  auto channel = bridge::PageChannel::from_argument(call.app(), call.webview_label(), *argument);
  if (!channel) return call.reject(channel.error().text);
  auto started = start(*run, true);
  if (!started) return call.reject(started.error().text);
  const pid_t pid = started->pid;
  {
    auto child = std::make_shared<Child>();
    child->stdin_fd = std::move(started->stdin_fd);
    // The entry must be in the map before the reader thread runs. Otherwise a short-lived child
    // could be reaped first, and its pid would then be added and stay.
    std::lock_guard lock(mutex_);
    children_[pid] = std::move(child);
  }
  // A child may run for long: its output has a thread of its own rather than a pool thread.
  std::thread([self = shared_from_this(), pid, raw = run->raw, channel = std::move(*channel),
               out = std::move(started->stdout_fd), err = std::move(started->stderr_fd)]() mutable {
    auto send = [&channel](const Json& event) {
      // By default dump throws on ill-formed UTF-8; the replace handler substitutes such bytes, so
      // no exception leaves the detached thread from here.
      channel.send({bridge::ResponseBody::Kind::JsonText, event.dump(-1, ' ', false, Json::error_handler_t::replace)});
    };
    auto failed = read_lines(out, err, [&](bool is_stderr, std::string line) {
      send(Json{{"event", is_stderr ? "Stderr" : "Stdout"}, {"payload", output_value(line, raw)}});
    });
    if (failed) send(Json{{"event", "Error"}, {"payload", *failed}});
    auto [code, signal] = self->reap(pid);
    send(Json{{"event", "Terminated"},
              {"payload", Json{{"code", optional_number(code)}, {"signal", optional_number(signal)}}}});
  }).detach();
  // The reader thread is already running, so events may be sent before this answer.
  call.resolve(pid);
}

ProgramEnd ChildProcesses::reap(pid_t pid) {
  // Wait without reaping, so that a kill under the lock never reaches a recycled pid.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // Removal and reaping share one hold of the lock. A kill therefore finds either an entry whose
  // pid is still reserved by the unreaped child, or no entry.
  std::lock_guard lock(mutex_);
  children_.erase(pid);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return program_end(status);
}

void ChildProcesses::stdin_write(Invocation& call) {
  auto pid = call.arg<std::int32_t>("pid");
  if (!pid) return call.reject(pid.error().text);
  auto buffer = call.arg<Json>("buffer");
  if (!buffer) return call.reject(buffer.error().text);
  std::string bytes;
  if (buffer->is_string()) {
    bytes = buffer->get<std::string>();
  } else {
    if (!buffer->is_array()) {
      return call.reject("invalid args `buffer` for command `stdin_write`: " +
                         invalid_type(*buffer, "a string or a sequence of bytes").error().text);
    }
    for (const Json& value : *buffer) {
      // Accepts whole numbers from 0 to 255; 256, -1 and 1.5 are rejected before any byte is
      // written.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 255) {
        return call.reject("invalid args `buffer` for command `stdin_write`: " +
                           invalid_value(value, "an 8-bit unsigned integer").error().text);
      }
      bytes += static_cast<char>(value.get<std::uint64_t>());
    }
  }
  std::shared_ptr<Child> child;
  {
    std::lock_guard lock(mutex_);
    // Copying the shared pointer lets mutex_ go before the write, and keeps the descriptor open if
    // reap erases the entry meanwhile.
    if (auto it = children_.find(*pid); it != children_.end()) child = it->second;
  }
  if (!child) return call.reject("no child process with pid " + std::to_string(*pid));
  // Held for the whole buffer, so the bytes of two concurrent calls do not mix.
  std::lock_guard lock(child->stdin_mutex);
  std::string_view rest = bytes;
  // A pipe may take only part of the data: if 60 of 100 bytes go through, the loop carries on with
  // the other 40. An empty buffer writes nothing and still resolves.
  while (!rest.empty()) {
    ssize_t written = write(child->stdin_fd.get(), rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return call.reject(std::strerror(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  call.resolve(nullptr);
}

void ChildProcesses::kill(Invocation& call) {
  auto pid = call.arg<std::int32_t>("pid");
  if (!pid) return call.reject(pid.error().text);
  // Held across both the lookup and the signal, which is what reap relies on to keep the pid
  // valid. The entry stays until the reader thread reaps the child, and a child ended this way
  // reports signal 9 and a null code.
  std::lock_guard lock(mutex_);
  if (!children_.contains(*pid)) return call.reject("no child process with pid " + std::to_string(*pid));
  if (::kill(*pid, SIGKILL) != 0) return call.reject(std::strerror(errno));
  call.resolve(nullptr);
}

// The tasks hold a shared pointer to this object, so it outlives them; it must itself be owned by
// a shared_ptr for shared_from_this to work.
bool ChildProcesses::dispatch(Invocation& call) {
  const std::string& command = call.command();
  if (command == "execute") {
    run_async(call, execute);
  } else if (command == "spawn") {
    run_async(call, [self = shared_from_this()](Invocation& c) { self->spawn(c); });
  } else if (command == "stdin_write") {
    run_async(call, [self = shared_from_this()](Invocation& c) { self->stdin_write(c); });
  } else if (command == "kill") {
    run_async(call, [self = shared_from_this()](Invocation& c) { self->kill(c); });
  } else {
    return false;
  }
  return true;
}

}  // namespace trelmark::services
