#!/usr/bin/env python3
"""A program of the user's as the Linux host tests see one: it connects to
Orlato's control socket, appends every line it receives to the output file
the moment it arrives (and "closed" when the host ends the connection), and
sends whatever it reads from the input, a FIFO the test writes into.

With --never-read it connects and then never reads, so that the host's
events pile up for it; it still sends its input."""

import argparse
import socket
import sys
import threading


def receive(conn, output):
    pending = b""
    with open(output, "ab", buffering=0) as out:
        while True:
            try:
                piece = conn.recv(4096)
            except OSError:
                piece = b""
            if not piece:
                if pending:
                    out.write(pending + b"\n")
                out.write(b"closed\n")
                return
            pending += piece
            *lines, pending = pending.split(b"\n")
            for line in lines:
                out.write(line + b"\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("socket")
    parser.add_argument("--input", help="FIFO of lines to send")
    parser.add_argument("--output", help="file that gets every line received")
    parser.add_argument("--never-read", action="store_true")
    args = parser.parse_args()

    conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if args.never_read:
        # A small buffer fills quickly, as a stuck program's would.
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    try:
        conn.connect(args.socket)
    except OSError as error:
        print(f"pipe_client: {error}", file=sys.stderr)
        return 1

    reader = None
    if not args.never_read and args.output:
        reader = threading.Thread(target=receive, args=(conn, args.output), daemon=True)
        reader.start()

    if args.input:
        with open(args.input, "rb") as lines:
            for line in lines:
                try:
                    conn.sendall(line)
                except OSError:
                    break
    if reader:
        reader.join()
    else:
        threading.Event().wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
