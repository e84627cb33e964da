"""End-to-end tests of what quvo puts on the wire whatever the user gives it (path arguments, header values,
upload file names), of the addresses its transport errors name, and of requests through a proxy.
Run: transport_test.py PATH_TO_QUVO."""
import base64
import io
import os
import subprocess
import tarfile
import time
import zipfile

import quvo_harness

SOURCES = {"sources": [{"id": 1, "name": "loc", "type": 0}]}
REFUSED = "dial tcp 127.0.0.1:1: connect: connection refused"
VERIFIED = {"message": "Token <admin> is valid."}


class DotSegments(quvo_harness.QuvoCase):
    """An argument that is "." or ".." stays one segment of the path: sent as the client built it, it cannot
    climb to another endpoint, also not on a server that normalises paths."""

    # One row per operation family: the arguments (with {a} for the dotted argument) and the request they
    # lead to (with {e} for the escaped argument).
    CASES = [
        (["delete", "source", "--name={a}"], "DELETE /__api__/sources/{e}"),
        (["unsubscribe", "--source=loc", "--repo={a}"], "DELETE /__api__/repos/{e}/sources/loc"),
        (["remove", "--source=loc", "--name={a}@all"], "DELETE /__api__/sources/loc/packages/{e}"),
        (["archive", "--source=loc", "--name={a}"], "POST /__api__/sources/loc/packages/{e}/archive"),
        (["delete", "blocklist-rule", "--id={a}"], "DELETE /__api__/blocklist/rules/{e}"),
        (["delete", "metadata", "--id={a}"], "DELETE /__api__/metadata/records/{e}"),
        (["revoke", "token", "--token={a}"], "DELETE /__api__/tokens/{e}"),
        (["url", "explain", "--url={a}"], "GET /__api__/url/{e}"),
    ]

    def test_every_family_with_both_dot_segments(self):
        for dots, escaped in ((".", "%2E"), ("..", "%2E%2E")):
            # The lookups before a change find the dotted source and repository; the change itself is refused.
            sources = {"sources": SOURCES["sources"] + [{"id": 2, "name": dots, "type": 0}]}
            repos = [{"id": 1, "name": dots, "type": "R", "hidden": False, "auth": False}]
            self.serve(quvo_harness.rule("GET", "/__api__/sources", json_body=sources),
                       quvo_harness.rule("GET", "/__api__/repos", json_body=repos),
                       default=quvo_harness.api_error(404, "not here"))
            for args, want in self.CASES:
                args = [a.format(a=dots) for a in args]
                with self.subTest(args=args):
                    open(self.log, "w").close()
                    r = self.quvo(args)
                    self.assertEqual((r.err, r.rc), ("Error: not here\n", 1))
                    self.assertEqual(self.targets()[-1], want.format(e=escaped))


class HeaderValues(quvo_harness.QuvoCase):
    """A credential holding a control byte is refused before anything is sent: it would split the header."""

    def test_control_bytes_refused_tab_kept(self):
        refused = 'Error: Get "%s/__api__/verify-auth": net/http: invalid header field value for "%s"\n'
        cases = [
            ({"VANTOR_TOKEN": "abc\r\nX-Injected: yes"}, "Authorization"),
            ({"VANTOR_TOKEN": "abc\nX"}, "Authorization"),
            ({"VANTOR_TOKEN": "abc\x7f"}, "Authorization"),
            ({"VANTOR_PROXY_TOKEN": "p\rX-Injected: yes"}, "Authorization"),
            ({"VANTOR_PROXY_TOKEN": "p", "VANTOR_TOKEN": "t\x01"}, "X-JQD-Authorization"),
        ]
        self.serve(quvo_harness.rule("GET", "/__api__/verify-auth", json_body=VERIFIED))
        for env, header in cases:
            with self.subTest(env=env):
                open(self.log, "w").close()
                self.check(["verify"], err=refused % (self.address, header), rc=1, env=env)
                self.assertEqual(self.requests(), [])
        # A tab is part of a header value.
        self.check(["verify"], out="Token <admin> is valid.\n", env={"VANTOR_TOKEN": "a\tb"})
        self.assertIn(["Authorization", "Bearer a\tb"], self.requests()[-1]["headers"])


