"""End-to-end tests of what quvo puts on the wire whatever the user gives it (path arguments, header values,
upload file names), of the addresses its transport errors name, and of requests through a proxy.
Run: transport_test.py PATH_TO_QUVO."""
import base64
import io
import os
import tarfile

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


if __name__ == "__main__":
    quvo_harness.main()
