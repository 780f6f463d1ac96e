"""Start-up benchmark: the application (trelmark-app-test) against a bare WebKitGTK program, both showing the
same page of the loopback HTTPS site in a 1280 x 832 window.

Each run starts one program in a fresh GUI session (its own Xvfb, D-Bus and empty home folder, so both programs
start with an empty WebKit profile: no cookies, no disk cache) in which the desktop portal already runs, as in a
user's desktop session (desktop-session); the operating system's file cache is warm for both (one unrecorded
warm-up run of each comes first). Runs alternate between the programs, and which one goes first alternates too.
A third program is a reference, not a baseline: the bare program with the engine set up as the application sets it
up (the web-process sandbox on, a context of its own with data and cache folders of its own, cookies kept in
SQLite), which shows what those settings cost the engine's start (the sandbox's D-Bus proxy and the web process
inside it; a context other than the engine's default one, with data folders of its own) apart from what our own
start costs.
Measured per run, from the wall-clock time just before the program is started:
  - window mapped: the X server's MapNotify for the program's top-level window (bench_startup_launch);
  - load event: the page's own performance.timeOrigin + performance.now() in its load handler, sent to the site;
  - UI memory: VmRSS of the program's process (not its WebKit web or network process), 1 s after the load event.
Usage: startup.py BUILD_DIR RUNS"""

import os
import shutil
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchsite  # noqa: E402

SETTLE_SECONDS = 1.0


def one_run(site, launcher, command):
    site.reset()
    with benchsite.Session(launcher, command) as session:
        try:
            loaded = site.wait_report("load", session.process, timeout=60)["t"]
        except (RuntimeError, TimeoutError) as error:
            raise SystemExit(f"start-up of {command[0]} failed: {error}; {session.log_tail()}") from None
        time.sleep(SETTLE_SECONDS)
        return {"mapped": session.mapped - session.start, "load": loaded - session.start, "rss": session.rss_mib()}


def main():
    build_dir, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    origin = benchsite.test_site_origin(build_dir)
    port = urllib.parse.urlsplit(origin).port
    launcher = os.path.join(build_dir, "bench", "startup", "bench_startup_launch")
    programs = {
        "ours": [os.path.join(build_dir, "trelmark-app-test")],
        "bare": [os.path.join(build_dir, "bench", "startup", "bench_startup_bare"), origin + "/",
                 benchsite.SERVER_CERT],
        "configured": [os.path.join(build_dir, "bench", "startup", "bench_startup_bare"), "--as-application",
                       origin + "/", benchsite.SERVER_CERT],
    }
    static_dir = tempfile.mkdtemp(prefix="trelmark-bench-startup.")
    try:
        shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "site", "index.html"), static_dir)
        site = benchsite.Site(static_dir, port)
        results = {name: [] for name in programs}
        order = list(programs)
        for index in range(runs + 1):
            for name in order:
                result = one_run(site, launcher, programs[name])
                if index > 0:  # the first round only warms the file cache
                    results[name].append(result)
            order.reverse()
        site.close()
    finally:
        shutil.rmtree(static_dir, ignore_errors=True)

    def figure(name, key):
        return benchsite.median([r[key] for r in results[name]])

    for key, label, target in (("mapped", "window mapped", 1.05), ("load", "first load event", 1.10)):
        ours, bare = figure("ours", key), figure("bare", key)
        print(f"start-up to {label}: ours {ours:.3f} s, bare WebKitGTK {bare:.3f} s "
              f"({ours / bare:.2f}x, target <= {target:.2f}x)")
        configured = figure("configured", key)
        print(f"  bare WebKitGTK with the engine set up as ours (sandbox, own context and data folders, SQLite "
              f"cookies): {configured:.3f} s ({configured / bare:.2f}x bare's; ours {ours / configured:.2f}x of it)")
    ours, bare = figure("ours", "rss"), figure("bare", "rss")
    print(f"UI process memory after load: ours {ours:.1f} MiB, bare WebKitGTK {bare:.1f} MiB "
          f"(+{ours - bare:.1f} MiB, target <= +10.0 MiB)")


if __name__ == "__main__":
    main()
