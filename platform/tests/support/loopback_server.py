#!/usr/bin/env python3
"""A loopback HTTP, HTTPS and proxy server for the HTTP client's tests.

Makes a throwaway CA and a server certificate for "localhost" and 127.0.0.1
with the openssl command in --dir, starts three listeners on 127.0.0.1 at
free ports and prints one line:

    ready http=PORT https=PORT proxy=PORT ca=PATH

It stops by itself after --lifetime seconds, when standard input ends
(with --watch-stdin) or on SIGTERM. It never connects anywhere: the proxy
answers every request itself.

Routes of the http and https listeners (GET only):
  /echo                      the request line and the request header fields, one per line
  /status/CODE               that status, body "status CODE"
  /redirect?to=URL&code=N    status N (302 by default) with Location URL; no Location without "to"
  /chain/N                   302 to the relative "N-1" until 0, which answers "end of chain"
  /bytes/N[?chunked=1][&status=S][&to=URL]
                             N bytes of "a", with Content-Length or chunked, under status S
                             (200 by default) and with Location URL when given
  /slow-head?ms=N            waits N ms before answering
  /slow-body?ms=N            sends the head and 5 bytes, waits N ms, sends 5 more
  /headers?add=NAME:VALUE    answers with these header fields, in order, as often as given
  /long-head/N[?size=B]      answers with N header fields of B bytes each (1000 by default)
  /unframed/N?end=E          N bytes of "a" without a length, then the connection ends: after
                             TLS's close_notify (E "notify", by default) or cut without it ("cut")
  /break/N?total=M           announces M body bytes (N+1 by default), sends N of them and drops the connection
  /sent?path=PATH            with --site: once the last counted answer for PATH (see @count-sent)
                             has ended, the number of its body bytes that the connection took
                             (404 when there is none, or it has not ended within a minute)

With --site FOLDER, a request whose path names a file of that folder (or its
sidecar) is answered from the folder before the routes above; "/" and paths
ending in "/" name the folder's "index.html". A file is sent with a
Content-Type guessed from its extension (.json application/json, .html
text/html, .txt text/plain, else application/octet-stream). A sidecar file
NAME.http beside NAME (or alone, for an empty body) changes the answer, one
item per line:
  @status N          the status (200 by default)
  @status-line TEXT  TEXT, as written, in place of the status line (a malformed one, say)
  @no-content-type   no guessed Content-Type (a Content-Type line also replaces it)
  @expand            ${HTTP_PORT} and ${HTTPS_PORT} in the body become the ports
  @break-after N     sends N body bytes of the announced length and drops the connection
  @stall-after N MS  sends N body bytes, waits MS milliseconds, sends the rest
  @unframed E        sends the body without a length and ends the connection: after
                     TLS's close_notify (E "notify") or cut without it ("cut")
  @count-sent        sends the body through a small send buffer, counting the bytes that
                     the connection takes until all are sent or the client closes it;
                     /sent tells the count
  @raw               sends the file as the whole answer, head and body, byte for byte, and
                     ends the connection (over TLS after close_notify); of the other items
                     only @expand applies
  Name: value        a header field, sent in order; ${HTTP_PORT} and ${HTTPS_PORT}
                     in the value become the ports
Blank lines and lines starting with "#" are skipped. Files ending in ".http"
are never served themselves, and no path leaves the folder.
"""

import argparse
import http.server
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

OPENSSL_CONFIG = """\
[req]
distinguished_name = dn
prompt = no
[dn]
CN = placeholder
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
authorityKeyIdentifier = keyid
"""


def make_certificates(folder):
    config = os.path.join(folder, "openssl.cnf")
    with open(config, "w") as out:
        out.write(OPENSSL_CONFIG)

    def openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def path(name):
        return os.path.join(folder, name)

    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-config", config, "-x509", *curve, "-keyout", path("ca.key"), "-out", path("ca.pem"),
            "-days", "2", "-subj", "/CN=velmora loopback test CA", "-extensions", "ca")
    openssl("req", "-config", config, "-new", *curve, "-keyout", path("server.key"), "-out", path("server.csr"),
            "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
            "-set_serial", str(int.from_bytes(os.urandom(8), "big")), "-days", "2", "-out", path("server.pem"),
            "-extfile", config, "-extensions", "server")
    return path("ca.pem"), path("server.pem"), path("server.key")


class Quiet:
    def log_message(self, *args):
        pass


CONTENT_TYPES = {".json": "application/json", ".html": "text/html", ".txt": "text/plain"}


