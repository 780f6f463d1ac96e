"""Page-bridge benchmark: the application's bridge (bench_ipc_ours: the application with the benchmark-only set
"bench") against a bare WebKitGTK program (bench_ipc_bare), both running the same page-side measurement loop
(site/ipc.js) on the same loopback HTTPS page, on each transport:
  - scheme:  the application's ipc scheme; the bare program's own custom scheme;
  - message: the application's fallback (the page refuses its fetches on the ipc scheme before the first call,
             so the bridge switches to window.ipc.postMessage); the bare program's script-message handler.
Figures: round-trip latency (median, p95) and calls per second of sequential echo calls with a small JSON
argument, and the time to move 1 MiB and 10 MiB of bytes page → native and native → page. Each program runs
RUNS times per transport, alternating with the other, each run a fresh process in a fresh GUI session; a figure
is the median over the runs of each run's own median.
The page is served cross-origin isolated (COOP and COEP headers), the one way a WebKit page gets a
performance.now() finer than 1 ms (20 us), so that single calls can be timed.
Usage: ipc.py BUILD_DIR RUNS"""

import os
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
import benchsite  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [1 << 20, 10 << 20]
TRANSPORTS = {"scheme": "ipc scheme", "message": "message (fallback)"}
# Payload repetitions per run: a megabyte through the message transport takes about half a second, on the scheme
# a few tens of milliseconds.
REPS = {"scheme": 9, "message": 3}
PHASE_TIMEOUT = 300


def write_site(static_dir):
    for name in ("ipc.html", "ipc.js"):
        shutil.copy(os.path.join(HERE, "site", name), static_dir)
    names = []
    with open(os.path.join(benchsite.SOURCE_DIR, "scripts", "page-names.env")) as env:
        for line in env:
            if "=" in line and not line.startswith("#"):
                key, value = line.strip().split("=", 1)
                names.append(f"  {key}: {value!r},")
    with open(os.path.join(static_dir, "names.js"), "w") as out:
        out.write("// The page-visible names, from scripts/page-names.env.\nconst NAMES = Object.freeze({\n")
        out.write("\n".join(names) + "\n});\n")


def isolated_page(static_dir):
    """The server's answer for the page: the file, with the headers that make it cross-origin isolated."""
    return {"file": os.path.join(static_dir, "ipc.html"),
            "headers": [["Content-Type", "text/html"], ["Cross-Origin-Opener-Policy", "same-origin"],
                        ["Cross-Origin-Embedder-Policy", "require-corp"]]}


def one_run(site, launcher, command):
    """The page's reports of one run: {"latency": data, SIZE: data, ...}. A phase that does not finish in time
    fails the run with what the program was doing."""
    site.reset()
    with benchsite.Session(launcher, command) as session:
        found = {}
        phases = [("latency", "latency", lambda data: True)]
        phases += [(size, "payload", lambda data, size=size: data["size"] == size) for size in SIZES]
        phases.append(("done", "done", lambda data: True))
        for key, name, match in phases:
            try:
                found[key] = site.wait_report(name, session.process, PHASE_TIMEOUT, match)
            except TimeoutError as error:
                raise RuntimeError(f"{error}; the program: {session.describe()}") from None
            except RuntimeError as error:
                raise RuntimeError(f"{error}; {session.log_tail()}") from None
    return found


def fmt_ms(value):
    return f"{value:.3f} ms"


def main():
    build_dir, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    origin = benchsite.test_site_origin(build_dir)
    port = urllib.parse.urlsplit(origin).port
    launcher = os.path.join(build_dir, "bench", "startup", "bench_startup_launch")
    query = "calls=2000&warmup=100&sizes=" + ",".join(map(str, SIZES))

    def command(program, transport):
        page = f"/ipc.html?transport={transport}&reps={REPS[transport]}&{query}"
        if program == "ours":
            return [os.path.join(build_dir, "bench", "ipc", "bench_ipc_ours"), page]
        return [os.path.join(build_dir, "bench", "ipc", "bench_ipc_bare"), origin + page, benchsite.SERVER_CERT]

    static_dir = tempfile.mkdtemp(prefix="trelmark-bench-ipc.")
    lines = []
    try:
        write_site(static_dir)
        site = benchsite.Site(static_dir, port, routes={"/ipc.html": isolated_page(static_dir)})
        for transport, label in TRANSPORTS.items():
            results = {"ours": [], "bare": []}
            failures = {}
            order = list(results)
            for _ in range(runs):
                for program in order:
                    if program in failures:
                        continue
                    try:
                        found = one_run(site, launcher, command(program, transport))
                    except RuntimeError as error:
                        failures[program] = str(error)
                        continue
                    check_transport(program, transport, found["done"])
                    results[program].append(found)
                order.reverse()
            lines += figures(label, results, failures)
        site.close()
    finally:
        shutil.rmtree(static_dir, ignore_errors=True)
    print("\n".join(lines))


def check_transport(program, transport, counts):
    """That the calls went the way the figure says: the application's scheme calls all on the ipc scheme, its
    message calls all on the fallback after the one refused request, the bare program's on neither."""
    if program == "bare":
        ok = counts["ipcFetches"] == 0
    elif transport == "scheme":
        ok = counts["ipcFetches"] > 0 and counts["ipcRefused"] == 0
    else:
        ok = counts["ipcFetches"] == 1 and counts["ipcRefused"] == 1
    if not ok:
        raise SystemExit(f"{program} on the {transport} transport used the ipc scheme unexpectedly: {counts}")


def figures(label, results, failures):
    def over_runs(program, pick):
        return benchsite.median([pick(found) for found in results[program]])

    if failures:
        return [f"page bridge, {label}: {program} failed: {text}" for program, text in failures.items()]
    lines = []
    ours = {key: over_runs("ours", lambda f, key=key: f["latency"][key]) for key in ("median", "p95", "callsPerSecond")}
    bare = {key: over_runs("bare", lambda f, key=key: f["latency"][key]) for key in ("median", "p95", "callsPerSecond")}
    batches = {found["latency"]["batch"] for program in results for found in results[program]}
    per = "" if batches == {1} else f" (per call over batches of up to {max(batches)} calls: coarse page clock)"
    lines.append(f"page bridge, {label}, small call round trip{per}: ours median {fmt_ms(ours['median'])}, p95 "
                 f"{fmt_ms(ours['p95'])}, {ours['callsPerSecond']:.0f} calls/s; bare WebKitGTK median "
                 f"{fmt_ms(bare['median'])}, p95 {fmt_ms(bare['p95'])}, {bare['callsPerSecond']:.0f} calls/s "
                 f"({ours['median'] / bare['median']:.2f}x median, target <= 1.10x)")
    for size in SIZES:
        mib = size / (1 << 20)
        for direction, arrow in (("up", "page -> native"), ("down", "native -> page")):
            ours_s = over_runs("ours", lambda f: f[size][direction])
            bare_s = over_runs("bare", lambda f: f[size][direction])
            lines.append(f"page bridge, {label}, {mib:g} MiB {arrow}: ours {ours_s:.3f} s ({mib / ours_s:.0f} MiB/s), "
                         f"bare WebKitGTK {bare_s:.3f} s ({mib / bare_s:.0f} MiB/s) "
                         f"({bare_s / ours_s:.2f}x throughput, target >= 0.90x)")
    return lines


if __name__ == "__main__":
    main()
