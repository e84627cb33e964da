#!/usr/bin/python3
"""Checks the fake repository server with the curl program as its client."""

import base64
import hashlib
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_server.py")


class FakeServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="fake-server-test-")
        cls.script = os.path.join(cls.dir, "script.json")
        cls.log = os.path.join(cls.dir, "log.jsonl")
        cls.sock = os.path.join(cls.dir, "server.sock")
        open(cls.script, "w").close()
        cls.proc = subprocess.Popen(
            ["/usr/bin/python3", SERVER, "--script", cls.script, "--log", cls.log, "--tls", "--expired", "--legacy-tls",
             "--unix", cls.sock, "--cert-dir", cls.dir],
            stdout=subprocess.PIPE, text=True)
        line = cls.proc.stdout.readline().split()
        assert line and line[0] == "READY", line
        cls.ready = dict(kv.split("=", 1) for kv in line[1:])

    @classmethod
    def tearDownClass(cls):
        cls.proc.terminate()
        cls.proc.wait()
        shutil.rmtree(cls.dir)

    def setUp(self):
        open(self.log, "w").close()

    def set_script(self, script):
        tmp = self.script + ".tmp"
        with open(tmp, "w") as f:
            json.dump(script, f)
        os.replace(tmp, self.script)

    def requests(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]

    def curl(self, url, *args, timeout=10):
        """Runs curl; returns its exit status, the status code and the body it received."""
        out = os.path.join(self.dir, "out")
        cmd = ["curl", "-sS", "-o", out, "-w", "%{http_code}", "--max-time", str(timeout)]
        done = subprocess.run(cmd + list(args) + [url], capture_output=True, text=True)
        body = b""
        if os.path.exists(out):
            with open(out, "rb") as f:
                body = f.read()
            os.unlink(out)
        return done.returncode, done.stdout, body

    def tcp(self, target):
        return "http://127.0.0.1:%s%s" % (self.ready["port"], target)

    def test_answers_over_each_transport(self):
        self.set_script({"rules": [{"method": "GET", "path": "/x", "responses": [
            {"status": 201, "headers": [["X-Zero-Sources", "true"]], "json": {"a": "b"}}]}]})
        transports = [
            ("tcp", self.tcp("/x?q=a+b"), []),
            ("tls", "https://localhost:%s/x?q=a+b" % self.ready["tls_port"],
             ["--cacert", self.ready["ca"]]),
            ("unix", "http://unix/x?q=a+b", ["--unix-socket", self.sock]),
        ]
        for name, url, extra in transports:
            with self.subTest(name):
                rc, status, body = self.curl(url, *extra)
                self.assertEqual((rc, status, json.loads(body)), (0, "201", {"a": "b"}))
                entry = self.requests()[-1]
                self.assertEqual((entry["transport"], entry["target"]), (name, "/x?q=a+b"))

    def test_serves_as_a_forward_proxy(self):
        self.set_script({"rules": [{"method": "GET", "path": "/x", "responses": [{"status": 201, "body": "via"}]}]})
        rc, status, body = self.curl("http://packages.example.com/x?q=1", "--proxy", self.tcp(""))
        self.assertEqual((rc, status, body), (0, "201", b"via"))
        self.assertEqual(self.requests()[-1]["target"], "http://packages.example.com/x?q=1")

    def test_tunnels_through_either_listener_to_any_name(self):
        self.set_script({"rules": [{"method": "GET", "path": "/x", "responses": [{"status": 200, "body": "hi"}]},
                                   {"method": "CONNECT", "target": "refused.example:443",
                                    "responses": [{"status": 403}]}]})
        ca = ["--cacert", self.ready["ca"], "--proxy-cacert", self.ready["ca"]]
        target = "https://localhost:%s/x" % self.ready["tls_port"]
        for proxy in (self.tcp(""), "https://127.0.0.1:%s" % self.ready["tls_port"]):
            with self.subTest(proxy=proxy):
                open(self.log, "w").close()
                self.assertEqual(self.curl(target, "-x", proxy, "--noproxy", "", *ca), (0, "200", b"hi"))
                self.assertEqual([(r["method"], r["target"]) for r in self.requests()],
                                 [("CONNECT", "localhost:%s" % self.ready["tls_port"]), ("GET", "/x")])
        rc, status, _ = self.curl("https://refused.example/x", "-x", self.tcp(""), *ca)
        self.assertNotEqual(rc, 0)
        rc, _, _ = self.curl("https://nothing.example:%s/x" % self.closed_port(), "-x", self.tcp(""), *ca)
        self.assertNotEqual(rc, 0)

    def test_listeners_with_faults(self):
        target = "https://localhost:%s/x"
        self.assertEqual(self.curl(target % self.ready["expired_port"], "--cacert", self.ready["ca"])[0], 60)
        # TLS 1.0 and 1.1 only: a client that asks for 1.2 at least is refused.
        self.assertEqual(self.curl(target % self.ready["legacy_port"], "--cacert", self.ready["ca"], "--tlsv1.2")[0],
                         35)

    @staticmethod
    def closed_port():
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            return s.getsockname()[1]

    def test_log_keeps_header_order_and_dechunks(self):
        self.set_script({"default": {"status": 204}})
        rc, status, _ = self.curl(self.tcp("/up"), "-H", "B-Second: 2", "-H", "A-First: 1",
                                  "-H", "Transfer-Encoding: chunked", "--data-binary", "x" * 5000)
        self.assertEqual((rc, status), (0, "204"))
        entry = self.requests()[-1]
        names = [n for n, _ in entry["headers"]]
        self.assertLess(names.index("B-Second"), names.index("A-First"))
        self.assertTrue(entry["chunked"])
        self.assertEqual(entry["body"], "x" * 5000)

    def test_large_bodies_are_read_whole_and_logged_as_digest_and_size(self):
        # Bodies up to the limit are logged as sent; above it by digest and size, however they arrive.
        self.set_script({"default": {"status": 204}})
        limit = 32 << 20
        data = os.urandom(100 << 20)
        big = os.path.join(self.dir, "big.bin")
        cases = [(limit, []), (limit + 1, []), (len(data), []), (len(data), ["-H", "Transfer-Encoding: chunked"])]
        for size, extra in cases:
            with self.subTest(size=size, extra=extra):
                with open(big, "wb") as f:
                    f.write(data[:size])
                # Far more than the second or so the read takes, far less than a copy per read costs.
                rc, status, _ = self.curl(self.tcp("/big"), "--data-binary", "@" + big, *extra, timeout=30)
                self.assertEqual((rc, status), (0, "204"))
                entry = self.requests()[-1]
                self.assertEqual(entry["chunked"], bool(extra))
                if size <= limit:
                    self.assertEqual(base64.b64decode(entry["body_b64"]), data[:size])
                    self.assertNotIn("body_sha256", entry)
                else:
                    self.assertEqual((entry.get("body_sha256"), entry.get("body_size")),
                                     (hashlib.sha256(data[:size]).hexdigest(), size))
                    self.assertFalse({"body", "body_b64"} & entry.keys())
        with self.subTest("multipart"):
            with open(big, "wb") as f:
                f.write(data[:limit + 1])
            self.curl(self.tcp("/p"), "-F", "overwrite=true", "-F", "content=@%s" % big)
            parts = self.requests()[-1]["multipart"]
            self.assertEqual(parts[0]["body"], "true")
            self.assertEqual((parts[1]["filename"], parts[1].get("body_sha256"), parts[1].get("body_size")),
                             ("big.bin", hashlib.sha256(data[:limit + 1]).hexdigest(), limit + 1))
        os.unlink(big)

    def test_answers_expect_100_continue_before_the_body(self):
        # A client that asks first holds its body back until the interim answer, or until its own
        # wait ends, which here is longer than the whole exchange may take.
        self.set_script({"default": {"status": 204}})
        body = "y" * (2 << 20)
        upload = os.path.join(self.dir, "upload.txt")
        with open(upload, "w") as f:
            f.write(body)
        for name, extra in [("sized", []), ("chunked", ["-H", "Transfer-Encoding: chunked"])]:
            with self.subTest(name):
                rc, status, _ = self.curl(self.tcp("/up"), "-H", "Expect: 100-continue", "--expect100-timeout", "30",
                                          "--data-binary", "@" + upload, *extra, timeout=10)
                self.assertEqual((rc, status), (0, "204"))
                entry = self.requests()[-1]
                self.assertIn(["Expect", "100-continue"], entry["headers"])
                self.assertEqual((entry["chunked"], entry["body"]), (bool(extra), body))
        os.unlink(upload)

    def test_multipart_parts(self):
        self.set_script({"default": {"status": 200}})
        upload = os.path.join(self.dir, "pkg.tar.gz")
        with open(upload, "wb") as f:
            f.write(b"\x1f\x8b\x00\xff")
        self.curl(self.tcp("/p"), "-F", "overwrite=true", "-F", "content=@%s" % upload)
        parts = self.requests()[-1]["multipart"]
        self.assertEqual([(p["name"], p["filename"]) for p in parts],
                         [("overwrite", None), ("content", "pkg.tar.gz")])
        self.assertEqual(parts[0]["body"], "true")
        self.assertEqual(parts[1]["body_b64"], "H4sA/w==")

    def test_sequence_then_last_repeats(self):
        self.set_script({"rules": [{"path": "/s", "responses": [{"status": 500}, {"status": 200}]}]})
        self.assertEqual([self.curl(self.tcp("/s"))[1] for _ in range(3)], ["500", "200", "200"])

    def test_faults(self):
        # curl's --max-time: long for the faults that end the exchange (a loaded machine may take a while
        # to connect), short against a delay far longer than it, so that the delay certainly outlasts it.
        cases = [
            ("close", {"action": "close"}, 30, 52),    # empty reply from server
            ("reset", {"status": 200, "body": "x" * 1000, "action": "reset"}, 30, 56),  # recv failure
            ("delay", {"status": 200, "delay_ms": 60000}, 1, 28),  # operation timed out
        ]
        for name, answer, max_time, curl_rc in cases:
            with self.subTest(name):
                self.set_script({"default": answer})
                rc, _, _ = self.curl(self.tcp("/" + name), timeout=max_time)
                self.assertEqual(rc, curl_rc)
                self.assertEqual(self.requests()[-1]["target"], "/" + name)

    def test_hold_until_client_goes_away(self):
        self.set_script({"default": {"action": "hold"}})
        rc, _, _ = self.curl(self.tcp("/held"), timeout=1)
        self.assertEqual(rc, 28)
        # Held for good otherwise: the bound tells a server that saw the client go from one that never
        # will, with a loaded machine's margin.
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            events = [r.get("event") for r in self.requests()]
            if "gone" in events:
                break
            time.sleep(0.05)
        self.assertEqual(events, [None, "gone"])

    def test_body_held_until_a_file_appears(self):
        gate = os.path.join(self.dir, "gate")
        self.set_script({"rules": [{"method": "POST", "path": "/held", "hold_body_until": gate}],
                         "default": {"status": 204}})
        curl = subprocess.Popen(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "20",
                                 "--data-binary", "body", self.tcp("/held")], stdout=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 10
        while not self.requests() and time.monotonic() < deadline:
            time.sleep(0.02)
        # Only the head has come; the body waits for the file.
        time.sleep(0.2)
        self.assertEqual([(r.get("event"), r["target"]) for r in self.requests()], [("head", "/held")])
        open(gate, "w").close()
        self.assertEqual(curl.communicate(timeout=20)[0], "200")
        self.assertEqual([(r.get("event"), r.get("body")) for r in self.requests()], [("head", None), (None, "body")])
        os.unlink(gate)
        # Other requests are read at once.
        self.assertEqual(self.curl(self.tcp("/other"), "--data-binary", "x")[1], "204")

    def test_keep_alive_reuses_connection(self):
        self.set_script({"default": {"status": 200, "body": "ok"}})
        subprocess.run(["curl", "-sS", "-o", "/dev/null", self.tcp("/1"), "-o", "/dev/null",
                        self.tcp("/2")], check=True)
        conns = [r["conn"] for r in self.requests()]
        self.assertEqual(len(conns), 2)
        self.assertEqual(conns[0], conns[1])

    def test_unmatched_request_gets_404(self):
        self.set_script({"rules": [{"method": "POST", "path": "/only-post"}]})
        self.assertEqual(self.curl(self.tcp("/only-post"))[1], "404")



