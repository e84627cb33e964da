"""End-to-end tests that no byte of a password in a server or proxy address reaches quvo's output, whatever
the password holds and however the address is written, parsed or not.
Run: hidden_passwords_test.py PATH_TO_QUVO."""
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
            # It parses, with "admin" as the host: whatever the exchange's error is, it shows no password.
            ("http://admin:80/Wx9@127.0.0.1:9", "80/Wx9", None),
        ]
        for address, password, message in cases:
            with self.subTest(address=address):
                self.run_without(["list", "sources"], {"VANTOR_ADDRESS": address}, password, message)
        self.assertEqual(self.requests(), [])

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
