#!/usr/bin/python3
"""Scripted SOCKS5 proxy of the SOCKS tests.

Listens on 127.0.0.1:PORT. Every byte a client sends on a control connection is recorded in
DIR/record.txt as one line "C <n> <hex>" per read, n numbering the control connections from 1 in
the order they were accepted (the reads of connections served at the same time interleave in the
file); every reply as "S <n> <hex>". The replies are
scripted: --method HEX is the method selection (default 0500), --auth HEX the user/password
reply (default 0100), --reply HEX or "relay" the reply to the request ("relay" reports a real
relay: 05 00 00 01 7f 00 00 01 + the relay's port for UDP ASSOCIATE, 0.0.0.0 with port 40000
for CONNECT) and --split sends every reply byte by byte. An accepted CONNECT is piped to its
127.0.0.1 destination. An accepted UDP ASSOCIATE opens a relay socket; the datagrams it gets
are recorded as "U <source port> <hex>"; from the associated client they go to the named
destination unwrapped, and what comes back is wrapped. --inject FILE: each line "HEX" of the
file, when it appears, is sent to the associated client from the relay and removed; the lines of
FILE.PORT go only to the association that announced the port PORT (to that address until the
client has sent from another).
"""

import argparse
import os
import select
import socket
import struct
import threading
import time

lock = threading.Lock()
args = None


def record(line):
    with lock:
        with open(os.path.join(args.dir, "record.txt"), "a") as f:
            f.write(line + "\n")


def send(conn, number, data):
    record("S %d %s" % (number, data.hex()))
    if args.split:
        for b in data:
            conn.sendall(bytes([b]))
            time.sleep(0.02)
    else:
        conn.sendall(data)


def recv_exact(conn, number, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        record("C %d %s" % (number, chunk.hex()))
        data += chunk
    return data


def pipe(a, b):
    try:
        while True:
            r, _, _ = select.select([a, b], [], [])
            for s in r:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass


def take_lines(path):
    with lock:
        if not os.path.exists(path):
            return []
        lines = open(path).read().split()
        open(path, "w").close()
        return lines


def relay(conn, udp, client_ip, announced):
    client = None
    inject = args.inject
    while True:
        r, _, _ = select.select([conn, udp], [], [], 0.05)
        if conn in r:
            if not conn.recv(4096):
                return
        if inject and client:
            for line in take_lines(inject):
                udp.sendto(bytes.fromhex(line), client)
        if inject and announced[1]:
            for line in take_lines("%s.%d" % (inject, announced[1])):
                udp.sendto(bytes.fromhex(line), client or announced)
        if udp in r:
            data, source = udp.recvfrom(65536)
            record("U %d %s" % (source[1], data.hex()))
            if source[0] == client_ip and len(data) >= 10 and data[3] == 1:
                client = source
                dest = (socket.inet_ntoa(data[4:8]), struct.unpack("!H", data[8:10])[0])
                udp.sendto(data[10:], dest)
            elif client:
                header = b"\x00\x00\x00\x01" + socket.inet_aton(source[0]) + struct.pack("!H", source[1])
                udp.sendto(header + data, client)


def serve(conn, number):
    try:
        head = recv_exact(conn, number, 2)
        recv_exact(conn, number, head[1])
        method = bytes.fromhex(args.method)
        send(conn, number, method)
        if method == b"\x05\x02":
            recv_exact(conn, number, 1)
            ulen = recv_exact(conn, number, 1)[0]
            recv_exact(conn, number, ulen)
            plen = recv_exact(conn, number, 1)[0]
            recv_exact(conn, number, plen)
            auth = bytes.fromhex(args.auth)
            send(conn, number, auth)
            if auth != b"\x01\x00":
                time.sleep(1)
                return
        elif method != b"\x05\x00":
            time.sleep(1)
            return
        request = recv_exact(conn, number, 10)
        dest = (socket.inet_ntoa(request[4:8]), struct.unpack("!H", request[8:10])[0])
        if args.reply != "relay":
            send(conn, number, bytes.fromhex(args.reply))
            time.sleep(1)
            return
        if request[1] == 1:
            target = socket.create_connection(dest)
            send(conn, number, bytes.fromhex("05000001000000009c40"))
            pipe(conn, target)
            target.close()
        else:
            udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            udp.bind(("127.0.0.1", 0))
            port = udp.getsockname()[1]
            send(conn, number, b"\x05\x00\x00\x01\x7f\x00\x00\x01" + struct.pack("!H", port))
            relay(conn, udp, conn.getpeername()[0], dest)
            udp.close()
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--method", default="0500")
    parser.add_argument("--auth", default="0100")
    parser.add_argument("--reply", default="relay")
    parser.add_argument("--split", action="store_true")
    parser.add_argument("--inject", default="")
    args = parser.parse_args()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(16)
    print("listening", flush=True)
    accepted = 0
    while True:
        conn, _ = server.accept()
        accepted += 1
        threading.Thread(target=serve, args=(conn, accepted), daemon=True).start()


main()
