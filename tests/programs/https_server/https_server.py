#!/usr/bin/env python3
"""A loopback HTTPS (and plain HTTP) server for the HTTPS client's tests.

It makes a certificate authority and a server certificate for localhost and
127.0.0.1 in the given folder with the openssl command, serves both ports on
127.0.0.1 (ports chosen by the system) and writes "<https> <http>" to the
ready file once both listen.

Paths:
  /file             300000 bytes of a fixed pattern; honours "Range: bytes=N-"
  /sized/N          N bytes of the pattern
  /status/N         an empty answer with that status
  /echo             the request as JSON: method, path, headers, body
  /cut              says 1000 bytes, sends 300 and closes the connection
  /excess           says 10 bytes and sends 20
  /stall            answers nothing for 10 seconds
  /stall-body       sends the headers and 5 of 10 bytes, then waits 10 seconds
  /redirect-https   302 to /sized/10 on this HTTPS port
  /redirect-http    302 to /sized/10 on the plain HTTP port
"""

import argparse
import json
import os
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def pattern(size):
    block = bytes((i * 7 + 3) % 256 for i in range(256))
    return (block * (size // 256 + 1))[:size]


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-keyout", "ca.key", "-out", "ca.pem", "-subj", "/CN=Orlato Test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key",
        "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1,DNS:127.0.0.1\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-days", "2", "-out", "server.pem", "-extfile", "server.ext")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    ports = {}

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
        self.send_bytes(302, b"moved", [("Location", location)])

    def answer(self):
        path = self.path
        if path == "/file":
            body = pattern(300000)
            ranged = self.headers.get("Range", "")
            if ranged.startswith("bytes=") and ranged.endswith("-"):
                start = int(ranged[6:-1])
                self.send_bytes(206, body[start:],
                                [("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))])
            else:
                self.send_bytes(200, body)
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
            self.end_headers()
            self.wfile.write(pattern(300))
            self.wfile.flush()
            self.close_connection = True
        elif path == "/excess":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"0123456789EXTRAEXTRA")
            self.close_connection = True
        elif path == "/stall":
            time.sleep(10)
            self.close_connection = True
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"01234")
            self.wfile.flush()
            time.sleep(10)
            self.close_connection = True
        elif path == "/redirect-https":
            self.redirect("https://localhost:%d/sized/10" % Handler.ports["https"])
        elif path == "/redirect-http":
            self.redirect("http://localhost:%d/sized/10" % Handler.ports["http"])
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

    make_certificates(args.folder)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.folder, "server.pem"), os.path.join(args.folder, "server.key"))

    secure = Server(("127.0.0.1", 0), Handler)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = Server(("127.0.0.1", 0), Handler)
    Handler.ports = {"https": secure.server_address[1], "http": plain.server_address[1]}
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()

    temporary = args.ready_file + ".tmp"
    with open(temporary, "w") as ready:
        ready.write("%d %d\n" % (Handler.ports["https"], Handler.ports["http"]))
    os.replace(temporary, args.ready_file)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