class OlderTlsServerTest(unittest.TestCase):
    """--tls12-ciphers: an older server, which a client of a newer protocol or another suite cannot reach."""

    def test_speaks_tls12_with_the_given_suite_alone(self):
        folder = tempfile.mkdtemp(prefix="fake-server-test-")
        self.addCleanup(shutil.rmtree, folder)
        script = os.path.join(folder, "script.json")
        with open(script, "w") as f:
            json.dump({"default": {"status": 200, "body": "ok"}}, f)
        proc = subprocess.Popen(
            ["/usr/bin/python3", SERVER, "--script", script, "--log", os.path.join(folder, "log.jsonl"), "--tls",
             "--cert-dir", folder, "--tls-key=rsa", "--tls12-ciphers=ECDHE-RSA-AES128-SHA"],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(proc.wait)
        self.addCleanup(proc.terminate)
        self.addCleanup(proc.stdout.close)
        ready = dict(kv.split("=", 1) for kv in proc.stdout.readline().split()[1:])

        def handshake(configure):
            context = ssl.create_default_context(cafile=ready["ca"])
            configure(context)
            with socket.create_connection(("127.0.0.1", int(ready["tls_port"]))) as raw:
                with context.wrap_socket(raw, server_hostname="localhost") as tls:
                    return tls.version(), tls.cipher()[0]

        self.assertEqual(handshake(lambda c: None), ("TLSv1.2", "ECDHE-RSA-AES128-SHA"))
        with self.assertRaises(ssl.SSLError):
            handshake(lambda c: setattr(c, "minimum_version", ssl.TLSVersion.TLSv1_3))
        with self.assertRaises(ssl.SSLError):
            handshake(lambda c: c.set_ciphers("ECDHE-RSA-AES128-GCM-SHA256"))


if __name__ == "__main__":
    unittest.main()