class UploadFileNames(quvo_harness.QuvoCase):
    def test_line_breaks_cannot_split_a_part_header(self):
        # Names as a --file-in list gives them: quoted CSV fields, which may hold line feeds.
        names = {"p\nX-Injected: yes.tar.gz": "p%0AX-Injected: yes.tar.gz",
                 'q\n"x\\.tar.gz': 'q%0A\\"x\\\\.tar.gz'}
        for name in names:
            with tarfile.open(os.path.join(self.work, name), "w:gz") as t:
                info = tarfile.TarInfo("x/DESCRIPTION")
                info.size = len(b"Package: x\n")
                t.addfile(info, io.BytesIO(b"Package: x\n"))
        with open(os.path.join(self.work, "list.csv"), "w", newline="") as f:
            f.write("".join('"%s"\n' % n.replace('"', '""') for n in names))
        self.serve(quvo_harness.rule("GET", "/__api__/sources", json_body=SOURCES),
                   quvo_harness.rule("POST", "/__api__/sources/loc/packages", status=204))
        self.check(["add", "--source=loc", "--file-in=list.csv"], out="Added 2 packages.\n")
        upload = self.requests()[-1]
        for part, written in zip(upload["multipart"], names.values()):
            self.assertEqual([h[0] for h in part["headers"]], ["Content-Disposition", "Content-Type"])
            self.assertIn('filename="%s"' % written, part["headers"][0][1])


class KeptConnectionDropped(quvo_harness.QuvoCase):
    """A server (or a box in front of it) that reads a request on a kept connection and closes it without a
    word may have acted on it: a change is never sent again, as a second archive or remove would take a second
    version, and the command fails as it would on a connection of its own. A lookup changes nothing and goes
    out once more on a new connection."""

    SOURCES = {"sources": [{"id": 1, "name": "loc", "type": 0}, {"id": 2, "name": "lpy", "type": 8}]}
    CLOSED = {"action": "close"}

    def files(self):
        with tarfile.open(os.path.join(self.work, "p.tar.gz"), "w:gz") as t:
            info = tarfile.TarInfo("p/DESCRIPTION")
            info.size = len(b"Package: p\n")
            t.addfile(info, io.BytesIO(b"Package: p\n"))
        os.mkdir(os.path.join(self.work, "dist"))
        wheels = []
        for name in ("alpha", "beta"):
            wheels.append("%s-1.0-py3-none-any.whl" % name)
            with zipfile.ZipFile(os.path.join(self.work, "dist", wheels[-1]), "w") as z:
                z.writestr("%s-1.0.dist-info/METADATA" % name, "Metadata-Version: 2.1\nName: %s\nVersion: 1.0\n" % name)
        return wheels

    def test_a_change_goes_out_once_a_lookup_twice(self):
        wheels = self.files()
        listed = "GET /__api__/sources"
        # (arguments, the request the server drops with the answers before it, what quvo prints before the error)
        changes = [
            (["archive", "--source=loc", "--name=p"], "POST /__api__/sources/loc/packages/p/archive", [], ""),
            (["remove", "--source=loc", "--name=p@all"], "DELETE /__api__/sources/loc/packages/p", [], ""),
            (["add", "--source=loc", "--path=p.tar.gz"], "POST /__api__/sources/loc/packages", [], ""),
            # One run of many changes: the first is answered, the second dropped and not sent again.
            (["add", "--source=lpy", "--path=dist"], "POST /__api__/sources/lpy/packages", [{"status": 200}],
             "Added package '%s'\nSuccessfully added 1 package.\n" % wheels[0]),
        ]
        for args, dropped, before, out in changes:
            with self.subTest(args=args):
                method, path = dropped.split(" ")
                answered = {"status": 200 if before else 204}
                self.serve(quvo_harness.rule("GET", "/__api__/sources", json_body=self.SOURCES),
                           quvo_harness.rule(method, path, responses=before + [self.CLOSED, answered]))
                open(self.log, "w").close()
                self.check_error(args, '%s "%s%s": EOF' % (method.capitalize(), self.address, path), out=out)
                self.assertEqual(self.targets(), [listed] + [dropped] * (len(before) + 1))
                conns = [r["conn"] for r in self.requests()]
                self.assertEqual(conns, [conns[0]] * len(conns), "every request went on the kept connection")

        self.serve(quvo_harness.rule("GET", "/__api__/metadata/records", json_body=[]),
                   quvo_harness.rule("GET", "/__api__/sources", responses=[self.CLOSED, {"json": self.SOURCES}]))
        open(self.log, "w").close()
        self.check(["list", "metadata", "-o", "json"], out="[]\n")
        self.assertEqual(self.targets(), ["GET /__api__/metadata/records"] + [listed] * 2)
        conns = [r["conn"] for r in self.requests()]
        self.assertEqual(conns[1], conns[0])
        self.assertNotEqual(conns[2], conns[1])


