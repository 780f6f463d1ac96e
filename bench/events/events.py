"""Event fan-out benchmark: the application (bench_ipc_ours, whose benchmark-only set "bench" answers echo calls)
shows a page that times, in the same run, the bridge's bare round trip (a small echo call) and one emit of the
event commands to 1, 10 and 100 listeners of that page, from the call until the last listener has run. The
native side hands an emission to a page in one evaluation whatever the number of its listeners, so the time to
the last of 100 should stay within 2x of one round trip.
RUNS fresh runs one after the other; a figure is the median of all its samples over all runs.
Usage: events.py BUILD_DIR RUNS"""

import os
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
import benchsite  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FANOUTS = [1, 10, 100]
REPS, ROUND_TRIPS, WARMUP = 60, 300, 50
TIMEOUT = 300
# The page is cross-origin isolated, the one way a WebKit page gets a performance.now() finer than 1 ms.
ISOLATED = {"/events.html": [("Cross-Origin-Opener-Policy", "same-origin"),
                             ("Cross-Origin-Embedder-Policy", "require-corp")]}


def write_site(static_dir):
    benchsite.write_site(static_dir, os.path.join(HERE, "site"), ("events.html", "events.js"))


def main():
    build_dir, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    port = urllib.parse.urlsplit(benchsite.test_site_origin(build_dir)).port
    launcher = os.path.join(build_dir, "bench", "startup", "bench_startup_launch")
    page = (f"/events.html?fanouts={','.join(map(str, FANOUTS))}&reps={REPS}&roundtrips={ROUND_TRIPS}"
            f"&warmup={WARMUP}")
    command = [os.path.join(build_dir, "bench", "ipc", "bench_ipc_ours"), page]
    static_dir = tempfile.mkdtemp(prefix="trelmark-bench-events.")
    round_trips, fanout = [], {n: [] for n in FANOUTS}
    try:
        write_site(static_dir)
        site = benchsite.Site(static_dir, port, headers=ISOLATED)
        for _ in range(runs):
            site.reset()
            with benchsite.Session(launcher, command) as session:
                try:
                    data = site.wait_report("done", session.process, TIMEOUT)
                except (RuntimeError, TimeoutError) as error:
                    raise SystemExit(f"event fan-out: the page did not finish: {error}; {session.log_tail()}")
            round_trips += data["roundTrips"]
            for n in FANOUTS:
                fanout[n] += data["fanout"][str(n)]
        site.close()
    finally:
        shutil.rmtree(static_dir, ignore_errors=True)
    bare = benchsite.median(round_trips)
    lines = [f"event fan-out, bridge round trip (small echo call): median {bare:.3f} ms"]
    for n in FANOUTS:
        ms = benchsite.median(fanout[n])
        target = ", target <= 2.00x" if n == 100 else ""
        lines.append(f"event fan-out, one emit to {n} page listener{'s' if n > 1 else ''}, until the last has run: "
                     f"median {ms:.3f} ms ({ms / bare:.2f}x the round trip{target})")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
