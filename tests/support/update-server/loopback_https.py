"""The loopback HTTPS pieces shared by the test server (update-server.py) and the GUI benchmarks' site
(bench/startup/benchsite.py): the test certificate, a threading server that does each connection's TLS
handshake on that connection's own thread, and static files of a folder."""

import mimetypes
import os
import posixpath
import socket
import ssl
import urllib.parse
from http.server import ThreadingHTTPServer

TLS_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "tls"))
SERVER_CERT = os.path.join(TLS_DIR, "server.pem")
SERVER_KEY = os.path.join(TLS_DIR, "server-test-only.key")


def server_context(cert=SERVER_CERT, key=SERVER_KEY):
    """A server-side TLS context with the given chain and key (the test certificate by default: signed by the
    test CA, for trelmark.localhost, *.trelmark.localhost, localhost and 127.0.0.1)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class TlsServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, context):
        super().__init__(address, handler)
        self.context = context

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a stalled client cannot block accept().
        # Heads and bodies are separate small writes: without NODELAY each answer waits for a delayed ACK.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        except OSError:
            pass  # the client went away mid-request
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass  # clients that hang up early end their connection, nothing more


def static_file(root, url_path):
    """The file below `root` that the (percent-encoded) path of a request names, index.html for a folder; None
    when there is none. Dot segments cannot climb out of `root`."""
    parts = [p for p in posixpath.normpath(urllib.parse.unquote(url_path)).split("/") if p not in ("", ".", "..")]
    target = os.path.join(root, *parts)
    if os.path.isdir(target):
        target = os.path.join(target, "index.html")
    return target if os.path.isfile(target) else None


def content_type(path):
    return mimetypes.guess_type(path)[0] or "application/octet-stream"
