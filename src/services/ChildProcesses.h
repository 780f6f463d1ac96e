// Programs run for the page: execute (run to the end), spawn (stream its output), stdin_write and kill.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>

#include "bridge/Invocation.h"
#include "services/DetachedSpawn.h"

namespace trelmark::services {

// The children that spawn started and that have not been reaped yet, by process id. Only these can be written to
// or killed: a page never reaches another process through a pid.
//
//   execute {program, args, options} → {code, signal, stdout, stderr}
//   spawn {program, args, options, onEvent} → pid; the channel gets "Stdout" and "Stderr" events (one per line,
//       in the order read), an "Error" event when reading fails, then one "Terminated" event {code, signal}
//   stdin_write {pid, buffer (text or byte values)} → null
//   kill {cmd: "killChild", pid} → null
// options: {sidecar (the program lies beside this executable), cwd, env (added to this process's environment),
// encoding ("utf-8", the default: output as text; "raw": output as byte values)}.
class ChildProcesses : public std::enable_shared_from_this<ChildProcesses> {
 public:
  // Takes execute, spawn, stdin_write and kill; false for any other command.
  bool dispatch(bridge::Invocation& call);

 private:
  struct Child;
  void spawn(bridge::Invocation& call);
  void stdin_write(bridge::Invocation& call);
  void kill(bridge::Invocation& call);
  // Waits for the child's end, reaps it and forgets it; the child's reader thread calls it.
  ProgramEnd reap(pid_t pid);

  std::mutex mutex_;
  std::map<pid_t, std::shared_ptr<Child>> children_;
};

}  // namespace trelmark::services
