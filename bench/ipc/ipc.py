"""Page-bridge benchmark: the application's bridge (bench_ipc_ours: the application with the benchmark-only set
"bench") against a bare WebKitGTK program (bench_ipc_bare), both running the same page-side measurement loop
(site/ipc.js) on the same loopback HTTPS page, on each transport:
  - scheme:  the application's ipc scheme; the bare program's own custom scheme;
  - message: the application's fallback (the page refuses its fetches on the ipc scheme before the first call,
             so the bridge switches to window.ipc.postMessage); the bare program's script-message handler.
Figures: round-trip latency (median, p95, and the mean of the fastest 90 %) and calls per second of sequential echo
calls with a small JSON argument, and the time to move 1 MiB and 10 MiB of bytes page -> native and native -> page.

The two programs run side by side, each in a fresh GUI session, and measure by turns: the benchmark lets one
page do one step (a block of calls, or one payload move) while the other waits, then the other, swapping who
goes first at every step, so that both meet the same load of a shared machine. RUNS such sets are started one
after the other, and the order in which the programs are started turns round from run to run (RUNS is rounded up
to a multiple of the number of programs): the same program started first measured its small calls 4-10 % faster
than when started second. A figure is the median (or the 95th percentile) of all its samples over all runs.
On the ipc scheme a third program runs beside the two, by the same turns, as a reference with no target (REFERENCE).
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
# IPC_SIZES (bytes, comma-separated; empty for none) and IPC_BLOCKS narrow a run to what is being looked at.
SIZES = [int(s) for s in os.environ.get("IPC_SIZES", f"{1 << 20},{10 << 20}").split(",") if s]
TRANSPORTS = {"scheme": "ipc scheme", "message": "message (fallback)"}
CALLS, BLOCKS, WARMUP = 250, int(os.environ.get("IPC_BLOCKS", "8")), 100
# Targets, ours against bare: the small call's median round trip at most this many times bare's, and payload
# throughput at least this share of bare's. The fallback answers through the message's own reply, which bare
# (answering by evaluating a script) does not use, so it is held to bare's figure; a megabyte up the fallback is
# held to bare's as well, since both carry it as the same JSON array.
LATENCY_TARGET = {"scheme": 1.10, "message": 1.00}
THROUGHPUT_TARGET = {("message", 1 << 20, "up"): 1.00}
THROUGHPUT_DEFAULT = 0.90
STEP_TIMEOUT = 300
PROGRAMS = ("ours", "bare")
# On the ipc scheme a third program runs beside them as a reference with no target: the bare program whose page and
# handler carry what the application's wire protocol carries on every call (three request headers besides the
# content type; the response's status header, exposed to the page and read by it), and nothing else of ours.
REFERENCE = {"scheme": "protocol"}


def reps(transport, size):
    """Payload moves per run and direction: a megabyte through the message transport takes a few tenths of a
    second and varies by as much from move to move, ten megabytes several seconds; on the scheme a few tens of
    milliseconds."""
    return 3 if transport == "message" and size > 1 << 20 else 9


def fastest_mean(samples, share=0.9):
    """The mean of the fastest `share` of the samples. The median moves in the page clock's 20 us steps (4-5 % of a
    small call); this figure does not, and the slowest calls (the machine's other work) do not weigh on it."""
    kept = sorted(samples)[:max(1, int(len(samples) * share))]
    return sum(kept) / len(kept)


def write_site(static_dir):
    benchsite.write_site(static_dir, os.path.join(HERE, "site"), ("ipc.html", "bare-call.js", "ipc.js"))


# The response headers that make the page cross-origin isolated.
ISOLATED = {"/ipc.html": [("Cross-Origin-Opener-Policy", "same-origin"),
                          ("Cross-Origin-Embedder-Policy", "require-corp")]}


def paired_run(site, launcher, commands, steps, failures):
    """One run of both programs side by side, by turns: each program's step reports, in step order. A program
    that fails (an error, an exit, a step that does not end) is recorded in `failures` with what it was doing,
    and the other goes on alone."""
    site.reset()
    sessions = {}
    try:
        for program, command in commands.items():
            sessions[program] = benchsite.Session(launcher, command)
        found = {program: [] for program in commands}
        order = list(commands)
        for step in range(steps):
            for program in order:
                if program in failures:
                    continue
                site.grant(program, step)
                try:
                    found[program].append(wait_own(site, sessions[program], program, "step",
                                                   lambda data, step=step: data.get("step") == step))
                except RuntimeError as error:
                    failures[program] = str(error)
            order.reverse()
        for program in commands:
            if program not in failures:
                counts = wait_own(site, sessions[program], program, "done", lambda data: True)
                check_transport(program, commands[program], counts)
        return found
    finally:
        for session in sessions.values():
            session.stop()


def wait_own(site, session, program, name, match):
    own = lambda data: data.get("program") == program  # noqa: E731
    try:
        return site.wait_report(name, session.process, STEP_TIMEOUT, lambda data: own(data) and match(data), own)
    except TimeoutError as error:
        raise RuntimeError(f"{error}; the program: {session.describe()}") from None
    except RuntimeError as error:
        raise RuntimeError(f"{error}; {session.log_tail()}") from None


def check_transport(program, command, counts):
    """That the calls went the way the figure says: the application's scheme calls all on the ipc scheme, its
    message calls all on the fallback after the one refused request, the bare program's on neither."""
    transport = "message" if "transport=message" in command[1] else "scheme"
    if program != "ours":
        ok = counts["ipcFetches"] == 0
    elif transport == "scheme":
        ok = counts["ipcFetches"] > 0 and counts["ipcRefused"] == 0
    else:
        ok = counts["ipcFetches"] == 1 and counts["ipcRefused"] == 1
    if not ok:
        raise SystemExit(f"{program} on the {transport} transport used the ipc scheme unexpectedly: {counts}")


def figures(transport, label, steps, failures):
    lines = [f"page bridge, {label}: {program} failed: {text}" for program, text in failures.items()]
    if any(program in failures for program in PROGRAMS):
        return lines

    def of(program, kind, size=None):
        return [s for s in steps[program] if s["kind"] == kind and s.get("size") == size]

    clock = max(s["clock"] for program in PROGRAMS for s in of(program, "warmup"))
    coarse = "" if clock <= 0.05 else f" (the page clock's step is {clock:.3f} ms: single calls are not resolved)"
    latency = {}
    for program in PROGRAMS:
        blocks = of(program, "latency")
        samples = [ms for block in blocks for ms in block["samples"]]
        latency[program] = (benchsite.median(samples), benchsite.percentile(samples, 0.95),
                            len(samples) / sum(block["seconds"] for block in blocks), fastest_mean(samples))
    (om, op, oc, ofm), (bm, bp, bc, bfm) = latency["ours"], latency["bare"]
    lines.append(f"page bridge, {label}, small call round trip{coarse}: ours median {om:.3f} ms, p95 {op:.3f} ms, "
                 f"{oc:.0f} calls/s; bare WebKitGTK median {bm:.3f} ms, p95 {bp:.3f} ms, {bc:.0f} calls/s "
                 f"({om / bm:.2f}x median, target <= {LATENCY_TARGET[transport]:.2f}x)")
    fastest_line = (f"page bridge, {label}, small call round trip, mean of the fastest 90 % of calls: ours "
                    f"{ofm:.3f} ms, bare WebKitGTK {bfm:.3f} ms ({ofm / bfm:.2f}x)")
    if transport in REFERENCE and REFERENCE[transport] not in failures:
        samples = [ms for block in steps[REFERENCE[transport]] if block["kind"] == "latency" for ms in block["samples"]]
        pm, pfm = benchsite.median(samples), fastest_mean(samples)
        lines.append(f"page bridge, {label}, small call round trip of bare WebKitGTK carrying the wire protocol's "
                     f"headers: median {pm:.3f} ms ({pm / bm:.2f}x bare's; ours {om / pm:.2f}x of it)")
        fastest_line += f"; reference {pfm:.3f} ms ({pfm / bfm:.2f}x bare's; ours {ofm / pfm:.2f}x of it)"
    lines.append(fastest_line)
    for size in SIZES:
        mib = size / (1 << 20)
        for kind, arrow in (("up", "page -> native"), ("down", "native -> page")):
            ours = benchsite.median([s["seconds"] for s in of("ours", kind, size)])
            bare = benchsite.median([s["seconds"] for s in of("bare", kind, size)])
            target = THROUGHPUT_TARGET.get((transport, size, kind), THROUGHPUT_DEFAULT)
            lines.append(f"page bridge, {label}, {mib:g} MiB {arrow}: ours {ours:.3f} s ({mib / ours:.0f} MiB/s), "
                         f"bare WebKitGTK {bare:.3f} s ({mib / bare:.0f} MiB/s) "
                         f"({bare / ours:.2f}x throughput, target >= {target:.2f}x)")
    return lines


def main():
    build_dir, runs = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    origin = benchsite.test_site_origin(build_dir)
    port = urllib.parse.urlsplit(origin).port
    launcher = os.path.join(build_dir, "bench", "startup", "bench_startup_launch")

    def command(program, transport):
        page = (f"/ipc.html?program={program}&transport={transport}&calls={CALLS}&blocks={BLOCKS}&warmup={WARMUP}"
                f"&reps={','.join(str(reps(transport, size)) for size in SIZES)}&sizes={','.join(map(str, SIZES))}")
        if program == "ours":
            return [os.path.join(build_dir, "bench", "ipc", "bench_ipc_ours"), page]
        return [os.path.join(build_dir, "bench", "ipc", "bench_ipc_bare"), origin + page, benchsite.SERVER_CERT]

    static_dir = tempfile.mkdtemp(prefix="trelmark-bench-ipc.")
    lines = []
    try:
        write_site(static_dir)
        site = benchsite.Site(static_dir, port, headers=ISOLATED)
        # IPC_TRANSPORTS=message (or scheme) measures one transport only.
        chosen = os.environ.get("IPC_TRANSPORTS", ",".join(TRANSPORTS)).split(",")
        for transport, label in TRANSPORTS.items():
            if transport not in chosen:
                continue
            steps_per_run = 1 + BLOCKS + 2 * sum(reps(transport, size) for size in SIZES)
            programs = PROGRAMS + ((REFERENCE[transport],) if transport in REFERENCE else ())
            steps = {program: [] for program in programs}
            failures = {}
            # Every program in every place as often: RUNS rounded up to a multiple of their number.
            for run in range(-(-runs // len(programs)) * len(programs)):
                started = programs[run % len(programs):] + programs[:run % len(programs)]
                commands = {program: command(program, transport) for program in started if program not in failures}
                for program, found in paired_run(site, launcher, commands, steps_per_run, failures).items():
                    steps[program] += found
            lines += figures(transport, label, steps, failures)
        site.close()
    finally:
        shutil.rmtree(static_dir, ignore_errors=True)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