class AddressesInErrors(quvo_harness.QuvoCase):
    def test_password_and_token_hidden(self):
        self.check_error(["verify"], 'Get "http://user:***@127.0.0.1:1/__api__/verify-auth": ' + REFUSED,
                         env={"VANTOR_ADDRESS": "http://user:pa55word@127.0.0.1:1"})
        self.check_error(["revoke", "token", "--token=SECRET"],
                         'Delete "http://127.0.0.1:1/__api__/tokens/***": ' + REFUSED,
                         env={"VANTOR_ADDRESS": "http://127.0.0.1:1"})
        # An address without a password is written as it was given.
        self.check_error(["verify"], 'Get "http://user@127.0.0.1:1/__api__/verify-auth": ' + REFUSED,
                         env={"VANTOR_ADDRESS": "http://user@127.0.0.1:1"})


    def test_password_hidden_in_an_address_that_does_not_parse(self):
        cases = [
            ("http://user:s3cr3t@127.0.0.1:bad", 'parse "http://user:***@127.0.0.1:bad/__api__/sources": '
                                                 'invalid port ":bad" after host'),
            ("http://user:s3cr3t@[::1", 'parse "http://user:***@[::1/__api__/sources": missing \']\' in host'),
            ("http://us<er:s3cr3t@127.0.0.1:1", 'parse "http://us<er:***@127.0.0.1:1/__api__/sources": '
                                                'net/url: invalid userinfo'),
            ("http://user:s3%zzcr3t@127.0.0.1:1", 'parse "http://user:***@127.0.0.1:1/__api__/sources": '
                                                  'net/url: invalid userinfo'),
            ("http://user:s3\x01cr3t@127.0.0.1:1", 'parse "http://user:***@127.0.0.1:1/__api__/sources": '
                                                   'net/url: invalid control character in URL'),
        ]
        for address, message in cases:
            with self.subTest(address=address):
                self.check_error(["list", "sources"], message, env={"VANTOR_ADDRESS": address})


# Run in a network namespace of its own (as root): a loopback port whose queue is full, so that the kernel leaves
# the SYNs of a new connection unanswered, and a kernel that gives up on them after about 3 s (one repeat of the
# SYN) rather than minutes; then the command given, with {port} in its arguments and environment replaced. Prints
# the port on a line of its own, then what the command printed; ends with its exit status.
UNANSWERED_DIAL = r"""
import os, socket, subprocess, sys
subprocess.run(["/usr/sbin/ip", "link", "set", "lo", "up"], check=True)
with open("/proc/sys/net/ipv4/tcp_syn_retries", "w") as f:
    f.write("1")
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
port = str(listener.getsockname()[1])
filler = socket.create_connection(("127.0.0.1", port))  # nobody takes it: the queue is full
env = {k: v.replace("{port}", port) for k, v in os.environ.items()}
done = subprocess.run([a.replace("{port}", port) for a in sys.argv[1:]], env=env, capture_output=True, text=True)
sys.stdout.write(port + "\n" + done.stdout)
sys.stderr.write(done.stderr)
sys.exit(done.returncode)
"""


