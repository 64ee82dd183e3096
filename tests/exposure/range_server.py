#!/usr/bin/env python3
"""A stand-in for the breached-password range service, for the tests only.

usage: range_server.py CERT KEY ROUTES LOG
Serves HTTPS on 127.0.0.1 at a free port and prints the port on its first
line. ROUTES is a JSON object mapping a request path to
{"status": int, "body": str, "stallSeconds": float}; other paths get 404.
Each request is appended to LOG as one JSON line with its request line and
headers, so a test can see exactly what was sent.
"""
import http.server
import json
import ssl
import sys
import time

cert, key, routes_path, log_path = sys.argv[1:5]
with open(routes_path, encoding="utf-8") as f:
    routes = json.load(f)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        with open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"requestLine": self.requestline,
                                  "headers": [[k, v] for k, v in self.headers.items()]}) + "\n")
        route = routes.get(self.path, {"status": 404, "body": "Not found"})
        time.sleep(route.get("stallSeconds", 0))
        body = route.get("body", "").encode("utf-8")
        self.send_response(route["status"])
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
