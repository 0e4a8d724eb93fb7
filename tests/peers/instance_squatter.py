#!/usr/bin/env python3
"""Another local account that squats the names a single-instance guard might use.

Run as that account. It sets up what its options ask for, prints "ready", then waits for SIGTERM;
then it prints what it saw and removes what it made. Its standard output is the report.

  --folder PATH           a folder anyone may enter and write (mode 0777)
  --segment KEY TEXT      a System V segment of 512 bytes at KEY (mode 0666) holding TEXT
  --qt-segment NAME TMP   the segment and key file Qt's QSharedMemory would use for the key NAME
                          in the temporary folder TMP (mode 0666), holding "squatted"
  --listen PATH           a listening local socket (mode 0777); each connection and what it sent
                          is reported
  --connect PATH TEXT     connects to PATH and sends TEXT; reports "connected" or the error

Report lines: "ready", "connection <hex bytes>", "connected", "connect-failed <errno>",
"segment <key> <text>".
"""
import ctypes
import hashlib
import os
import select
import signal
import socket
import sys

IPC_CREAT = 0o1000
IPC_RMID = 0
SIZE = 512

libc = ctypes.CDLL(None, use_errno=True)
libc.shmat.restype = ctypes.c_void_p
libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
libc.shmdt.argtypes = [ctypes.c_void_p]
libc.ftok.argtypes = [ctypes.c_char_p, ctypes.c_int]


def qt_key_file(name, folder):
    letters = "".join(c for c in name if c.isascii() and c.isalpha())
    return os.path.join(folder, "qipc_sharedmemory_" + letters + hashlib.sha1(name.encode()).hexdigest())


class Segment:
    def __init__(self, key, text):
        self.key = key
        self.id = libc.shmget(ctypes.c_int(key), SIZE, IPC_CREAT | 0o666)
        if self.id < 0:
            raise OSError(ctypes.get_errno(), "shmget")
        self.address = libc.shmat(self.id, None, 0)
        data = text.encode()[: SIZE - 1]
        ctypes.memset(self.address, 0, SIZE)
        ctypes.memmove(self.address, data, len(data))

    def text(self):
        return ctypes.string_at(self.address).decode(errors="replace")

    def remove(self):
        libc.shmdt(ctypes.c_void_p(self.address))
        libc.shmctl(self.id, IPC_RMID, None)


def main(argv):
    options = argv[1:]
    segments, servers, made, paths = [], [], [], []
    report = sys.stdout
    i = 0
    while i < len(options):
        option = options[i]
        if option == "--folder":
            os.mkdir(options[i + 1])
            os.chmod(options[i + 1], 0o777)
            made.append(options[i + 1])
            i += 2
        elif option == "--segment":
            segments.append(Segment(int(options[i + 1], 0), options[i + 2]))
            i += 3
        elif option == "--qt-segment":
            path = qt_key_file(options[i + 1], options[i + 2])
            fd = os.open(path, os.O_CREAT | os.O_RDWR, 0o666)
            os.close(fd)
            os.chmod(path, 0o666)
            paths.append(path)
            key = libc.ftok(path.encode(), ord("Q"))
            segments.append(Segment(key, "squatted"))
            i += 3
        elif option == "--listen":
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.bind(options[i + 1])
            os.chmod(options[i + 1], 0o777)
            server.listen(5)
            servers.append(server)
            paths.append(options[i + 1])
            i += 2
        elif option == "--connect":
            client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                client.connect(options[i + 1])
                client.sendall(options[i + 2].encode())
                report.write("connected\n")
            except OSError as error:
                report.write("connect-failed %d\n" % error.errno)
            client.close()
            i += 3
        else:
            raise SystemExit("unknown option " + option)
    report.write("ready\n")
    report.flush()

    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    connections = []
    while not stopping:
        readable = servers + connections
        try:
            ready, _, _ = select.select(readable, [], [], 0.1)
        except InterruptedError:
            continue
        for item in ready:
            if item in servers:
                connection, _ = item.accept()
                connections.append(connection)
                report.write("connection\n")
                report.flush()
            else:
                data = item.recv(4096)
                if data:
                    report.write("connection %s\n" % data.hex())
                    report.flush()
                else:
                    connections.remove(item)
                    item.close()
    for segment in segments:
        report.write("segment %d %s\n" % (segment.key, segment.text()))
        segment.remove()
    for server in servers:
        server.close()
    for path in paths:
        try:
            os.unlink(path)
        except OSError:
            pass
    for folder in reversed(made):
        try:
            os.rmdir(folder)
        except OSError:
            pass
    report.flush()


if __name__ == "__main__":
    main(sys.argv)