class UnansweredDial(quvo_harness.QuvoCase):
    """A connection the kernel gives up on (no answer to its SYNs) is reported as the connection's own failure,
    not in the words of the exchange's 600 s limit."""

    def test_the_kernels_time_out_names_the_connection(self):
        if os.geteuid() != 0 or subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            self.skipTest("needs root for a network namespace of its own (unshare -n)")
        cases = [
            ({"VANTOR_ADDRESS": "http://127.0.0.1:{port}"}, 'Get "http://127.0.0.1:{port}/__api__/verify-auth": '
                                                             'dial tcp 127.0.0.1:{port}: connect: connection timed out'),
            ({"VANTOR_ADDRESS": "http://packages.example.com", "HTTP_PROXY": "http://127.0.0.1:{port}"},
             'Get "http://packages.example.com/__api__/verify-auth": proxyconnect tcp: dial tcp 127.0.0.1:{port}: '
             'connect: connection timed out'),
        ]
        for env, message in cases:
            with self.subTest(env=env):
                started = time.monotonic()
                done = subprocess.run(["unshare", "-n", "/usr/bin/python3", "-c", UNANSWERED_DIAL] +
                                      quvo_harness.command(["verify"]), env=self.env(extra=env), cwd=self.work,
                                      capture_output=True, text=True, timeout=120)
                took = time.monotonic() - started
                port, _, out = done.stdout.partition("\n")
                self.assertEqual((out, done.stderr, done.returncode),
                                 ("", "Error: %s\n" % message.replace("{port}", port), 1))
                # The kernel's limit ended it, long before the exchange's.
                self.assertLess(took, 100)


class Proxies(quvo_harness.QuvoCase):
    SERVER = "http://packages.example.com"

    def proxy_port(self):
        return self.address.rsplit(":", 1)[1]

    def test_refused_proxy_is_named(self):
        self.check_error(["verify"], 'Get "%s/__api__/verify-auth": proxyconnect tcp: %s' % (self.SERVER, REFUSED),
                         env={"VANTOR_ADDRESS": self.SERVER, "HTTP_PROXY": "http://127.0.0.1:1"})

    def test_request_goes_through_the_proxy(self):
        self.serve(quvo_harness.rule("GET", "/__api__/verify-auth", json_body=VERIFIED))
        self.check(["verify"], out="Token <admin> is valid.\n",
                   env={"VANTOR_ADDRESS": self.SERVER, "HTTP_PROXY": self.address})
        self.assertEqual(self.targets(), ["GET %s/__api__/verify-auth" % self.SERVER])

    def test_proxy_password_never_shown(self):
        failed = 'Get "%s/__api__/verify-auth": ' % self.SERVER
        cases = [
            ("puser:pp4ss@127.0.0.1:bad", failed + 'invalid proxy address "puser:***@127.0.0.1:bad": parse '
                                          '"http://puser:***@127.0.0.1:bad": invalid port ":bad" after host'),
            # A value that names its scheme is not read again as a bare "host:port".
            ("http://puser:pp4ss@127.0.0.1:bad", failed + 'invalid proxy address "http://puser:***@127.0.0.1:bad": '
                                                 'parse "http://puser:***@127.0.0.1:bad": invalid port ":bad" after host'),
            # libcurl's own words for a proxy it cannot use.
            ("http://puser:pp4ss@127.0.0.1:99999", None),
        ]
        for proxy, message in cases:
            with self.subTest(proxy=proxy):
                r = self.quvo(["verify"], env={"VANTOR_ADDRESS": self.SERVER, "HTTP_PROXY": proxy})
                self.assertEqual((r.out, r.rc), ("", 1))
                self.assertNotIn("pp4ss", r.err)
                if message:
                    self.assertEqual(r.err, "Error: %s\n" % message)
                else:
                    self.assertTrue(r.err.startswith("Error: " + failed), r.err)
        self.assertEqual(self.requests(), [])

    def test_credentials_go_to_the_proxy_as_decoded_or_nothing_goes(self):
        """Escapes that decode to control bytes are credentials like any other; a NUL byte, which cannot be
        handed on, makes the proxy unusable, and then the request fails rather than going straight out."""
        self.serve(quvo_harness.rule("GET", "/__api__/verify-auth", json_body=VERIFIED))
        proxy = "http://pu%%0aser:p%%0dw@127.0.0.1:%s" % self.proxy_port()
        self.check(["verify"], out="Token <admin> is valid.\n", env={"VANTOR_ADDRESS": self.SERVER, "HTTP_PROXY": proxy})
        sent = self.requests()[-1]
        self.assertEqual(sent["target"], "%s/__api__/verify-auth" % self.SERVER)
        self.assertIn(["Proxy-Authorization", "Basic " + base64.b64encode(b"pu\nser:p\rw").decode()], sent["headers"])

        open(self.log, "w").close()
        for proxy in ("http://pu%%00ser:pw@127.0.0.1:%s" % self.proxy_port(),
                      "http://puser:p%%00w@127.0.0.1:%s" % self.proxy_port()):
            with self.subTest(proxy=proxy):
                shown = proxy.replace(":pw@", ":***@").replace(":p%00w@", ":***@")
                self.check_error(["verify"], 'Get "%s/__api__/verify-auth": invalid proxy address "%s": '
                                             'net/url: invalid userinfo' % (self.SERVER, shown),
                                 env={"VANTOR_ADDRESS": self.SERVER, "HTTP_PROXY": proxy})
        self.assertEqual(self.requests(), [])

    def test_an_https_proxys_certificate_is_checked_as_the_servers_is(self):
        self.serve(quvo_harness.rule("GET", "/__api__/verify-auth", json_body=VERIFIED))
        proxy = {"VANTOR_ADDRESS": self.SERVER, "HTTP_PROXY": self.tls_address}
        r = self.quvo(["verify"], env=proxy)
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertRegex(r.err, r'^Error: Get "%s/__api__/verify-auth": .*certificate' % self.SERVER)
        self.check(["verify"], out="Token <admin> is valid.\n", env=dict(proxy, SSL_CERT_FILE=self.ready["ca"]))
        self.check(["verify", "--insecure-ssl-skip-verify"], out="Token <admin> is valid.\n", env=proxy)
        self.assertEqual([(r["transport"], r["target"]) for r in self.requests()],
                         [("tls", "%s/__api__/verify-auth" % self.SERVER)] * 2)


