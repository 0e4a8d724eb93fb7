#!/usr/bin/python3
"""HTTP CONNECT proxy of the HTTP client tests.

Every request head it receives is appended to DIR/requests.txt (followed by an empty
line). With --require-auth USER:PASSWORD it answers 407 with a Basic challenge unless
the request carries those credentials; an accepted CONNECT is tunnelled to its target
(127.0.0.1 only).
"""

import argparse
import base64
import os
import socket
import sys
import threading

lock = threading.Lock()


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def pipe(source, target):
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk:
                break
            target.sendall(chunk)
    except OSError:
        pass
    finally:
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def handle(conn, args):
    try:
        while True:
            head, rest = read_head(conn)
            if head is None:
                return
            with lock:
                with open(os.path.join(args.dir, "requests.txt"), "a") as f:
                    f.write(head + "\r\n\r\n")
            lines = head.split("\r\n")
            method, target = lines[0].split(" ")[:2]
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    name, value = line.split(":", 1)
                    headers[name.strip().lower()] = value.strip()
            if args.require_auth:
                expected = "Basic " + base64.b64encode(args.require_auth.encode()).decode()
                if headers.get("proxy-authorization") != expected:
                    conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                                 b"Proxy-Authenticate: Basic realm=\"test proxy\"\r\n"
                                 b"Content-Length: 0\r\n\r\n")
                    continue
            if method != "CONNECT":
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                continue
            host, port = target.rsplit(":", 1)
            upstream = socket.create_connection(("127.0.0.1", int(port)))
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if rest:
                upstream.sendall(rest)
            t = threading.Thread(target=pipe, args=(upstream, conn), daemon=True)
            t.start()
            pipe(conn, upstream)
            t.join()
            return
    except OSError:
        pass
    finally:
        conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--require-auth", default="")
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    sys.stderr.write("proxy on 127.0.0.1:%d\n" % args.port)
    sys.stderr.flush()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    main()
