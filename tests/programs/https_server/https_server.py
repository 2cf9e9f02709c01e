#!/usr/bin/env python3
"""A loopback HTTPS (and plain HTTP) server for the HTTPS client's tests.

It makes a certificate authority and a server certificate for localhost and
127.0.0.1 in the given folder with the openssl command, and a self-signed
certificate that no one trusts, and a certificate of the CA that its
revocation list (served at /ca.crl on the plain port) names as revoked. It
serves four ports on 127.0.0.1 (chosen by the system): HTTPS with the CA's
certificate, plain HTTP, HTTPS with the untrusted certificate and HTTPS with
the revoked one, writes "<https> <http> <untrusted> <revoked>" to the ready
file once all listen, and ends when the folder is removed (the Windows tests under
Wine start it but cannot end a Linux process themselves).

Paths:
  /file             300000 bytes of a fixed pattern; honours "Range: bytes=N-"
  /sized/N          N bytes of the pattern
  /status/N         an empty answer with that status
  /echo             the request as JSON: method, path, headers, body
  /cut              says 1000 bytes, sends 300 and closes the connection
  /excess           says 10 bytes and sends 20
  /stall            answers nothing for 3 seconds
  /stall-body       sends the headers and 5 of 10 bytes, then waits 3 seconds
  /redirect-https   302 to /sized/10 on this HTTPS port
  /redirect-http    302 to /sized/10 on the plain HTTP port
  /redirect-loop    302 to itself
  /endless-headers  a status line and header lines without end (20 s at most)
  /updates/...      update manifests, see answer_update

Downloads (the block of DownloadRoutes below):
  /downloads/file/N       N bytes of the pattern; honours "Range: bytes=N-" with 206
  /downloads/no-range/N   N bytes of the pattern, always 200, whatever the Range
  /downloads/cut/N/AT     as /downloads/file/N, but without a length: the body
                          ends, and the connection closes, once the bytes up
                          to offset AT have gone out
  /downloads/served       the number of body bytes the routes above have sent
"""

import argparse
import json
import os
import re
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(size):
    block = bytes((i * 7 + 3) % 256 for i in range(256))
    return (block * (size // 256 + 1))[:size]


def make_certificates(folder, crl_url):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Orlato Test CA")
    # The certificates name where the CA's revocation list lies (on the
    # plain port), so that a revocation check finds an answer, as it does
    # for a real site.
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                  "crlDistributionPoints=URI:%s\n" % crl_url)
    for name in ("server", "revoked"):
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key",
            "-out", name + ".csr", "-subj", "/CN=localhost")
        run("x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
            "-CAcreateserial", "-days", "2", "-out", name + ".pem", "-extfile", "server.ext")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-keyout", "untrusted.key", "-out", "untrusted.pem", "-subj", "/CN=localhost",
        "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1")
    # The revocation list: "revoked" is on it.
    with open(os.path.join(folder, "ca.cnf"), "w") as config:
        config.write("[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\ncrlnumber=crlnumber\n"
                     "default_md=sha256\ndefault_crl_days=2\n")
    open(os.path.join(folder, "index.txt"), "w").close()
    with open(os.path.join(folder, "crlnumber"), "w") as number:
        number.write("01\n")
    run("ca", "-config", "ca.cnf", "-revoke", "revoked.pem", "-keyfile", "ca.key", "-cert", "ca.pem")
    run("ca", "-config", "ca.cnf", "-gencrl", "-keyfile", "ca.key", "-cert", "ca.pem", "-out", "ca.crl.pem")
    run("crl", "-in", "ca.crl.pem", "-outform", "DER", "-out", "ca.crl")


