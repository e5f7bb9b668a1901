"""The device's web server: one small HTTP server per device on its web port.

The reachability test of the program only needs a completed TCP connection.
The web login: a form POST to the login page, in the path form the device's
firmware family and revision call for ("/r<rev>,/adv,/cgi-bin/weblogin.cgi"
or "/quorv/cgi-bin/weblogin.cgi"), answered with the session cookie "authtok";
wrong credentials get the page without a cookie, the other path form 404.
The hand-off page "/cmd,/vd7nq2hwa/register_main/setCookie?cookie=..&location=.."
sets the cookie in the browser and redirects to the location when the token
is one this device issued. Every request is kept in `server.received` and,
when the server has a recorder, written to it.
A device whose "web" is "stall" answers a login with its status line and the
cookie header, then says nothing more and keeps the connection open until the
client hangs up or "web_hold" seconds have passed; the record tells which
("client left" or "held to the end").
The main loop polls each server's socket and hands a ready connection to
`handle_request`; every connection is then served on a thread of its own.
"""
import http.server
import secrets
import select
import socket
import socketserver
import threading
import time
import urllib.parse

LOGIN_NEW = "/r%s,/adv,/cgi-bin/weblogin.cgi"
LOGIN_OLD = "/quorv/cgi-bin/weblogin.cgi"
HANDOFF = "/cmd,/vd7nq2hwa/register_main/setCookie"


def revision_number(text):
    """The leading decimal number of text, as strtol reads it (0 without one)."""
    t = str(text).lstrip()
    sign, i = 1, 0
    if t[:1] in ("+", "-"):
        sign, i = (-1 if t[0] == "-" else 1), 1
    j = i
    while j < len(t) and t[j].isdigit():
        j += 1
    return sign * int(t[i:j]) if j > i else 0


def uses_new_path(firmware, revision):
    """The device's path form: new from 38261 (LMV), 38358 (LMW), 37457 (others)."""
    rev = revision_number(revision)
    if "LMV" in firmware:
        return rev >= 38261
    if "LMW" in firmware:
        return rev >= 38358
    return rev >= 37457


def login_path(firmware, revision):
    return LOGIN_NEW % revision if uses_new_path(firmware, revision) else LOGIN_OLD


class DeviceWebHandler(http.server.BaseHTTPRequestHandler):
    server_version = "NASSimWeb/1.0"
    protocol_version = "HTTP/1.0"
    timeout = 10

    def _record(self, entry):
        entry.update({"time": round(time.time(), 6), "src": self.client_address[0],
                      "method": self.command, "path": self.path,
                      "version": self.request_version,
                      "headers": [[k, v] for k, v in self.headers.items()]})
        self.server.remember(entry)

    def _reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):  # noqa: N802
        dev = self.server.device
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = 0
        raw = self.rfile.read(max(0, min(length, 65536)))
        entry = {"web": "login", "body": raw.decode("utf-8", "replace")}
        want = login_path(dev.p["firmware"], dev.p["revision"])
        if self.path != want:
            entry["result"] = "not found"
            self._record(entry)
            self._reply(404, b"<html><body>Not Found</body></html>\n")
            return
        form = urllib.parse.parse_qs(entry["body"], keep_blank_values=True, encoding="utf-8",
                                     errors="replace")
        entry["form"] = {k: v for k, v in form.items()}
        name = form.get("username", [""])
        password = form.get("password", [""])
        user = None
        if len(name) == 1 and len(password) == 1:
            user = next((u for u in dev.p["users"] if u.get("name") == name[0]), None)
        if user is None or user.get("password", "") != password[0]:
            entry["result"] = "refused"
            self._record(entry)
            self._reply(200, b"<html><body>Login failed</body></html>\n")
            return
        token = secrets.token_hex(16)
        if dev.p.get("web") == "stall":
            self._stall(entry, token)
            return
        self.server.tokens[token] = user.get("name")
        entry["result"] = "accepted"
        entry["token"] = token
        self._record(entry)
        self._reply(200, b"<html><body>OK</body></html>\n",
                    [("Set-Cookie", "authtok=%s; path=/" % token)])

    def _stall(self, entry, token):
        """The head's first two lines, then silence until the client leaves
        or the hold ends; the connection is closed after either."""
        self.wfile.write(("HTTP/1.0 200 OK\r\nSet-Cookie: authtok=%s; path=/\r\n" % token).encode("ascii"))
        self.wfile.flush()
        end = time.monotonic() + float(self.server.device.p.get("web_hold", 8.0))
        left = False
        while not left and time.monotonic() < end:
            ready, _, _ = select.select([self.connection], [], [], max(0.0, min(0.1, end - time.monotonic())))
            if ready:
                try:
                    left = self.connection.recv(4096, socket.MSG_DONTWAIT) == b""
                except (BlockingIOError, InterruptedError):
                    pass
                except OSError:
                    left = True
        entry["result"] = "client left" if left else "held to the end"
        self._record(entry)
        self.close_connection = True

    def do_GET(self):  # noqa: N802 (http.server naming)
        dev = self.server.device
        url = urllib.parse.urlsplit(self.path)
        if url.path == HANDOFF:
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            cookie = query.get("cookie", [""])[0]
            location = query.get("location", [""])[0]
            token = ""
            if cookie.startswith("authtok="):
                token = cookie[len("authtok="):].split(";", 1)[0]
            entry = {"web": "handoff", "cookie": cookie, "location": location, "token": token}
            if token not in self.server.tokens or not location.startswith("/"):
                entry["result"] = "refused"
                self._record(entry)
                self._reply(403, b"<html><body>Forbidden</body></html>\n")
                return
            entry["result"] = "accepted"
            self._record(entry)
            self._reply(302, b"", [("Set-Cookie", "authtok=%s; path=/" % token), ("Location", location)])
            return
        self._record({"web": "page"})
        body = ("<html><head><title>%s</title></head><body><p>%s (%s)</p></body></html>\n"
                % (dev.p["host_name"], dev.p["model"], dev.p["firmware"])).encode("utf-8")
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, fmt, *args):  # quiet unless asked
        if self.server.verbose:
            super().log_message(fmt, *args)


class DeviceWebServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, device, address, port, handler=DeviceWebHandler, verbose=False, recorder=None):
        self.device = device
        self.verbose = verbose
        self.recorder = recorder
        self.received = []       # what this server received, oldest first
        self.tokens = {}         # issued session token -> user name
        self._lock = threading.Lock()
        super().__init__((address, port), handler)
        self.timeout = 0  # handle_request() never waits: the main loop polls

    def server_bind(self):
        # Skip HTTPServer's reverse name lookup of the address.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def remember(self, entry):
        entry["device"] = self.device.mac
        with self._lock:
            self.received.append(entry)
            if self.recorder is not None:
                self.recorder.write(entry)
