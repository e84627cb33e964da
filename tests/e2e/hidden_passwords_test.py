"""End-to-end tests that no byte of a password in a server or proxy address reaches quvo's output, whatever
the password holds and however the address is written, parsed or not.
Run: hidden_passwords_test.py PATH_TO_QUVO."""
import os
import re

import quvo_harness

SERVER = "http://packages.example.com"
TLS_SERVER = "https://packages.example.com"


class PasswordsNeverShown(quvo_harness.QuvoCase):
    def run_without(self, args, env, password, message=None):
        """Runs quvo, which must fail (status 1) without writing password or any part of it that another
        case could show; message, when given, is the whole error."""
        r = self.quvo(args, env=env)
        self.assertEqual(r.rc, 1, r)
        for piece in [password] + [p for p in re.split(r"[/#?%]", password) if len(p) >= 3]:
            self.assertNotIn(piece, r.out + r.err)
        if message is not None:
            self.assertEqual((r.out, r.err), ("", "Error: %s\n" % message))
        return r

    def test_server_address(self):
        cases = [
            # "/", "#" and "?" in a password end the parser's authority early; the last "@" still ends it.
            ("http://admin:Zqk/Wx9@127.0.0.1:9", "Zqk/Wx9",
             'parse "http://admin:***@127.0.0.1:9/__api__/sources": invalid port ":***" after host'),
            ("http://admin:Zqk#Wx9@127.0.0.1:9", "Zqk#Wx9", 'parse "http://admin:***": invalid port ":***" after host'),
            ("http://admin:Zqk?Wx9@127.0.0.1:9", "Zqk?Wx9", 'parse "http://admin:***@127.0.0.1:9/__api__/sources": '
                                                          'invalid port ":***" after host'),
        ]
        for address, password, message in cases:
            with self.subTest(address=address):
                self.run_without(["list", "sources"], {"VANTOR_ADDRESS": address}, password, message)
        self.assertEqual(self.requests(), [])

    def test_address_that_parses_shows_all_but_its_password(self):
        """An "@" in the path of an address that parses is no end of user information: the host shown is the
        one asked."""
        cases = [
            ("http://127.0.0.1:9/a@b", None, 'Get "http://127.0.0.1:9/a@b/__api__/verify-auth": '),
            ("http://admin:Zqk9Wx@127.0.0.1:9/a@b", "Zqk9Wx", 'Get "http://admin:***@127.0.0.1:9/a@b/__api__/verify-auth": '),
            ("http://127.0.0.1:9/x?u=a:b@c", None, 'Get "http://127.0.0.1:9/x?u=a:b@c/__api__/verify-auth": '),
            # What would be a password holding "/" if the text did not parse is a port and a path when it
            # does: the address names the host it is sent to.
            ("http://127.0.0.1:9/Wx9@127.0.0.1:1", None, 'Get "http://127.0.0.1:9/Wx9@127.0.0.1:1/__api__/verify-auth": '),
        ]
        for address, password, prefix in cases:
            with self.subTest(address=address):
                r = self.quvo(["verify", "--address", address])
                self.assertEqual(r.rc, 1, r)
                self.assertTrue(r.err.startswith("Error: " + prefix), r.err)
                if password:
                    self.assertNotIn(password, r.out + r.err)
        self.assertEqual(self.requests(), [])

    def test_s3_endpoint_that_does_not_parse(self):
        config = os.path.join(self.work, "s3.conf")
        with open(config, "w") as f:
            f.write("[Server]\nDataDir = %s\n[Storage]\nPersistent = s3\n[S3Storage \"persistent\"]\nBucket = b\n"
                    "Region = us-east-1\nEndpoint = http://ak:Sk7/x@127.0.0.1:9\n" % self.work)
        env = {"DRAVIK_CONFIG": config, "AWS_ACCESS_KEY_ID": "a", "AWS_SECRET_ACCESS_KEY": "b",
               "AWS_EC2_METADATA_DISABLED": "true"}
        r = self.quvo(["encrypt"], mode="bare", env=env, stdin="value\n")
        self.assertEqual(r.rc, 1, r)
        self.assertNotIn("Sk7", r.out + r.err)
        self.assertIn('invalid S3 endpoint: parse "http://ak:***@127.0.0.1:9": invalid port ":***" after host\n', r.err)

    def test_address_option_that_no_scheme_starts(self):
        for address in (" https://user:hunter22@server.invalid", "\ufeffhttps://user:hunter22@server.invalid",
                        "\x01https://user:hunter22@server.invalid", "://user:hunter22@server.invalid",
                        "ht_tp://user:hunter22@server.invalid"):
            with self.subTest(address=address):
                r = self.run_without(["verify", "--address", address], None, "hunter22")
                # Without a UTF-8 locale (the tests' clean environment) wine makes the Windows command line
                # of a non-ASCII argument by another code page, so quvo.exe gets other text: there only the
                # password's absence is checked.
                if address.isascii() or not quvo_harness.QUVO.endswith(".exe"):
                    self.assertIn("user:***@server.invalid", r.err)

    def test_proxy_value_that_does_not_parse(self):
        """The value's own parse error is reported, its password hidden, for either variable; a value that
        names its scheme is not read again as a bare "host:port"."""
        cases = [
            ("http://puser:pp4ss@127.0.0.1:1\x01", "pp4ss", '"http://puser:***@127.0.0.1:1\\x01"',
             "net/url: invalid control character in URL"),
            ("http://puser:pp4ss@127.0.0.1:1\x7f", "pp4ss", '"http://puser:***@127.0.0.1:1\\x7f"',
             "net/url: invalid control character in URL"),
            ("http://user:p%ss@proxy.example:3128", "p%ss", '"http://user:***@proxy.example:3128"',
             "net/url: invalid userinfo"),
            (" http://user:hunter22@proxy.example:3128", "hunter22", '" http://user:***@proxy.example:3128"',
             "first path segment in URL cannot contain colon"),
            ("socks4://user:s3cr%t@proxy.example:1080", "s3cr%t", '"socks4://user:***@proxy.example:1080"',
             "net/url: invalid userinfo"),
        ]
        for variable, server in (("HTTP_PROXY", SERVER), ("HTTPS_PROXY", TLS_SERVER)):
            for proxy, password, shown, reason in cases:
                with self.subTest(variable=variable, proxy=proxy):
                    message = 'Get "%s/__api__/verify-auth": invalid proxy address %s: parse %s: %s' % (
                        server, shown, shown, reason)
                    self.run_without(["verify"], {"VANTOR_ADDRESS": server, variable: proxy}, password, message)
        self.assertEqual(self.requests(), [])


if __name__ == "__main__":
    quvo_harness.main()