# ---- Downloads: files of any size with and without ranges, a cut, and a
# count of the body bytes sent, for the downloader's tests and its benchmark.
class DownloadRoutes:
    block = bytes((i * 7 + 3) % 256 for i in range(256))
    window = block * (65536 // 256 + 2)
    served = 0
    lock = threading.Lock()

    @classmethod
    def count(cls, size):
        with cls.lock:
            cls.served += size

    @classmethod
    def send_pattern(cls, handler, start, end):
        """Writes the pattern's bytes [start, end) in pieces of 64 KiB."""
        at = start
        while at < end:
            size = min(65536, end - at)
            offset = at % 256
            handler.wfile.write(cls.window[offset:offset + size])
            cls.count(size)
            at += size

    @classmethod
    def answer(cls, handler):
        parts = handler.path.split("/")[2:]
        if parts == ["served"]:
            with cls.lock:
                handler.send_bytes(200, str(cls.served).encode())
            return True
        if len(parts) < 2 or parts[0] not in ("file", "no-range", "cut"):
            return False
        size = int(parts[1])
        cut = int(parts[2]) if parts[0] == "cut" and len(parts) > 2 else None
        start = 0
        ranged = handler.headers.get("Range", "")
        if parts[0] != "no-range" and ranged.startswith("bytes=") and ranged.endswith("-"):
            start = int(ranged[6:-1])
        if start > size:
            handler.send_bytes(416, b"")
            return True
        handler.send_response(206 if start > 0 else 200)
        # A cut answer has no length, so the client sees an end rather than
        # a connection lost before the announced length.
        if cut is None:
            handler.send_header("Content-Length", str(size - start))
        if start > 0:
            handler.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        if cut is not None:
            handler.send_header("Connection", "close")
        handler.end_headers()
        end = size if cut is None or cut <= start else cut
        cls.send_pattern(handler, start, end)
        if end < size:
            handler.wfile.flush()
            handler.close_connection = True
        return True
# ---- end of downloads


# Every answer after which the server closes the connection says so. Wine's
# WinHTTP keeps idle connections for the whole process, across sessions, and
# fails the next request (12152) on one the server closed unannounced.
class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    ports = {}
    crl = b""

    def log_message(self, *args):
        pass

    def send_bytes(self, status, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location):
        self.send_bytes(302, b"moved", [("Location", location), ("Connection", "close")])
        self.close_connection = True

    # --- Update manifests, for the update check's tests -------------------
    # A test gives each case a site of its own, https://127.0.0.1:PORT/updates/
    # NAME, and writes the manifest of that site into the file
    # updates/NAME.json of the folder.
    #   /updates/NAME/releases/latest.json      that file; 404 while there is none
    #   /updates/to-http/releases/latest.json   302 to the manifest "signed" on
    #                                           the plain HTTP port
    update_path = re.compile(r"^/updates/([a-z0-9-]+)/releases/latest\.json$")

    def answer_update(self, path):
        found = Handler.update_path.match(path)
        if found is None:
            self.send_bytes(404, b"")
        elif found.group(1) == "to-http":
            self.redirect("http://127.0.0.1:%d/updates/signed/releases/latest.json" % Handler.ports["http"])
        else:
            try:
                with open(os.path.join(Handler.folder, "updates", found.group(1) + ".json"), "rb") as manifest:
                    self.send_bytes(200, manifest.read(), [("Content-Type", "application/json")])
            except FileNotFoundError:
                self.send_bytes(404, b"")
    # --- End of the update manifests ---------------------------------------

    def answer(self):
        path = self.path
        if path.startswith("/downloads/") and DownloadRoutes.answer(self):
            return
        if path.startswith("/updates/"):
            self.answer_update(path)
        elif path == "/file":
            body = pattern(300000)
            ranged = self.headers.get("Range", "")
            if ranged.startswith("bytes=") and ranged.endswith("-"):
                start = int(ranged[6:-1])
                self.send_bytes(206, body[start:],
                                [("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))])
            else:
                self.send_bytes(200, body)
        elif path == "/ca.crl":
            self.send_bytes(200, Handler.crl, [("Content-Type", "application/pkix-crl")])
        elif path.startswith("/sized/"):
            self.send_bytes(200, pattern(int(path[7:])))
        elif path.startswith("/status/"):
            self.send_bytes(int(path[8:]), b"")
        elif path.startswith("/echo"):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("latin-1")
            echo = {"method": self.command, "path": path,
                    "headers": {k.lower(): v for k, v in self.headers.items()}, "body": body}
            self.send_bytes(200, json.dumps(echo, sort_keys=True).encode())
        elif path == "/cut":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(pattern(300))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/excess":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"0123456789EXTRAEXTRA")
            self.close_connection = True
        elif path == "/stall":
            time.sleep(3)
            self.close_connection = True
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"01234")
            self.wfile.flush()
            time.sleep(3)
            self.close_connection = True
        elif path == "/redirect-https":
            self.redirect("https://localhost:%d/sized/10" % Handler.ports["https"])
        elif path == "/redirect-http":
            self.redirect("http://localhost:%d/sized/10" % Handler.ports["http"])
        elif path == "/redirect-loop":
            self.redirect("https://localhost:%d/redirect-loop" % Handler.ports["https"])
        elif path == "/endless-headers":
            # Header lines without end, for at most 20 seconds or 64 MB, so
            # that a client that never gives up cannot keep the server busy.
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            started = time.monotonic()
            sent = 0
            line = b"X-Padding: " + b"a" * 1000 + b"\r\n"
            while time.monotonic() - started < 20 and sent < (64 << 20):
                self.wfile.write(line)
                sent += len(line)
            self.close_connection = True
        else:
            self.send_bytes(404, b"")

    def do_GET(self):
        try:
            self.answer()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            self.close_connection = True

    do_POST = do_GET


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--ready-file", required=True)
    args = parser.parse_args()

    plain = Server(("127.0.0.1", 0), Handler)
    make_certificates(args.folder, "http://127.0.0.1:%d/ca.crl" % plain.server_address[1])
    with open(os.path.join(args.folder, "ca.crl"), "rb") as crl:
        Handler.crl = crl.read()

    def secure_server(name):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.folder, name + ".pem"), os.path.join(args.folder, name + ".key"))
        server = Server(("127.0.0.1", 0), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        return server

    secure = secure_server("server")
    untrusted = secure_server("untrusted")
    revoked = secure_server("revoked")
    Handler.ports = {"https": secure.server_address[1], "http": plain.server_address[1]}
    Handler.folder = args.folder
    servers = (secure, plain, untrusted, revoked)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()

    temporary = args.ready_file + ".tmp"
    with open(temporary, "w") as ready:
        ready.write(" ".join(str(server.server_address[1]) for server in servers) + "\n")
    os.replace(temporary, args.ready_file)
    try:
        while os.path.isdir(args.folder):
            time.sleep(0.2)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
