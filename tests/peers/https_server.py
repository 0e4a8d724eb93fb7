#!/usr/bin/python3
"""Scripted HTTP(S) server of the tests (started by HttpsServer).

Responses are files under DIR/responses/<key>/, where <key> is the hex encoding of
"METHOD PATH" (PATH with its query; a key without the query, then "* PATH", are
tried next):
  status    the status code; 0 closes the connection without answering
  headers   "Name: value" lines
  body      the body, sent as is
  delay_ms  milliseconds to wait before answering
  authorization  the Authorization header value required; without it a 401 with the
            "headers" file's WWW-Authenticate lines (Basic by default) is sent instead
  digest_password  answer a SOAP "GetDigestPassword" request with the MD5 digest response
            that this password gives for the request's challenge values (other requests
            get the body)
  digest_user  the account's digest user name that the service computes with (the SIP
            server checks the one in the Authorization header); without it the
            request's "SIPIdentity"
  chunks    "SIZE DELAY_MS": the body is written SIZE bytes at a time with DELAY_MS between
  no_length  no Content-Length is sent; the connection closes after the body
  close_after  the connection closes after the body (with a larger "Content-Length" in
            "headers": a body cut short; without it such a transfer stalls)
Every request is written to DIR/requests/NNNNNN.txt: the request line and headers,
an empty line, then the body.
"""

import argparse
import hashlib
import re
import http.server
import os
import ssl
import sys
import threading
import time

counter_lock = threading.Lock()
counter = [0]


def read_file(path, default=b""):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return default


def response_dir(root, method, target):
    path = target.split("?", 1)[0]
    for key in (method + " " + target, method + " " + path, "* " + path):
        candidate = os.path.join(root, "responses", key.encode().hex())
        if os.path.isfile(os.path.join(candidate, "status")):
            return candidate
    return None


def xml_text(body, name):
    match = re.search(r"<%s>(.*?)</%s>" % (name, name), body, re.S)
    if not match:
        return ""
    text = match.group(1)
    for escaped, plain in (("&lt;", "<"), ("&gt;", ">"), ("&quot;", '"'), ("&amp;", "&")):
        text = text.replace(escaped, plain)
    return text


def md5(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def digest_answer(body, password, digest_user=""):
    """The SOAP answer of "GetDigestPassword": the RFC 2617 response for the challenge."""
    text = body.decode("utf-8", "replace")
    user, realm = digest_user or xml_text(text, "SIPIdentity"), xml_text(text, "realm")
    method, uri = xml_text(text, "httpMethod"), xml_text(text, "uri")
    qop, nonce = xml_text(text, "qop"), xml_text(text, "nonce")
    nc, cnonce = xml_text(text, "nc"), xml_text(text, "cnonce")
    ha1 = md5("%s:%s:%s" % (user, realm, password))
    ha2 = md5("%s:%s" % (method, uri))
    if qop:
        response = md5("%s:%s:%s:%s:%s:%s" % (ha1, nonce, nc, cnonce, qop, ha2))
    else:
        response = md5("%s:%s:%s" % (ha1, nonce, ha2))
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope">'
            "<soap:Body><GetDigestPasswordResponse><GetDigestPasswordResult><Root><StatusCode>0</StatusCode>"
            "<StatusMessage>OK</StatusMessage><Results><Response>%s</Response></Results></Root>"
            "</GetDigestPasswordResult></GetDigestPasswordResponse></soap:Body></soap:Envelope>" % response).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."

    def setup(self):
        # The TLS handshake runs here, on the connection's own thread, so a slow or refused
        # handshake never holds up the accepting thread.
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def read_body(self):
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        with counter_lock:
            counter[0] += 1
            number = counter[0]
        folder = os.path.join(self.root, "requests")
        final = os.path.join(folder, "%06d.txt" % number)
        head = self.requestline + "\r\n" + "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items()) + "\r\n"
        with open(final + ".tmp", "wb") as f:
            f.write(head.encode("latin-1", "replace") + body)
        os.rename(final + ".tmp", final)

    def handle_any(self):
        body = self.read_body()
        self.record(body)
        folder = response_dir(self.root, self.command, self.path)
        if folder is None:
            status, headers, payload, delay = 404, [], b"no scripted response\n", 0
        else:
            status = int(read_file(os.path.join(folder, "status"), b"200").strip() or b"200")
            headers = [line.split(":", 1) for line in
                       read_file(os.path.join(folder, "headers")).decode("utf-8").splitlines() if ":" in line]
            payload = read_file(os.path.join(folder, "body"))
            delay = int(read_file(os.path.join(folder, "delay_ms"), b"0").strip() or b"0")
            required = read_file(os.path.join(folder, "authorization")).decode("utf-8").strip()
            if required and (self.headers.get("Authorization") or "") != required:
                challenges = [h for h in headers if h[0].strip().lower() == "www-authenticate"]
                status, headers, payload = 401, challenges or [["WWW-Authenticate", 'Basic realm="test"']], b""
            elif b"GetDigestPassword" in body and os.path.isfile(os.path.join(folder, "digest_password")):
                password = read_file(os.path.join(folder, "digest_password")).decode("utf-8")
                digest_user = read_file(os.path.join(folder, "digest_user")).decode("utf-8").strip()
                payload = digest_answer(body, password, digest_user)
        chunk_size, chunk_delay = 0, 0
        if folder is not None:
            chunks = read_file(os.path.join(folder, "chunks")).split()
            if len(chunks) == 2:
                chunk_size, chunk_delay = int(chunks[0]), int(chunks[1])
        no_length = folder is not None and os.path.isfile(os.path.join(folder, "no_length"))
        if delay > 0:
            time.sleep(delay / 1000.0)
        if status == 0:
            self.close_connection = True
            return
        self.send_response(status)
        names = set()
        for name, value in headers:
            self.send_header(name.strip(), value.strip())
            names.add(name.strip().lower())
        if folder is not None and os.path.isfile(os.path.join(folder, "close_after")):
            self.close_connection = True
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        elif "content-length" not in names:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if chunk_size <= 0:
            self.wfile.write(payload)
            return
        for start in range(0, len(payload), chunk_size):
            if start > 0 and chunk_delay > 0:
                time.sleep(chunk_delay / 1000.0)
            self.wfile.write(payload[start:start + chunk_size])
            self.wfile.flush()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = handle_any

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))
        sys.stderr.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()

    Handler.root = args.dir
    os.makedirs(os.path.join(args.dir, "requests"), exist_ok=True)
    os.makedirs(os.path.join(args.dir, "responses"), exist_ok=True)
    http.server.ThreadingHTTPServer.request_queue_size = 64
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    sys.stderr.write("serving on 127.0.0.1:%d\n" % args.port)
    sys.stderr.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