class ThroughATunnel(quvo_harness.QuvoCase):
    """Through a tunnelling proxy (http:// or https://) every command ends as it ends without one: the same
    output, the same error text, the same status. The proxy's "200 Connection established" is not the
    server's answer, and a server that closes without answering, or shows an expired certificate, fails
    the command as it does when reached directly. The fake server is the proxy too (any CONNECT reaches
    127.0.0.1), and the server is named packages.example.com through it, since loopback is never proxied."""

    SERVER_OPTIONS = ("--san", "packages.example.com", "--expired", "--legacy-tls")
    NAME = "packages.example.com"
    KINDS = {"sources": [{"id": 1, "name": "local", "type": 0}, {"id": 2, "name": "lpy", "type": 8}]}
    LISTING = ("GET", "/__api__/sources")

    def probe(self):
        """(name, arguments, the requests that prepare the command's own, the command's own requests with
        their answers): one command of each kind."""
        wheel = "demo-1.0-py3-none-any.whl"
        with zipfile.ZipFile(os.path.join(self.work, wheel), "w") as z:
            z.writestr("demo-1.0.dist-info/METADATA", "Metadata-Version: 2.1\nName: demo\nVersion: 1.0\n")
        with tarfile.open(os.path.join(self.work, "p.tar.gz"), "w:gz") as t:
            data = b"Package: p\n"
            info = tarfile.TarInfo("p/DESCRIPTION")
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        listing = [self.LISTING]
        return [
            ("upload", ["add", "--source=lpy", "--path=" + wheel], listing,
             [("POST", "/__api__/sources/lpy/packages", quvo_harness.answer(200))]),
            ("config log", ["config", "log", "--level=warn"], [],
             [("POST", "/__api__/config/logger", quvo_harness.answer(204))]),
            ("hup", ["hup"], [], [("POST", "/__api__/hup", quvo_harness.answer(204))]),
            ("evict", ["evict"], [], [("POST", "/__api__/evict", quvo_harness.answer(204)),
                                      ("DELETE", "/__api__/evict", quvo_harness.answer(204))]),
            ("archive", ["archive", "--source=local", "--name=ggplot2"], listing,
             [("POST", "/__api__/sources/local/packages/ggplot2/archive", quvo_harness.answer(204))]),
            ("remove", ["remove", "--source=local", "--name=a@all"], listing,
             [("DELETE", "/__api__/sources/local/packages/a", quvo_harness.answer(204))]),
            ("add local", ["add", "--source=local", "--path=p.tar.gz"], listing,
             [("POST", "/__api__/sources/local/packages", quvo_harness.answer(204))]),
            ("listing", ["list", "sources"], [], [("GET", "/__api__/sources", quvo_harness.answer(200, self.KINDS))]),
        ]

    def proxies(self):
        return {"http proxy": "http://127.0.0.1:%s" % self.ready["port"],
                "https proxy": "https://127.0.0.1:%s" % self.ready["tls_port"]}

    def run_both_ways(self, args, port, proxy):
        """quvo run against the server at port directly and through the proxy: both Results, the proxied
        one with the server's address written as in the direct run, and the CONNECT targets it sent."""
        direct_address = "https://localhost:%s" % port
        named = "https://%s:%s" % (self.NAME, port)
        ca = {"SSL_CERT_FILE": self.ready["ca"]}
        open(self.log, "w").close()
        direct = self.quvo(args, env=dict(ca, VANTOR_ADDRESS=direct_address))
        direct_sent = self.targets()
        open(self.log, "w").close()
        proxied = self.quvo(args, env=dict(ca, VANTOR_ADDRESS=named, HTTPS_PROXY=proxy))
        tunnels = [r["target"] for r in self.requests() if r["method"] == "CONNECT"]
        proxied_sent = [t for t in self.targets() if not t.startswith("CONNECT ")]
        shown = quvo_harness.Result(proxied.rc, proxied.out.replace(named, direct_address),
                                    proxied.err.replace(named, direct_address))
        return direct, shown, tunnels, (direct_sent, proxied_sent)

    def serve_probe(self, prepare, own, closing):
        rules = [quvo_harness.rule(m, p, responses=[{"action": "close"} if closing else a]) for m, p, a in own]
        if self.LISTING not in [(m, p) for m, p, _ in own]:
            rules.append(quvo_harness.rule(*self.LISTING, json_body=self.KINDS))
        self.serve(*rules)

    @staticmethod
    def comparable(err, peer, proxy_kind, name):
        """The error text as far as it is the same both ways. Two cases still differ after the words that
        say what failed: inside a tunnel through an https proxy libcurl does not tell which check of the
        server's certificate failed, and an upload that the server cuts short fails on a send or on the
        resend of the body, as the timing falls."""
        if peer.startswith("expired") and proxy_kind == "https proxy":
            return err.split("SSL certificate problem: ")[0]
        if peer.startswith("closes") and name in ("upload", "add local"):
            return err.split('packages": ')[0]
        return err

    def test_every_command_kind_ends_as_it_ends_without_the_proxy(self):
        peers = [("answers", self.ready["tls_port"], False), ("closes before answering", self.ready["tls_port"], True),
                 ("expired certificate", self.ready["expired_port"], False)]
        for name, args, prepare, own in self.probe():
            for peer, port, closing in peers:
                for proxy_kind, proxy in self.proxies().items():
                    with self.subTest(command=name, peer=peer, proxy=proxy_kind):
                        self.serve_probe(prepare, own, closing)
                        direct, proxied, tunnels, (direct_sent, proxied_sent) = self.run_both_ways(args, port, proxy)
                        self.assertEqual((proxied.out, proxied.rc), (direct.out, direct.rc))
                        self.assertEqual(self.comparable(proxied.err, peer, proxy_kind, name),
                                         self.comparable(direct.err, peer, proxy_kind, name))
                        self.assertEqual(direct.rc, 1 if closing or peer.startswith("expired") else 0, direct)
                        if closing:
                            self.assertRegex(direct.err, r'^Error: [A-Z][a-z]+ "https://localhost:%s/__api__/.*": '
                                                         r'(EOF|.*)\n$' % port)
                        self.assertTrue(tunnels, "the proxy saw no CONNECT")
                        self.assertEqual(set(tunnels), {"%s:%s" % (self.NAME, port)})
                        self.assertEqual(proxied_sent, direct_sent)


