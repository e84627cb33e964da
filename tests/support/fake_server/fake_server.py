#!/usr/bin/python3
"""A stand-in for the repository server in tests of quvo.

It listens on a free TCP port on 127.0.0.1, optionally also with TLS on a second port (a CA and a
server certificate are made at start-up with the openssl program; --tls12-ciphers makes it an older
server, of TLS 1.2 and the given cipher suites alone) and on a unix socket, and answers
from a script file that it reads anew for every request, so a test may change the answers between
requests. Every request is appended to a JSON-lines log before it is answered. It also stands in for a
forward proxy of plain HTTP: an absolute-form target (GET http://host/path) is answered by the rules
of its path and query, and logged as it came. And on every listener it is a tunnelling proxy: CONNECT
host:port (logged like a request) is answered by a rule of method CONNECT and that target when one
matches, else with "200 Connection established" and a tunnel to port on 127.0.0.1, whatever the
host's name, so a client can name a server that no resolver knows ("502 Bad Gateway" when nothing
listens there). Its TLS listener is so an https:// proxy.

Two more TLS listeners serve the same script, each with a fault of its own: with --expired one whose
certificate (from the same CA) expired long ago, with --legacy-tls one that speaks only TLS 1.0 and 1.1.

When everything listens, one line is printed on standard output:
    READY port=N tls_port=M expired_port=E legacy_port=L socket=PATH ca=PATH
(tls_port, expired_port, legacy_port, socket and ca only when asked for). The server runs until it is terminated. A request
with "Expect: 100-continue" is answered "100 Continue" before its body is read, as a server would.

Script file (JSON):
    {"rules": [{"method": "GET", "target": "/__api__/status",       # exact raw target, or
                "path": "/__api__/status",                          # path without the query, or
                "prefix": "/__api__/",                              # a prefix of the raw target
                "responses": [ANSWER, ...]}],                       # used in turn, the last repeats
     "default": ANSWER}                                             # when no rule matches (else 404)
A rule may hold "hold_body_until": PATH: the body of a request it matches is read only once the file PATH
exists (at most a minute later), and meanwhile its head is logged as {"event": "head", "conn", "method",
"target"}; a client that sends the body as it produces it is so held in the middle of it.
A rule may hold "objects": {"if_none_match": true} in place of "responses": requests it matches are
then answered by a small S3 bucket in memory, kept for the server's life (path-style, one object per
path): PUT stores the body, or with x-amz-copy-source copies; GET and HEAD read; DELETE removes. With
if_none_match true a PUT carrying "If-None-Match: *" onto an existing object gets 412, as S3 answers;
false ignores the header, as some peers do.
ANSWER:
    {"status": 200, "headers": [["Name", "value"], ...], "body": "text" | "json": value,
     "delay_ms": 0,                   # wait before answering
     "action": "close"                # close the connection without an answer
             | "reset"                # send the head and half the body, then reset the connection
             | "truncate"             # send the head and half the body, then close the connection
             | "hold",                # answer nothing until the client goes away
     "chunked": false}                # send the body with chunked transfer coding

Log line (one JSON object per request):
    {"seq", "conn", "transport", "method", "target", "version", "headers": [[name, value], ...],
     "body" (text, or "body_b64" when it is not UTF-8; above 32 MiB "body_sha256" and "body_size" in
     their place), "chunked", "multipart": [{"headers", "name", "filename", "body"}] (only for
     multipart bodies; each part's body logged as the whole body is), "peer_gone" (for held
     requests, logged again with "event": "gone" when the client went away)}
"""

import argparse
import base64
import email.utils
import hashlib
import json
import os
import select
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import warnings


class Log:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._file = open(path, "a", encoding="utf-8")
        self._seq = 0

    def write(self, entry):
        with self._lock:
            self._seq += 1
            entry = dict(entry, seq=self._seq)
            self._file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self._file.flush()


