// Starts a GUI program on the current X display and tells when it started and when its first top-level window
// was mapped: `bench_startup_launch PROGRAM ARGS...` prints {"pid": N, "start": S, "mapped": M} (wall-clock
// seconds) once the window is mapped, then waits for the program to end and exits with its status.
//
// The watcher selects SubstructureNotify on the root window before it starts the program, so the server sends
// it the MapNotify of every child of the root; with no window manager on the bench's display the program's
// top-level window is such a child. Windows that bypass the window manager (menus, tooltips) are skipped.
#include <X11/Xlib.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

double wall_seconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PROGRAM ARGS...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the X display\n");
    return 2;
  }
  XSelectInput(display, XDefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);

  const double start = wall_seconds();
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    close(ConnectionNumber(display));
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }

  // Waits for the map, watching the program too: one that ends (or hangs) before it maps a window fails the run.
  constexpr double kTimeout = 120;
  bool seen = false;
  while (!seen) {
    while (!seen && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      seen = event.type == MapNotify && !event.xmap.override_redirect;
    }
    if (seen) break;
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      std::fprintf(stderr, "%s ended before it mapped a window\n", argv[1]);
      return 1;
    }
    if (wall_seconds() - start > kTimeout) {
      std::fprintf(stderr, "%s mapped no window within %.0f s\n", argv[1], kTimeout);
      kill(child, SIGKILL);
      return 1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(ConnectionNumber(display), &readable);
    timeval wait{0, 20000};
    select(ConnectionNumber(display) + 1, &readable, nullptr, nullptr, &wait);
  }
  const double mapped = wall_seconds();
  std::printf("{\"pid\": %d, \"start\": %.6f, \"mapped\": %.6f}\n", static_cast<int>(child), start, mapped);
  std::fflush(stdout);
  XCloseDisplay(display);

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
