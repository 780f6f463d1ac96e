"""Shared by the GUI benchmarks (bench/startup, bench/ipc): the loopback HTTPS site that serves their pages,
collects what the pages report and hands out turns, a program run inside its own virtual display with its start
and window-map times, and the statistics the figures use."""

import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GUI_SESSION = os.path.join(SOURCE_DIR, "tests", "support", "gui-session")
DESKTOP_SESSION = os.path.join(SOURCE_DIR, "bench", "startup", "desktop-session")
TURN_TIMEOUT = 600

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support", "update-server"))
from loopback_https import SERVER_CERT, TlsServer, content_type, server_context, static_file  # noqa: E402, F401


def test_site_origin(build_dir):
    """The site origin compiled into the test build (https://host:port), read from the build's cache."""
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        for line in cache:
            match = re.match(r"TRELMARK_TEST_SITE_ORIGIN:\w+=(.*)", line.strip())
            if match:
                return match.group(1)
    raise SystemExit("TRELMARK_TEST_SITE_ORIGIN not found in the build's CMakeCache.txt")


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's signature
        pass

    def do_GET(self):
        site = self.server.site
        path, _, query = self.path.partition("?")
        if path == "/report":
            report = json.loads(urllib.parse.unquote(query))
            site.record(report["name"], report.get("data"))
            return self.answer(204)
        if path == "/turn":
            fields = urllib.parse.parse_qs(query)
            granted = site.await_turn(fields["program"][0], int(fields["step"][0]))
            return self.answer(204 if granted else 503)
        target = static_file(site.static_dir, path)
        if target is None:
            return self.answer(404)
        with open(target, "rb") as f:
            body = f.read()
        headers = [("Content-Type", content_type(target))]
        self.answer(200, headers + site.headers.get(path, []), body)

    def answer(self, status, headers=(), body=b""):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Site:
    """The benchmark's HTTPS site on the test origin's port, with the test certificate: static files of
    `static_dir` (with extra response headers per path), reports (a page fetches /report?<URI-encoded JSON
    {"name", "data"}>) and turns (a page fetches /turn?program=P&step=N, which is answered once the benchmark has
    granted P that step: two programs running side by side then measure by turns, never at the same time)."""

    def __init__(self, static_dir, port, headers=None):
        self.static_dir = static_dir
        self.headers = headers or {}
        self.condition = threading.Condition()
        self.reported = []
        self.granted = {}
        try:
            self.server = TlsServer(("127.0.0.1", port), _Handler, server_context())
        except OSError as error:
            raise SystemExit(f"the benchmark's site cannot listen on port {port}: {error}") from None
        self.server.site = self
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def record(self, name, data):
        with self.condition:
            self.reported.append((name, data))
            self.condition.notify_all()

    def await_turn(self, program, step):
        with self.condition:
            return self.condition.wait_for(lambda: self.granted.get(program, -1) >= step, timeout=TURN_TIMEOUT)

    def grant(self, program, step):
        with self.condition:
            self.granted[program] = step
            self.condition.notify_all()

    def reset(self):
        """Forgets earlier reports and turns."""
        with self.condition:
            self.reported.clear()
            self.granted.clear()

    def reports(self):
        with self.condition:
            return list(self.reported)

    def wait_report(self, name, process, timeout, match=lambda data: True, own_error=lambda data: True):
        """The data of the first report called `name` whose data `match` accepts; fails when `process` ends or
        the time runs out first, and at once on a report called "error" whose data `own_error` accepts."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for reported, data in self.reports():
                if reported == name and match(data):
                    return data
                if reported == "error" and own_error(data):
                    raise RuntimeError(f"the page reported an error: {data}")
            if process.poll() is not None:
                raise RuntimeError(f"the program ended (status {process.returncode}) before the page reported {name}")
            with self.condition:
                self.condition.wait(timeout=0.05)
        raise TimeoutError(f"no {name} report within {timeout} s")

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Session:
    """One program run in a fresh GUI session (its own Xvfb, D-Bus and empty home, so a fresh WebKit profile)
    with the desktop portal already running (desktop-session), started by the map watcher, which reports the
    start time, the window-map time and the program's pid."""

    def __init__(self, launcher, command):
        # The programs' and the session's own messages (WebKit's and Mesa's warnings) are kept out of the
        # figures' output and shown only when a run fails.
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([GUI_SESSION, DESKTOP_SESSION, launcher, *command], stdout=subprocess.PIPE,
                                        stderr=self.log, text=True, start_new_session=True)
        line = self.process.stdout.readline()
        if not line:
            self.process.wait()
            raise RuntimeError(f"{command[0]} did not map a window; {self.log_tail()}")
        launch = json.loads(line)
        self.pid = launch["pid"]
        self.start = launch["start"]
        self.mapped = launch["mapped"]

    def rss_mib(self):
        """The program's own resident memory (VmRSS), without its WebKit helper processes."""
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
        raise RuntimeError("no VmRSS")

    def log_tail(self, lines=5):
        self.log.seek(0)
        tail = self.log.read().strip().splitlines()[-lines:]
        return "its last messages: " + " | ".join(tail) if tail else "it wrote no messages"

    def describe(self):
        """The program's state, resident memory and CPU time so far, for a report of a run that got stuck."""
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        return f"state {fields[0]}, {cpu:.1f} s of CPU, {self.rss_mib():.0f} MiB resident; {self.log_tail()}"

    def stop(self):
        """Ends the program (SIGTERM, then SIGKILL), which ends its session."""
        for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
            try:
                os.kill(self.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.process.wait(timeout=wait)
                return
            except subprocess.TimeoutExpired:
                continue

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def write_site(static_dir, site_dir, files):
    """Copies `files` of `site_dir` into `static_dir` with names.js, the page-visible names of scripts/page-names.env."""
    for name in files:
        shutil.copy(os.path.join(site_dir, name), static_dir)
    names = []
    with open(os.path.join(SOURCE_DIR, "scripts", "page-names.env")) as env:
        for line in env:
            if "=" in line and not line.startswith("#"):
                key, value = line.strip().split("=", 1)
                names.append(f"  {key}: {value!r},")
    with open(os.path.join(static_dir, "names.js"), "w") as out:
        out.write("// The page-visible names, from scripts/page-names.env.\nconst NAMES = Object.freeze({\n")
        out.write("\n".join(names) + "\n});\n")


def median(values):
    return statistics.median(values)


def percentile(values, fraction):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    rank = max(1, int(-(-fraction * len(ordered) // 1)))
    return ordered[rank - 1]