class Script:
    """The script file, re-read on every request; turn counters restart when its text changes."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()
        self._text = None
        self._turns = {}

    def _load(self):
        """The script as it is now (the caller holds the lock), or the text of why it cannot be read."""
        try:
            with open(self._path, encoding="utf-8") as f:
                text = f.read()
        except OSError:
            text = "{}"
        if text != self._text:
            self._text = text
            self._turns = {}
        try:
            return (json.loads(text) if text.strip() else {}), None
        except ValueError as e:
            return None, "fake server: bad script: %s" % e

    @staticmethod
    def _matches(rule, method, target):
        path = target.split("?", 1)[0]
        return (rule.get("method", method) == method and rule.get("target", target) == target and
                rule.get("path", path) == path and target.startswith(rule.get("prefix", "")))

    def hold_body_until(self, method, target):
        """The file whose appearance the body of such a request waits for, or None (the first matching
        rule's "hold_body_until"); no turn is taken."""
        with self._lock:
            script, _ = self._load()
            for rule in (script or {}).get("rules", []):
                if self._matches(rule, method, target):
                    return rule.get("hold_body_until")
            return None

    def answer(self, method, target, ruled_only=False):
        """The answer to a request; with ruled_only, nothing when no rule matches it."""
        with self._lock:
            script, bad = self._load()
            if bad:
                return {"status": 599, "body": bad}
            for i, rule in enumerate(script.get("rules", [])):
                if not self._matches(rule, method, target):
                    continue
                if "objects" in rule:
                    return {"objects": rule["objects"]}
                answers = rule.get("responses") or [{"status": 200}]
                turn = self._turns.get(i, 0)
                self._turns[i] = turn + 1
                return answers[min(turn, len(answers) - 1)]
            if ruled_only:
                return None
            return script.get("default", {"status": 404, "body": "fake server: no rule"})


REASONS = {200: "OK", 204: "No Content", 302: "Found", 400: "Bad Request", 401: "Unauthorized",
           403: "Forbidden", 404: "Not Found", 407: "Proxy Authentication Required", 422: "Unprocessable Entity",
           500: "Internal Server Error", 502: "Bad Gateway", 503: "Service Unavailable"}


class Connection:
    def __init__(self, sock, transport, conn_id, server):
        self.sock = sock
        self.transport = transport
        self.conn_id = conn_id
        self.server = server
        # Received bytes not yet taken. A bytearray grows in place and drops a taken front without
        # copying the rest, so a body of any size costs one pass, not a copy per read.
        self.buf = bytearray()

    def _fill(self):
        data = self.sock.recv(1 << 20)
        if not data:
            raise EOFError
        self.buf += data

    def _take(self, n):
        data = bytes(self.buf[:n])
        del self.buf[:n]
        return data

    def read_until(self, marker):
        start = 0
        while (end := self.buf.find(marker, start)) < 0:
            start = max(0, len(self.buf) - len(marker) + 1)
            self._fill()
        head = self._take(end)
        del self.buf[: len(marker)]
        return head

    def read_exact(self, n):
        while len(self.buf) < n:
            self._fill()
        return self._take(n)

    def read_request(self):
        head = self.read_until(b"\r\n\r\n").decode("latin-1")
        lines = head.split("\r\n")
        method, target, version = (lines[0].split(" ", 2) + ["", ""])[:3]
        headers = []
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers.append([name, value.strip()])
        fields = {n.lower(): v for n, v in headers}
        # A client that asks first (libcurl does for large bodies) holds the body back until it hears
        # this, or until its own wait runs out.
        if fields.get("expect", "").lower() == "100-continue" and version == "HTTP/1.1":
            self.sock.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
        gate = self.server.script.hold_body_until(method, origin_form(target))
        if gate:
            self.server.log.write({"event": "head", "conn": self.conn_id, "method": method, "target": target})
            deadline = time.monotonic() + 60
            while not os.path.exists(gate) and time.monotonic() < deadline:
                time.sleep(0.01)
        chunked = "chunked" in fields.get("transfer-encoding", "").lower()
        if chunked:
            chunks = []
            while True:
                size = int(self.read_until(b"\r\n").split(b";")[0], 16)
                if size == 0:
                    self.read_until(b"\r\n")  # no trailers are expected
                    break
                chunks.append(self.read_exact(size))
                self.read_exact(2)
            body = b"".join(chunks)
        else:
            body = self.read_exact(int(fields.get("content-length", "0") or 0))
        return method, target, version, headers, fields, body, chunked

    def serve(self):
        try:
            while True:
                try:
                    method, target, version, headers, fields, body, chunked = self.read_request()
                except (EOFError, ConnectionError, ssl.SSLError, OSError, ValueError):
                    return
                entry = {"conn": self.conn_id, "transport": self.transport, "method": method,
                         "target": target, "version": version, "headers": headers, "chunked": chunked}
                entry.update(describe_body(body, fields.get("content-type", "")))
                self.server.log.write(entry)
                if method == "CONNECT":
                    ruled = self.server.script.answer(method, target, ruled_only=True)
                    if ruled is None:
                        self.tunnel(target)
                        return
                    if not self.respond(ruled, entry):
                        return
                    continue
                answer = self.server.script.answer(method, origin_form(target))
                if "objects" in answer:
                    answer = self.server.objects.answer(method, origin_form(target), fields, body,
                                                        answer["objects"])
                if not self.respond(answer, entry):
                    return
                if fields.get("connection", "").lower() == "close":
                    return
        finally:
            try:
                self.sock.close()
            except OSError:
                pass

    def respond(self, answer, entry):
        delay = answer.get("delay_ms", 0) / 1000.0
        action = answer.get("action")
        if delay and self.wait_for_peer(delay):
            return False
        if action == "close":
            return False
        if action == "hold":
            self.wait_for_peer(None)
            self.server.log.write(dict(entry, event="gone"))
            return False
        status = answer.get("status", 200)
        if "json" in answer:
            body = json.dumps(answer["json"]).encode()
        elif "body_bytes" in answer:
            body = answer["body_bytes"]
        else:
            body = answer.get("body", "").encode()
        head = "HTTP/1.1 %d %s\r\n" % (status, REASONS.get(status, "Status"))
        headers = answer.get("headers", [])
        for name, value in headers.items() if isinstance(headers, dict) else headers:
            head += "%s: %s\r\n" % (name, value)
        if answer.get("head_only"):  # the answer to a HEAD: its headers give the length, no body follows
            self.sock.sendall((head + "\r\n").encode())
            return True
        if answer.get("chunked"):
            head += "Transfer-Encoding: chunked\r\n\r\n"
            payload = (b"%x\r\n%s\r\n" % (len(body), body) if body else b"") + b"0\r\n\r\n"
        else:
            head += "Content-Length: %d\r\n\r\n" % len(body)
            payload = body
        if action in ("reset", "truncate"):
            self.sock.sendall(head.encode() + payload[: len(payload) // 2])
            if action == "reset":
                time.sleep(0.05)
                self.reset()
            return False
        self.sock.sendall(head.encode() + payload)
        return True

    def tunnel(self, target):
        """Carries bytes both ways between the client and port on 127.0.0.1 until either side closes."""
        try:
            upstream = socket.create_connection(("127.0.0.1", int(target.rsplit(":", 1)[1])))
        except (OSError, ValueError, IndexError):
            self.sock.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        with upstream:
            self.sock.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            if self.buf:
                upstream.sendall(bytes(self.buf))
                del self.buf[:]
            ends = {self.sock: upstream, upstream: self.sock}
            while True:
                # Bytes a TLS layer has already decrypted do not show in select.
                pending = isinstance(self.sock, ssl.SSLSocket) and self.sock.pending()
                ready = [self.sock] if pending else select.select(list(ends), [], [])[0]
                for side in ready:
                    try:
                        data = side.recv(1 << 16)
                        if data:
                            ends[side].sendall(data)
                    except (OSError, ssl.SSLError):
                        data = b""
                    if not data:
                        return

    def wait_for_peer(self, timeout):
        """Waits until the client closes the connection (True) or the time is up (False)."""
        raw = self.sock
        end = None if timeout is None else time.monotonic() + timeout
        while True:
            left = None if end is None else end - time.monotonic()
            if left is not None and left <= 0:
                return False
            ready, _, _ = select.select([raw], [], [], left)
            if ready:
                try:
                    data = raw.recv(65536)
                except (OSError, ssl.SSLError):
                    return True
                if not data:
                    return True
                self.buf += data

    def reset(self):
        raw = self.sock
        if isinstance(raw, ssl.SSLSocket):
            raw = socket.socket(fileno=raw.detach())
        raw.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        raw.close()


class Objects:
    """The bucket in memory behind "objects" rules: path -> (body, user metadata, modification time)."""

    def __init__(self):
        self._lock = threading.Lock()
        self._items = {}

    @staticmethod
    def error(status, code):
        return {"status": status, "headers": [["Content-Type", "application/xml"]],
                "body": "<Error><Code>%s</Code><Message>%s</Message></Error>" % (code, code)}

    def answer(self, method, target, fields, body, options):
        path, _, query = target.partition("?")
        path = urllib.parse.unquote(path)
        if query:
            return self.error(501, "NotImplemented")
        with self._lock:
            if method == "PUT":
                if options.get("if_none_match") and fields.get("if-none-match") == "*" and path in self._items:
                    return self.error(412, "PreconditionFailed")
                source = fields.get("x-amz-copy-source")
                if source is not None:
                    found = self._items.get("/" + urllib.parse.unquote(source).lstrip("/"))
                    if found is None:
                        return self.error(404, "NoSuchKey")
                    body = found[0]
                meta = {n: v for n, v in fields.items() if n.startswith("x-amz-meta-")}
                if source is not None and fields.get("x-amz-metadata-directive", "COPY").upper() == "COPY":
                    meta = found[1]
                self._items[path] = (body, meta, time.time())
                etag = '"%s"' % hashlib.md5(body).hexdigest()
                if source is not None:
                    return {"status": 200, "body": "<CopyObjectResult><ETag>%s</ETag></CopyObjectResult>" % etag}
                return {"status": 200, "headers": [["ETag", etag]]}
            if method == "DELETE":
                self._items.pop(path, None)
                return {"status": 204}
            found = self._items.get(path)
        if method not in ("GET", "HEAD"):
            return self.error(405, "MethodNotAllowed")
        if found is None:
            return {"status": 404, "headers": [["Content-Length", "0"]], "head_only": True} if method == "HEAD" else self.error(404, "NoSuchKey")
        data, meta, when = found
        headers = [["ETag", '"%s"' % hashlib.md5(data).hexdigest()],
                   ["Last-Modified", email.utils.formatdate(when, usegmt=True)]] + [[n, v] for n, v in meta.items()]
        if method == "HEAD":
            return {"status": 200, "headers": headers + [["Content-Length", str(len(data))]], "head_only": True}
        return {"status": 200, "headers": headers, "body_bytes": data}


def origin_form(target):
    """The path and query of a target; a client that takes the server for its forward proxy sends the
    absolute form (http://host/path), which the rules match by its path all the same."""
    if target.startswith(("http://", "https://")):
        rest = target.split("://", 1)[1]
        slash = rest.find("/")
        return rest[slash:] if slash >= 0 else "/"
    return target


# Above this size a body (or a multipart part) is logged by its digest and size: a test that sends a
# large body checks what arrived without the log holding it. Below it, bodies (the tens of megabytes of
# a bulk upload, the 5 MiB parts of a multipart S3 upload) are logged whole for the tests to compare.
LOGGED_BODY_LIMIT = 32 << 20


def describe_content(data):
    if len(data) > LOGGED_BODY_LIMIT:
        return {"body_sha256": hashlib.sha256(data).hexdigest(), "body_size": len(data)}
    try:
        return {"body": data.decode("utf-8")}
    except UnicodeDecodeError:
        return {"body_b64": base64.b64encode(data).decode()}


def describe_body(body, content_type):
    out = describe_content(body)
    if content_type.lower().startswith("multipart/"):
        out["multipart"] = split_multipart(body, content_type)
    return out


def split_multipart(body, content_type):
    boundary = None
    for param in content_type.split(";")[1:]:
        key, _, value = param.strip().partition("=")
        if key.lower() == "boundary":
            boundary = value.strip('"')
    if not boundary:
        return []
    parts = []
    delimiter = b"--" + boundary.encode()
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, _, content = chunk.partition(b"\r\n\r\n")
        if content.endswith(b"\r\n"):
            content = content[:-2]
        headers = []
        name = filename = None
        for line in head.decode("utf-8", "replace").split("\r\n"):
            key, _, value = line.partition(":")
            headers.append([key, value.strip()])
            if key.lower() == "content-disposition":
                for param in value.split(";")[1:]:
                    k, _, v = param.strip().partition("=")
                    if k == "name":
                        name = v.strip('"')
                    elif k == "filename":
                        filename = v.strip('"')
        parts.append(dict({"headers": headers, "name": name, "filename": filename}, **describe_content(content)))
    return parts


def openssl(args):
    subprocess.run(["openssl"] + args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_expired_certificate(folder, ca_cert, ca_key, csr, ext):
    """A certificate of the server's key, from its CA, that was valid for one day in 2020."""
    cert = os.path.join(folder, "expired.pem")
    config = os.path.join(folder, "expired-ca.cnf")
    for name, text in (("expired-index.txt", ""), ("expired-serial", "01\n")):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    with open(config, "w") as f:
        f.write("[ca]\ndefault_ca = here\n[here]\ndatabase = %s\nserial = %s\nnew_certs_dir = %s\n"
                "default_md = sha256\npolicy = any\nunique_subject = no\n[any]\ncommonName = supplied\n"
                % (os.path.join(folder, "expired-index.txt"), os.path.join(folder, "expired-serial"), folder))
    openssl(["ca", "-batch", "-notext", "-config", config, "-cert", ca_cert, "-keyfile", ca_key, "-in", csr,
             "-out", cert, "-extfile", ext, "-startdate", "20200101000000Z", "-enddate", "20200102000000Z"])
    return cert


def make_certificates(folder, names, key_type="ec"):
    """A CA and a server certificate for 127.0.0.1, ::1, localhost and the given names; the server's key is
    of key_type ("ec" or "rsa", which the cipher suites of RSA authentication need)."""
    ca_key, ca_cert = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    sans = ["IP:127.0.0.1", "IP:::1", "DNS:localhost"] + ["DNS:" + n for n in names]
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\n" % ",".join(sans))
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = openssl
    run(["req", "-x509"] + ec + ["-keyout", ca_key, "-out", ca_cert, "-days", "2",
                                 "-subj", "/CN=fake server test CA"])
    server_key = ec if key_type == "ec" else ["-newkey", "rsa:2048", "-nodes"]
    run(["req"] + server_key + ["-keyout", key, "-out", csr, "-subj", "/CN=localhost"])
    run(["x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial",
         "-out", cert, "-days", "2", "-extfile", ext])
    return ca_cert, cert, key, csr, ext


class Server:
    def __init__(self, args):
        self.log = Log(args.log)
        self.script = Script(args.script)
        self.objects = Objects()
        self._ids = 0
        self._lock = threading.Lock()
        self.listeners = []
        self.ready = {}

        tcp = socket.create_server(("127.0.0.1", args.port))
        self.listeners.append((tcp, "tcp", None))
        self.ready["port"] = tcp.getsockname()[1]
        if args.tls:
            folder = args.cert_dir or tempfile.mkdtemp(prefix="fake-server-tls-")
            ca, cert, key, csr, ext = make_certificates(folder, args.san, args.tls_key)
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(cert, key)
            if args.tls12_ciphers:
                context.minimum_version = context.maximum_version = ssl.TLSVersion.TLSv1_2
                context.set_ciphers(args.tls12_ciphers)
            self.listen_tls("tls_port", "tls", context)
            if args.expired:
                expired = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                expired.load_cert_chain(make_expired_certificate(folder, ca, os.path.join(folder, "ca.key"), csr,
                                                                 ext), key)
                self.listen_tls("expired_port", "expired", expired)
            if args.legacy_tls:
                legacy = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                legacy.set_ciphers("DEFAULT:@SECLEVEL=0")
                with warnings.catch_warnings():  # the versions are deprecated, which is the point
                    warnings.simplefilter("ignore", DeprecationWarning)
                    legacy.minimum_version = ssl.TLSVersion.TLSv1
                    legacy.maximum_version = ssl.TLSVersion.TLSv1_1
                legacy.load_cert_chain(cert, key)
                self.listen_tls("legacy_port", "legacy", legacy)
            self.ready["ca"] = ca
        if args.unix:
            if os.path.exists(args.unix):
                os.unlink(args.unix)
            unix = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            unix.bind(args.unix)
            unix.listen(16)
            self.listeners.append((unix, "unix", None))
            self.ready["socket"] = args.unix

    def listen_tls(self, name, transport, context):
        listener = socket.create_server(("127.0.0.1", 0))
        self.listeners.append((listener, transport, context))
        self.ready[name] = listener.getsockname()[1]

    def next_id(self):
        with self._lock:
            self._ids += 1
            return self._ids

    def accept_loop(self, listener, transport, context):
        while True:
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(sock, transport, context), daemon=True).start()

    def handle(self, sock, transport, context):
        if context is not None:
            try:
                sock.settimeout(10)
                sock = context.wrap_socket(sock, server_side=True)
                sock.settimeout(None)
            except (ssl.SSLError, OSError) as e:
                self.log.write({"event": "tls_error", "transport": transport, "error": str(e)})
                sock.close()
                return
        Connection(sock, transport, self.next_id(), self).serve()

    def run(self):
        for listener, transport, context in self.listeners:
            threading.Thread(target=self.accept_loop, args=(listener, transport, context),
                             daemon=True).start()
        print("READY " + " ".join("%s=%s" % kv for kv in self.ready.items()), flush=True)
        threading.Event().wait()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    p.add_argument("--script", required=True, help="script file (JSON), read for every request")
    p.add_argument("--log", required=True, help="request log (JSON lines), appended")
    p.add_argument("--port", type=int, default=0, help="TCP port (default: a free one)")
    p.add_argument("--tls", action="store_true", help="also listen with TLS on a free port")
    p.add_argument("--cert-dir", help="folder for the generated certificates")
    p.add_argument("--san", action="append", default=[], help="extra DNS name of the certificate")
    p.add_argument("--expired", action="store_true", help="with --tls: also a TLS listener whose certificate expired")
    p.add_argument("--legacy-tls", action="store_true", help="with --tls: also a TLS listener of TLS 1.0 and 1.1 only")
    p.add_argument("--tls-key", choices=("ec", "rsa"), default="ec", help="the kind of the server's key")
    p.add_argument("--tls12-ciphers", help="speak TLS 1.2 alone, with these cipher suites (OpenSSL's names)")
    p.add_argument("--unix", help="also listen on this unix socket path")
    p.add_argument("--exit-with-stdin", action="store_true",
                   help="exit when standard input closes (the test that started it ended)")
    args = p.parse_args()
    if args.exit_with_stdin:
        threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    Server(args).run()


if __name__ == "__main__":
    main()
