#!/usr/bin/env python3
"""Loopback HTTPS server for the updater, end-to-end and page tests, driven over its standard streams.

Usage: update-server.py [--host 127.0.0.1] [--port 0] [--static DIR] [--cert PEM] [--key PEM] [--plain]

It serves HTTPS (HTTP/1.1) with the test certificate of tests/fixtures/tls (signed by the test CA; its names
include trelmark.localhost, *.trelmark.localhost, localhost and 127.0.0.1), or plain HTTP with --plain. Port 0
picks a free port.

Standard output: first one line {"port": N} once it listens, then one JSON line answering each command.
Standard input: one JSON command per line; end of input stops the server (so it never outlives its driver).
  {"op": "route", "path": "/latest.json", "response": RESPONSE}  answer GET/HEAD/POST of that path (query ignored)
  {"op": "requests"}  -> {"ok": true, "requests": [{"method", "target", "path", "headers": [[name, value]...]}]}
  {"op": "reset"}     forget all routes and recorded requests
Every command is answered with {"ok": true, ...} or {"ok": false, "error": TEXT}.

RESPONSE members (all optional):
  "status"      status code, default 200
  "headers"     [[name, value], ...] sent as given
  "pieces_base64"  body as a list of base64 texts, each piece written and flushed on its own ("body": one text)
  "file"        body read from this file instead, streamed in large writes
  "length"      "auto" (default: Content-Length of the real body), "none" (no length; the connection closes after
                the body), "chunked" (chunked transfer coding, one chunk per piece), or any other text: sent as the
                raw Content-Length value, and the connection closes after the body
  "head_delay"  seconds to wait before the status line
  "piece_delay" seconds to wait before each piece after the first
  "truncate"    send only this many body bytes, then close the connection (a read error for the client)
  "stall"       true: instead of closing after "truncate" bytes (0 when absent: the head only), hold the
                connection open and send nothing more until the server stops

A CONNECT request (a client using the server as its proxy) is recorded and answered 502.
Paths without a route are served from --static DIR (index.html for a directory) when given, else 404.
"""

import argparse
import base64
import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from loopback_https import SERVER_CERT, SERVER_KEY, TlsServer, content_type, server_context, static_file

FILE_WRITE_SIZE = 1 << 20


class State:
    def __init__(self, static_dir):
        self.lock = threading.Lock()
        self.routes = {}
        self.requests = []
        self.static_dir = static_dir
        self.stopping = threading.Event()  # releases stalled answers

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def route_for(self, path):
        with self.lock:
            return self.routes.get(path)


class PlainServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early end their connection, nothing more


def body_pieces(response):
    """The body as a list of byte strings, or None when it comes from a file."""
    if "file" in response:
        return None
    if "pieces_base64" in response:
        return [base64.b64decode(p) for p in response["pieces_base64"]]
    if "body" in response:
        return [response["body"].encode()]
    return []


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def version_string(self):
        return "trelmark-test-server"

    def log_message(self, format, *args):  # noqa: A002 - the base class's signature
        pass

    def do_GET(self):
        self.serve()

    def do_HEAD(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_CONNECT(self):
        # Not a proxy: the attempt is recorded (so tests see that a client used this server as its proxy) and refused.
        self.server.state.record({"method": self.command, "target": self.path, "path": self.path,
                                  "headers": [[k, v] for k, v in self.headers.items()]})
        self.answer({"status": 502, "body": "not a proxy", "length": "none"})

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 0:
            self.rfile.read(length)
        path = urllib.parse.urlsplit(self.path).path
        state = self.server.state
        state.record({"method": self.command, "target": self.path, "path": path,
                      "headers": [[k, v] for k, v in self.headers.items()]})
        response = state.route_for(path)
        if response is None:
            response = self.static_response(path)
        self.answer(response)

    def static_response(self, path):
        root = self.server.state.static_dir
        if not root:
            return {"status": 404, "body": "not found"}
        target = static_file(root, path)
        if target is None:
            return {"status": 404, "body": "not found"}
        return {"status": 200, "headers": [["Content-Type", content_type(target)]], "file": target}

    def answer(self, response):
        time.sleep(response.get("head_delay", 0))
        status = response.get("status", 200)
        pieces = body_pieces(response)
        file_path = response.get("file")
        total = os.path.getsize(file_path) if pieces is None else sum(len(p) for p in pieces)
        has_body = self.command != "HEAD" and status not in (204, 304) and status >= 200
        length = response.get("length", "auto")

        self.send_response(status)
        for name, value in response.get("headers", []):
            self.send_header(name, value)
        if length == "auto":
            if status not in (204, 304):
                self.send_header("Content-Length", str(total))
        elif length == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            if length != "none":
                self.send_header("Content-Length", length)
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.flush()
        if not has_body:
            return

        budget = response.get("truncate")
        if response.get("stall"):
            budget = budget or 0
        chunked = length == "chunked"
        delay = response.get("piece_delay", 0)
        for index, piece in enumerate(self.pieces_of(pieces, file_path)):
            if index > 0 and delay:
                time.sleep(delay)
            if budget is not None:
                piece = piece[:budget]
                budget -= len(piece)
            if chunked:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if piece else b"")
            else:
                self.wfile.write(piece)
            self.wfile.flush()
            if budget == 0:
                break
        if response.get("stall"):
            self.server.state.stopping.wait()
            return
        if budget is not None:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if chunked:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()

    @staticmethod
    def pieces_of(pieces, file_path):
        if pieces is not None:
            yield from pieces
            return
        with open(file_path, "rb") as f:
            while True:
                block = f.read(FILE_WRITE_SIZE)
                if not block:
                    return
                yield block


def command(state, line):
    message = json.loads(line)
    op = message.get("op")
    if op == "route":
        with state.lock:
            state.routes[message["path"]] = message.get("response", {})
        return {"ok": True}
    if op == "requests":
        with state.lock:
            return {"ok": True, "requests": list(state.requests)}
    if op == "reset":
        with state.lock:
            state.routes.clear()
            state.requests.clear()
        return {"ok": True}
    return {"ok": False, "error": f"unknown op {op!r}"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--static", default="")
    parser.add_argument("--cert", default=SERVER_CERT)
    parser.add_argument("--key", default=SERVER_KEY)
    parser.add_argument("--plain", action="store_true", help="plain HTTP, no TLS")
    args = parser.parse_args()

    if args.plain:
        server = PlainServer((args.host, args.port), Handler)
    else:
        server = TlsServer((args.host, args.port), Handler, server_context(args.cert, args.key))
    server.state = state = State(args.static)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": server.server_address[1]}), flush=True)

    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = command(state, line)
        except (ValueError, KeyError, TypeError) as error:
            reply = {"ok": False, "error": str(error)}
        print(json.dumps(reply), flush=True)
    state.stopping.set()
    server.shutdown()


if __name__ == "__main__":
    main()
