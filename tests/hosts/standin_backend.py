#!/usr/bin/python3
"""A stand-in of the backend web service (and of every other service the test
build names, all on one port) for the host tests, over HTTPS.

  standin_backend.py --port P --cert C --key K --log FILE [--hold PATH ...]

Answers below the API's base path: an empty status message, a confirmed login,
empty catalogues, and 404 for the rest; anything else (the analytics service)
gets "1". A request for a held path is read and logged, and then never
answered: its connection stays open until the server ends. Each request line
goes to the log file as it arrives ("GET /api/v5/auralith/status"), a held one
with " held" after it. A connection that brings no TLS handshake (the online
test's bare connect) is dropped.
"""

import argparse
import http.server
import socketserver
import ssl
import threading

BASE = "/api/v5/auralith"
ANSWERS = {
    "/status": b'{"message": ""}',
    "/user/loginstatus": b'{"status": 1}',
    "/binauralprofiles": b"[]",
    "/rooms": b"[]",
    "/headphoneEmulations": b"[]",
    "/compensationsbundle": b"[]",
}


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args):
        super().__init__(("127.0.0.1", args.port), Handler)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(args.cert, args.key)
        self.held = set(args.hold)
        self.log_file = open(args.log, "a", buffering=1, encoding="utf-8")
        self.log_lock = threading.Lock()
        self.never = threading.Event()

    def finish_request(self, request, client_address):
        # On the connection's own thread, so that a client that never starts
        # the handshake holds up no one else.
        try:
            request.settimeout(10)
            wrapped = self.tls.wrap_socket(request, server_side=True)
            wrapped.settimeout(None)
        except (OSError, ssl.SSLError):
            return
        self.RequestHandlerClass(wrapped, client_address, self)

    def log(self, line):
        with self.log_lock:
            self.log_file.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def respond(self):
        path = self.path.split("?", 1)[0]
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        api = path[len(BASE):] if path.startswith(BASE) else None
        if api in self.server.held:
            self.server.log(f"{self.command} {path} held")
            self.server.never.wait()
            return
        self.server.log(f"{self.command} {path}")
        if api is None:
            status, body = 200, b"1"
        elif api in ANSWERS:
            status, body = 200, ANSWERS[api]
        else:
            status, body = 404, b'{"message": "not here"}'
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    do_GET = respond
    do_POST = respond


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--hold", action="append", default=[])
    server = Server(parser.parse_args())
    server.log("listening")
    server.serve_forever()


if __name__ == "__main__":
    main()
