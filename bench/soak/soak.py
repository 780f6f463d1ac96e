"""Page-bridge soak in a real page: the application (bench_ipc_ours, whose benchmark-only set "bench" echoes calls
and streams channel messages) shows a page (site/soak.js) that makes, on one transport, 100,000 sequential and
10,000 concurrent calls and receives 10,000 channel messages just under, at and over the limits of direct
evaluation, and checks every answer and message against what it asked for: none lost, doubled or misrouted. The
application's resident memory (its own process, not WebKit's helpers) is read after a warm-up and after each
quarter of the work, once the page has waited for a few seconds, as an application between bursts of calls would
be; it should stay flat.
Both transports: the ipc scheme, and the message fallback (the page refuses its first request on the scheme, so
the bridge switches to window.ipc.postMessage).
The baseline: the bare WebKitGTK program (bench_ipc_bare) runs the same page and work on the same WebKit
mechanisms (its own scheme, or a message handler answered through the reply; channel messages evaluated in the
page or fetched by it), without any of the application. What it grows by is WebKit's and the allocator's; the
application's figure is shown next to it, and what it grows by beyond it.
Usage: soak.py BUILD_DIR"""

import os
import shutil
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
import benchsite  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TRANSPORTS = {"scheme": "ipc scheme", "message": "message (fallback)"}
SEQUENTIAL, CONCURRENT, MESSAGES, WARMUP = 100_000, 10_000, 10_000, 2_000
MARKS = 5  # after the warm-up, then after each quarter
SETTLE = 3  # seconds the page waits before each reading
TIMEOUT = 600
# Memory counts as flat when the last reading is within this much of the one after the warm-up.
FLAT_MIB, FLAT_SHARE = 8, 0.05


def soak(site, launcher, command):
    """Runs the page once; returns the marks (label, seconds, MiB, callbacks pending in the page) and the page's
    final report. Raises RuntimeError when the page or the program fails."""
    site.reset()
    with benchsite.Session(launcher, command) as session:
        marks = []
        for step in range(MARKS):
            try:
                data = site.wait_report("mark", session.process, TIMEOUT, lambda d, step=step: d.get("step") == step)
            except TimeoutError as error:
                raise RuntimeError(f"{error}; the program: {session.describe()}") from None
            except RuntimeError as error:
                raise RuntimeError(f"{error}; {session.log_tail()}") from None
            time.sleep(SETTLE)
            marks.append((data["label"], data["seconds"], session.rss_mib(), data["pendingCallbacks"]))
            site.grant("soak", step)
        try:
            done = site.wait_report("done", session.process, TIMEOUT)
        except (TimeoutError, RuntimeError) as error:
            raise RuntimeError(f"{error}; {session.log_tail()}") from None
    return marks, done


def growth_of(marks):
    """The growth after the warm-up, and whether it counts as flat."""
    start = marks[0][2]
    growth = marks[-1][2] - start
    return growth, growth <= max(FLAT_MIB, FLAT_SHARE * start)


def memory_text(marks):
    quarters = ", ".join(f"{mib:.1f}" for _, _, mib, _ in marks[1:])
    return f"{marks[0][2]:.1f} MiB after the warm-up, {quarters} MiB after each quarter"


def bare_figures(label, marks, done, ours_marks):
    """The bare program's lines: its own memory, and the application's growth beyond it."""
    lines = []
    faults = done["faultCount"]
    if faults:
        lines.append(f"soak, {label}, bare WebKitGTK baseline: FAILED: {faults} wrong, lost or failed answers or "
                     f"messages; first: {'; '.join(done['faults'][:5])}")
    growth, _ = growth_of(marks)
    lines.append(f"soak, {label}, bare WebKitGTK program, same page and work: {memory_text(marks)} ({growth:+.1f} MiB)")
    if ours_marks:
        ours, _ = growth_of(ours_marks)
        beyond = ours - growth
        flat = beyond <= max(FLAT_MIB, FLAT_SHARE * ours_marks[0][2])
        lines.append(f"soak, {label}: the application grew {beyond:+.1f} MiB beyond the bare program "
                     f"({'flat' if flat else 'GROWING'} beyond what WebKit and the allocator grow by)")
    return lines, bool(faults)


def figures(label, transport, marks, done):
    lines = []
    seconds = marks[-1][1] - marks[0][1]
    work = (f"{SEQUENTIAL:,} sequential and {CONCURRENT:,} concurrent invokes, {MESSAGES:,} channel messages "
            f"in {seconds:.1f} s")
    faults = done["faultCount"] + done["strayAnswers"]
    if transport == "message":
        switched = done["ipcFetches"] == 1 and done["ipcRefused"] == 1
    else:
        switched = done["ipcRefused"] == 0
    if not switched:
        lines.append(f"soak, {label}: FAILED: the calls did not take this transport ({done['ipcFetches']} requests on "
                     f"the ipc scheme, {done['ipcRefused']} refused)")
    if faults:
        lines.append(f"soak, {label}: {work}: FAILED: {done['faultCount']} wrong, lost or failed answers or "
                     f"messages, {done['strayAnswers']} answers to no callback; first: {'; '.join(done['faults'][:5])}")
    else:
        lines.append(f"soak, {label}: {work}: every answer and message matched its request, none lost or doubled")
    growth, flat = growth_of(marks)
    lines.append(f"soak, {label}, UI process resident memory: {memory_text(marks)} ({growth:+.1f} MiB, "
                 f"{'flat' if flat else 'GROWING'}; target: flat after warm-up)")
    pending = [callbacks for _, _, _, callbacks in marks]
    if len(set(pending)) != 1:
        lines.append(f"soak, {label}: callbacks left registered in the page at each mark: {pending}")
    return lines, bool(faults) or not switched


def main():
    build_dir = os.path.abspath(sys.argv[1])
    origin = benchsite.test_site_origin(build_dir)
    port = urllib.parse.urlsplit(origin).port
    launcher = os.path.join(build_dir, "bench", "startup", "bench_startup_launch")
    static_dir = tempfile.mkdtemp(prefix="trelmark-bench-soak.")
    lines, failed = [], False
    try:
        benchsite.write_site(static_dir, os.path.join(HERE, "site"), ("soak.html", "soak.js"))
        site = benchsite.Site(static_dir, port)
        for transport, label in TRANSPORTS.items():
            page = (f"/soak.html?transport={transport}&sequential={SEQUENTIAL}&concurrent={CONCURRENT}"
                    f"&messages={MESSAGES}&warmup={WARMUP}")
            command = [os.path.join(build_dir, "bench", "ipc", "bench_ipc_ours"), page]
            ours_marks = None
            try:
                ours_marks, done = soak(site, launcher, command)
                found, bad = figures(label, transport, ours_marks, done)
                lines += found
                failed = failed or bad
            except RuntimeError as error:
                lines.append(f"soak, {label}: FAILED: {error}")
                failed = True
            bare = [os.path.join(build_dir, "bench", "ipc", "bench_ipc_bare"), origin + page + "&program=bare",
                    benchsite.SERVER_CERT]
            try:
                marks, done = soak(site, launcher, bare)
            except RuntimeError as error:
                lines.append(f"soak, {label}, bare WebKitGTK baseline: FAILED: {error}")
                failed = True
                continue
            found, bad = bare_figures(label, marks, done, ours_marks)
            lines += found
            failed = failed or bad
        site.close()
    finally:
        shutil.rmtree(static_dir, ignore_errors=True)
    print("\n".join(lines))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