class Site:
    """The folder tree that --site serves, with the ports for placeholders."""

    def __init__(self, folder):
        self.folder = os.path.realpath(folder)
        self.ports = {}
        self.counts = {}  # request path -> [event set when the answer ended, bytes taken]
        self.counts_lock = threading.Lock()

    def start_count(self, path):
        with self.counts_lock:
            self.counts[path] = [threading.Event(), 0]
            return self.counts[path]

    def sent(self, path):
        """The bytes taken of the last counted answer for path once it has ended; None without one."""
        with self.counts_lock:
            count = self.counts.get(path)
        if count is None or not count[0].wait(60):
            return None
        return count[1]

    def expand(self, text):
        for name, port in self.ports.items():
            text = text.replace("${%s}" % name, str(port))
        return text

    def locate(self, path):
        """The file that a request path names, or None when it names none."""
        relative = urllib.parse.unquote(path).lstrip("/")
        if relative == "" or relative.endswith("/"):
            relative += "index.html"
        if relative.endswith(".http") or "\0" in relative:
            return None
        full = os.path.realpath(os.path.join(self.folder, relative))
        if os.path.commonpath([full, self.folder]) != self.folder:
            return None
        if os.path.isfile(full) or os.path.isfile(full + ".http"):
            return full
        return None

    def answer(self, full):
        """The status, header fields, body and body plan of a located file."""
        body = b""
        if os.path.isfile(full):
            with open(full, "rb") as source:
                body = source.read()
        status, headers, plan = 200, [], None
        content_type = CONTENT_TYPES.get(os.path.splitext(full)[1], "application/octet-stream")
        expand = False
        if os.path.isfile(full + ".http"):
            with open(full + ".http", encoding="utf-8") as sidecar:
                for line in sidecar.read().splitlines():
                    words = line.split()
                    if not line.strip() or line.startswith("#"):
                        continue
                    if words[0] == "@status":
                        status = int(words[1])
                    elif words[0] == "@no-content-type":
                        content_type = None
                    elif words[0] == "@expand":
                        expand = True
                    elif words[0] == "@break-after":
                        plan = ("break", int(words[1]))
                    elif words[0] == "@status-line":
                        status = line.split(None, 1)[1]
                    elif words[0] == "@stall-after":
                        plan = ("stall", int(words[1]), int(words[2]))
                    elif words[0] == "@unframed":
                        plan = ("unframed", words[1] == "notify")
                    elif words[0] == "@count-sent":
                        plan = ("count",)
                    elif words[0] == "@raw":
                        plan = ("raw",)
                    else:
                        name, _, value = line.partition(":")
                        if name.strip().lower() == "content-type":
                            content_type = None
                        headers.append((name.strip(), self.expand(value.strip())))
        if expand:
            body = self.expand(body.decode("utf-8")).encode("utf-8")
        if content_type is not None:
            headers.insert(0, ("Content-Type", content_type))
        return status, headers, body, plan


