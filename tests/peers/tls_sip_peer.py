#!/usr/bin/python3
"""Scripted SIP server over TLS of the SIP tests.

Listens on ADDRESS:PORT with --cert (the certificate chain) and --key. On each connection it
answers the first request with "200 OK", then sends the request in the file --send (SIP text
with LF or CRLF line ends, its Content-Length filled in when it says "@LENGTH@") over the same
connection and keeps the connection open; everything it receives is appended to --log as it
comes. Prints "listening" once it accepts connections. Serves one connection at a time.
"""

import argparse
import socket
import ssl


def read_message(conn, pending):
    """One SIP message (head and Content-Length body) from the connection, and what follows it."""
    while b"\r\n\r\n" not in pending:
        data = conn.recv(4096)
        if not data:
            return None, pending
        pending += data
    head, rest = pending.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() in (b"content-length", b"l"):
            length = int(value.strip() or b"0")
    while len(rest) < length:
        data = conn.recv(4096)
        if not data:
            return None, pending
        rest += data
    return head + b"\r\n\r\n" + rest[:length], rest[length:]


def header(message, name):
    for line in message.split(b"\r\n")[1:]:
        if line.partition(b":")[0].strip().lower() == name.lower():
            return line
    return b""


def serve(conn, request, log):
    first, pending = read_message(conn, b"")
    if first is None:
        return
    log.write(first)
    log.flush()
    answer = [b"SIP/2.0 200 OK"]
    for name in (b"via", b"from", b"to", b"call-id", b"cseq"):
        line = header(first, name)
        if name == b"to" and b"tag=" not in line:
            line += b";tag=tls-peer"
        answer.append(line)
    answer.append(b"Content-Length: 0")
    conn.sendall(b"\r\n".join(answer) + b"\r\n\r\n")
    conn.sendall(request)
    while True:
        data = conn.recv(4096)
        if not data:
            return
        log.write(data)
        log.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--send", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    with open(args.send, "rb") as f:
        text = f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    head, _, body = text.partition(b"\r\n\r\n")
    request = head.replace(b"@LENGTH@", str(len(body)).encode()) + b"\r\n\r\n" + body

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((args.address, args.port))
    listener.listen(4)
    print("listening", flush=True)
    with open(args.log, "ab") as log:
        while True:
            conn, _ = listener.accept()
            try:
                with context.wrap_socket(conn, server_side=True) as tls:
                    serve(tls, request, log)
            except (OSError, ssl.SSLError, ValueError):
                conn.close()


if __name__ == "__main__":
    main()
