"""Shared by the GUI benchmarks (bench/startup, bench/ipc): the loopback HTTPS site that serves their pages and
collects what the pages report, a program run inside its own virtual display with its start and window-map
times, and the statistics the figures use."""

import json
import os
import re
import signal
import statistics
import subprocess
import tempfile
import time
import urllib.parse

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
GUI_SESSION = os.path.join(SOURCE_DIR, "tests", "support", "gui-session")
DESKTOP_SESSION = os.path.join(SOURCE_DIR, "bench", "startup", "desktop-session")
SERVER = os.path.join(SOURCE_DIR, "tests", "support", "update-server", "update-server.py")
SERVER_CERT = os.path.join(SOURCE_DIR, "tests", "fixtures", "tls", "server.pem")
REPORT_PATH = "/report"


def test_site_origin(build_dir):
    """The site origin compiled into the test build (https://host:port), read from the build's cache."""
    with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
        for line in cache:
            match = re.match(r"TRELMARK_TEST_SITE_ORIGIN:\w+=(.*)", line.strip())
            if match:
                return match.group(1)
    raise SystemExit("TRELMARK_TEST_SITE_ORIGIN not found in the build's CMakeCache.txt")


class Site:
    """update-server.py serving `static_dir` on the test origin's port; pages report by fetching
    /report?<JSON {"name", "data"}, URI-encoded>, which the server records and answers 204."""

    def __init__(self, static_dir, port, routes=None):
        self.routes = routes or {}
        self.server = subprocess.Popen(
            ["python3", SERVER, "--port", str(port), "--static", static_dir],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = self.server.stdout.readline()
        if not first:
            raise SystemExit(f"the site server did not start on port {port} (is the port in use?)")
        self.reset()

    def command(self, message):
        self.server.stdin.write(json.dumps(message) + "\n")
        self.server.stdin.flush()
        answer = json.loads(self.server.stdout.readline())
        if not answer.get("ok"):
            raise SystemExit(f"site server: {answer.get('error')}")
        return answer

    def reset(self):
        """Forgets earlier requests, keeping the report route and the routes given at construction."""
        self.command({"op": "reset"})
        self.command({"op": "route", "path": REPORT_PATH, "response": {"status": 204}})
        for path, response in self.routes.items():
            self.command({"op": "route", "path": path, "response": response})

    def reports(self):
        found = []
        for request in self.command({"op": "requests"})["requests"]:
            if request["path"] == REPORT_PATH and "?" in request["target"]:
                report = json.loads(urllib.parse.unquote(request["target"].split("?", 1)[1]))
                found.append((report["name"], report.get("data")))
        return found

    def wait_report(self, name, process, timeout, match=lambda data: True):
        """The data of the first report called `name` whose data `match` accepts; fails when `process` ends or
        the time runs out first. A report called "error" fails at once with its data."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for reported, data in self.reports():
                if reported == name and match(data):
                    return data
                if reported == "error":
                    raise RuntimeError(f"the page reported an error: {data}")
            if process.poll() is not None:
                raise RuntimeError(f"the program ended (status {process.returncode}) before the page reported {name}")
            time.sleep(0.02)
        raise TimeoutError(f"no {name} report within {timeout} s")

    def close(self):
        self.server.stdin.close()
        self.server.wait(timeout=10)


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


def median(values):
    return statistics.median(values)


def percentile(values, fraction):
    """The nearest-rank percentile."""
    ordered = sorted(values)
    rank = max(1, int(-(-fraction * len(ordered) // 1)))
    return ordered[rank - 1]
