"""The device's web server: one small HTTP server per device on its web port.

The reachability test of the program only needs a completed TCP connection;
the pages served here are a placeholder that the web login builds on.
The main loop polls each server's socket and hands a ready connection to
`handle_request`; every connection is then served on a thread of its own.
"""
import http.server
import socketserver


class DeviceWebHandler(http.server.BaseHTTPRequestHandler):
    server_version = "NASSimWeb/1.0"
    protocol_version = "HTTP/1.0"
    timeout = 10

    def do_GET(self):  # noqa: N802 (http.server naming)
        dev = self.server.device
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

    def __init__(self, device, address, port, handler=DeviceWebHandler, verbose=False):
        self.device = device
        self.verbose = verbose
        super().__init__((address, port), handler)
        self.timeout = 0  # handle_request() never waits: the main loop polls

    def server_bind(self):
        # Skip HTTPServer's reverse name lookup of the address.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]