class Handler(Quiet, http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    site = None

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer_from_site(self, full):
        status, headers, body, plan = self.site.answer(full)
        if plan == ("raw",):
            self.end_unframed(body, True)
            return
        count = None
        if plan is not None and plan[0] == "count":
            # A small send buffer keeps what the connection takes close to
            # what the client reads.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
            count = self.site.start_count(urllib.parse.urlsplit(self.path).path)
        if isinstance(status, str):
            self.wfile.write(f"{status}\r\n".encode("latin-1"))
        else:
            self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if plan is not None and plan[0] == "unframed":
            self.send_header("Connection", "close")
            self.end_headers()
            self.end_unframed(body, plan[1])
            return
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if plan is None:
            self.wfile.write(body)
        elif plan[0] == "count":
            self.send_counted(body, count)
        elif plan[0] == "break":
            self.break_after(body[: plan[1]])
        else:
            self.wfile.write(body[: plan[1]])
            self.wfile.flush()
            time.sleep(plan[2] / 1000)
            self.wfile.write(body[plan[1]:])

    def send_counted(self, body, count):
        """Sends the body, adding to count[1] what the connection takes, until it is all sent or the
        client closes the connection; then sets count[0]."""
        try:
            view = memoryview(body)
            while count[1] < len(body):
                count[1] += self.connection.send(view[count[1]: count[1] + 16384])
        except OSError:
            self.close_connection = True
        finally:
            count[0].set()

    def break_after(self, sent):
        """Sends these body bytes and drops the connection without ending the body."""
        self.wfile.write(sent)
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        parts = url.path.strip("/").split("/")
        route, argument = parts[0], (parts[1] if len(parts) > 1 else "")
        try:
            full = self.site.locate(url.path) if self.site is not None else None
            if full is not None:
                self.answer_from_site(full)
            elif route == "echo":
                lines = [f"{self.command} {self.path}"] + [f"{n}: {v}" for n, v in self.headers.items()]
                self.answer(200, ("\n".join(lines) + "\n").encode(), [("Content-Type", "text/plain")])
            elif route == "status":
                self.answer(int(argument), f"status {argument}".encode())
            elif route == "redirect":
                code = int(query.get("code", ["302"])[0])
                target = query.get("to", [None])[0]
                self.answer(code, b"moved", [("Location", target)] if target is not None else [])
            elif route == "chain":
                left = int(argument)
                if left > 0:
                    self.answer(302, b"", [("Location", str(left - 1))])
                else:
                    self.answer(200, b"end of chain")
            elif route == "bytes":
                self.send_bytes(int(argument), query.get("chunked") == ["1"], int(query.get("status", ["200"])[0]),
                                query.get("to", [None])[0])
            elif route == "slow-head":
                time.sleep(int(query["ms"][0]) / 1000)
                self.answer(200, b"late")
            elif route == "slow-body":
                self.send_response(200)
                self.send_header("Content-Length", "10")
                self.end_headers()
                self.wfile.write(b"12345")
                self.wfile.flush()
                time.sleep(int(query["ms"][0]) / 1000)
                self.wfile.write(b"67890")
            elif route == "sent" and self.site is not None:
                sent = self.site.sent(query.get("path", [""])[0])
                if sent is None:
                    self.answer(404, b"no counted answer")
                else:
                    self.answer(200, str(sent).encode())
            elif route == "headers":
                fields = [item.split(":", 1) for item in query.get("add", [])]
                self.answer(200, b"headers", [(n, v) for n, v in fields])
            elif route == "long-head":
                size = int(query.get("size", ["1000"])[0])
                self.answer(200, b"", [(f"X-Filler-{i}", "f" * size) for i in range(int(argument))])
            elif route == "break":
                sent = int(argument)
                total = int(query.get("total", [str(sent + 1)])[0])
                self.send_response(200)
                self.send_header("Content-Length", str(total))
                self.end_headers()
                self.break_after(b"b" * sent)
            elif route == "unframed":
                self.send_unframed(int(argument), query.get("end", ["notify"])[0] == "notify")
            else:
                self.answer(404, b"no such route")
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True

    def send_unframed(self, count, notify):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.end_unframed(b"a" * count, notify)

    def end_unframed(self, body, notify):
        """Sends a body without a length and ends the connection, over TLS after close_notify or without it."""
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True
        if isinstance(self.request, ssl.SSLSocket) and notify:
            self.request.unwrap()

    def send_bytes(self, count, chunked, status=200, location=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if location is not None:
            self.send_header("Location", location)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(count))
        self.end_headers()
        block = b"a" * 65536
        while count > 0:
            piece = block[: min(count, len(block))]
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
            count -= len(piece)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")


class ProxyHandler(Quiet, http.server.BaseHTTPRequestHandler):
    """Answers every request itself and says what it was asked for."""

    protocol_version = "HTTP/1.1"

    def do_GET(self):
        body = f"proxied {self.command} {self.path}\n".encode()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_CONNECT(self):
        self.send_error(501, "tunnels are not offered")


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="folder for the CA and the server certificate")
    parser.add_argument("--lifetime", type=float, default=120, help="seconds after which the server stops")
    parser.add_argument("--watch-stdin", action="store_true", help="stop when standard input ends")
    parser.add_argument("--site", help="folder whose files the http and https listeners serve")
    args = parser.parse_args()

    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    threading.Timer(args.lifetime, lambda: os._exit(0)).start()
    if args.watch_stdin:
        def watch():
            while sys.stdin.buffer.read(4096):
                pass
            os._exit(0)
        threading.Thread(target=watch, daemon=True).start()

    ca, certificate, key = make_certificates(args.dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(certificate, key)

    site = Site(args.site) if args.site else None
    Handler.site = site
    plain = Server(("127.0.0.1", 0), Handler)
    tls = Server(("127.0.0.1", 0), Handler)
    if site is not None:
        site.ports = {"HTTP_PORT": plain.server_address[1], "HTTPS_PORT": tls.server_address[1]}
    http_port = serve(plain)
    tls.socket = context.wrap_socket(tls.socket, server_side=True, do_handshake_on_connect=False)
    https_port = serve(tls)
    proxy_port = serve(Server(("127.0.0.1", 0), ProxyHandler))

    print(f"ready http={http_port} https={https_port} proxy={proxy_port} ca={ca}", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