class TlsWithServersAndProxies(quvo_harness.QuvoCase):
    """TLS 1.2 at least, with the server and with an https:// proxy, whatever the TLS library's configuration
    allows; and a proxy's certificate that does not verify is reported as the proxy's."""

    SERVER_OPTIONS = ("--san", "packages.example.com", "--expired", "--legacy-tls")
    # A configuration of the TLS library that would allow TLS 1.0 and every old cipher.
    PERMISSIVE = ("openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n[tls]\n"
                  "MinProtocol = TLSv1\nCipherString = DEFAULT@SECLEVEL=0\n")

    def setUp(self):
        super().setUp()
        self.serve(quvo_harness.rule("GET", "/__api__/verify-auth", json_body=VERIFIED))
        self.permissive = os.path.join(self.work, "permissive.cnf")
        with open(self.permissive, "w") as f:
            f.write(self.PERMISSIVE)

    def verify(self, address, **env):
        r = self.quvo(["verify"], env=dict(env, VANTOR_ADDRESS=address))
        self.assertEqual((r.out, r.rc), ("", 1), r)
        prefix = 'Error: Get "%s/__api__/verify-auth": ' % address
        self.assertTrue(r.err.startswith(prefix) and r.err.endswith("\n"), r.err)
        return r.err[len(prefix):-1]

    def test_nothing_older_than_tls_1_2(self):
        legacy = self.ready["legacy_port"]
        ca = self.ready["ca"]
        self.verify("https://localhost:%s" % legacy, SSL_CERT_FILE=ca, OPENSSL_CONF=self.permissive)
        cause = self.verify("https://packages.example.com:%s" % self.ready["tls_port"], SSL_CERT_FILE=ca,
                            OPENSSL_CONF=self.permissive, HTTPS_PROXY="https://127.0.0.1:%s" % legacy)
        self.assertTrue(cause.startswith("proxyconnect tcp: "), cause)
        self.assertEqual(self.requests(), [])
        # The same server and proxy speak TLS 1.2 on their usual port.
        self.check(["verify"], out="Token <admin> is valid.\n",
                   env={"VANTOR_ADDRESS": "https://packages.example.com:%s" % self.ready["tls_port"],
                        "SSL_CERT_FILE": ca, "OPENSSL_CONF": self.permissive,
                        "HTTPS_PROXY": "https://127.0.0.1:%s" % self.ready["tls_port"]})

    def test_a_proxys_certificate_that_does_not_verify_is_the_proxys(self):
        server = "https://packages.example.com:%s" % self.ready["tls_port"]
        trusted = {"SSL_CERT_FILE": self.ready["ca"]}
        cases = [("expired", self.ready["expired_port"], trusted),
                 ("untrusted", self.ready["tls_port"], {})]
        for name, port, env in cases:
            with self.subTest(name):
                open(self.log, "w").close()
                direct = self.verify("https://localhost:%s" % port, **env)
                self.assertTrue(direct.startswith("tls: failed to verify certificate: "), direct)
                proxied = self.verify(server, HTTPS_PROXY="https://127.0.0.1:%s" % port, **env)
                self.assertEqual(proxied, "proxyconnect tcp: " + direct)
                self.assertEqual(self.requests(), [])
        # The server's own expired certificate, behind a proxy that verifies, stays the server's (libcurl
        # does not say which check failed inside the tunnel).
        expired = "https://packages.example.com:%s" % self.ready["expired_port"]
        self.assertTrue(self.verify(expired, HTTPS_PROXY="https://127.0.0.1:%s" % self.ready["tls_port"],
                                    **trusted).startswith("tls: failed to verify certificate: SSL certificate problem"))


if __name__ == "__main__":
    quvo_harness.main()
