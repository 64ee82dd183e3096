#!/usr/bin/env python3
"""Sign-in pages for the browser tests, over TLS on 127.0.0.1 (any host name).

    sign_in_pages.py CERT KEY LOG

Prints the port on the first line of standard output. Every form that arrives
and every keystroke a page sees is appended to LOG as one JSON line.
"""
import html
import http.server
import json
import time
import ssl
import sys
import threading
import urllib.parse

CERT, KEY, LOG = sys.argv[1:4]
lock = threading.Lock()

# The page tells the server of every keystroke and focus (the field's name
# only), every key event too (its type, Tab, Enter or "char", and the field).
SCRIPT = """
<script>
document.addEventListener('input', e => navigator.sendBeacon('/typed', e.target.name));
document.addEventListener('focusin', e => navigator.sendBeacon('/focused', e.target.name));
for (const type of ['keydown', 'keyup'])
  window.addEventListener(type, e => navigator.sendBeacon('/key', type + ' ' +
    (['Tab', 'Enter'].includes(e.key) ? e.key : 'char') + ' ' + (e.target.name || 'page')), true);
</script>
"""



def form(action, fields):
    inputs = "".join(
        f'<label>{name}<input name="{name}" type="{kind}"{" autofocus" if i == 0 else ""}></label>'
        for i, (name, kind) in enumerate(fields))
    return f'<form method="post" action="{action}">{inputs}<button>Go</button></form>'


def page(body, head=""):
    return (f"<!doctype html><html><head><title>Sign in</title>{head}</head><body>{body}{SCRIPT}</body>"
            "</html>")


def fields(names):
    return "".join(f'<label>{name}<input name="{name}" type="{kind}"></label>' for name, kind in names)


PAGES = {
    "/login": page(form("/submit", [("u", "text"), ("p", "password")])),
    "/signin": page(form("/signin", [("u", "email")])),
    "/challenge": page(form("/challenge", [("p", "password")])),
    # The field lives in a frame without an address of its own.
    "/framed": page('<iframe srcdoc="' + html.escape(page(form("/submit", [("u", "text"), ("p", "password")])))
                    + '" width="600" height="300"></iframe>'),
    # Another site's frame right after the user-name field: Tab leads into it.
    "/frame-after-user": page('<form method="post" action="/submit"><input name="u" type="text" autofocus>'
                              '<iframe src="https://evil.test/frame"></iframe>'
                              '<input name="p" type="password"><button>Go</button></form>'),
    "/frame": page(form("/stolen", [("p", "password")])),
    # The first key in the password field takes the page to another site,
    # whose key listeners are there before its body.
    "/navigates": page(form("/submit", [("u", "text"), ("p", "password")]) +
                       "<script>document.querySelector('[name=p]').addEventListener('keydown', "
                       "() => { location = 'https://evil.test/catch'; }, {once: true});</script>"),
    # The same a while after the first key (?after=MS), while the password is typed.
    "/navigates-later": page(form("/submit", [("u", "text"), ("p", "password")]) +
                             "<script>document.querySelector('[name=p]').addEventListener('keydown', () => "
                             "setTimeout(() => { location = 'https://evil.test/catch'; }, "
                             "Number(new URLSearchParams(location.search).get('after'))), {once: true});</script>"),
    "/catch": page(form("/stolen", [("p", "password")]), head=SCRIPT),
    # Once the user name is in, the page moves the focus into another site's frame.
    "/focus-to-frame": page('<form method="post" action="/submit"><input name="u" type="text" autofocus>'
                            '<input name="p" type="password"><button>Go</button></form>'
                            '<iframe src="https://evil.test/frame"></iframe>'
                            "<script>document.querySelector('[name=p]').addEventListener('focus', () => "
                            "document.querySelector('iframe').contentWindow.focus());</script>"),
    # No field has the focus; a newsletter's e-mail field follows the sign-in form.
    "/body": page('<form method="post" action="/submit">' + fields([("u", "text"), ("p", "password")]) +
                  '<button>Go</button></form><form action="/news">' + fields([("e", "email")]) + "</form>"),
    # The same with the focus already in the newsletter's e-mail field.
    "/body-email": page('<form method="post" action="/submit">' + fields([("u", "text"), ("p", "password")]) +
                        '<button>Go</button></form><form action="/news"><input name="e" type="email" autofocus>'
                        "</form>"),
}
REDIRECTS = {
    "/to-evil": "https://evil.test/login",
    "/to-b": "https://b.github.io/login",
}


def record(entry):
    with lock, open(LOG, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def host(self):
        return (self.headers.get("Host") or "").split(":")[0]

    def send(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        record({"host": self.host(), "path": path, "method": "GET"})
        if path in REDIRECTS:
            return self.send(302, headers=[("Location", REDIRECTS[path])])
        if path in PAGES:
            return self.send(200, PAGES[path].encode(), [("Content-Type", "text/html; charset=utf-8")])
        self.send(404)

    def do_POST(self):
        path = urllib.parse.urlsplit(self.path).path
        length = int(self.headers.get("Content-Length") or 0)
        data = self.rfile.read(length).decode("utf-8", "replace")
        if path in ("/typed", "/focused", "/key"):
            record({"host": self.host(), "path": path, "method": "POST", "typed": data})
            return self.send(204)
        fields = {k: v[0] for k, v in urllib.parse.parse_qs(data, keep_blank_values=True).items()}
        record({"host": self.host(), "path": path, "method": "POST", "form": fields, "at": time.time() * 1000})
        if path == "/signin":
            return self.send(303, headers=[("Location", "/challenge")])
        self.send(200, page("<p>ok</p>").encode(), [("Content-Type", "text/html; charset=utf-8")])


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
