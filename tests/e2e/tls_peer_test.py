"""End-to-end tests of quvo against servers of an older TLS: whichever protocol and cipher suite the server
chose, a command prints what it prints against any server and ends with its own status, also when the
connection is closed as the program ends. Run: tls_peer_test.py PATH_TO_QUVO."""
import quvo_harness
from quvo_harness import api_error, pretty, rule

VERIFIED = {"message": "Token <admin> is valid."}
SOURCES = {"Sources": [{"id": 1, "name": "local", "type": 0}, {"id": 5, "name": "py", "type": 8}]}


class Tls12CbcServer(quvo_harness.QuvoCase):
    """TLS 1.2 with a block cipher in CBC mode, whose every record (the closing alert sent at exit too)
    begins with an IV drawn from the TLS library's random generator."""

    SERVER_OPTIONS = ("--tls-key=rsa", "--tls12-ciphers=ECDHE-RSA-AES128-SHA")

    def env(self, mode="remote", extra=None):
        return super().env(mode, dict({"VANTOR_ADDRESS": self.tls_address, "SSL_CERT_FILE": self.ready["ca"]},
                                      **(extra or {})))

    def test_commands_end_with_their_own_status(self):
        self.serve(rule("GET", "/__api__/verify-auth", json_body=VERIFIED),
                   rule("GET", "/__api__/sources", json_body=SOURCES))
        self.check(["-a", self.tls_address, "verify"], out="Token <admin> is valid.\n")
        self.check(["-o", "json", "list", "sources"],
                   out=pretty([{"id": 1, "name": "local", "type": "Local"}, {"id": 5, "name": "py",
                                                                             "type": "Local Python"}]))
        self.serve(rule("GET", "/__api__/verify-auth", responses=[api_error(401, "invalid token", code=37)]))
        self.check_error(["verify"], "invalid token. Please update the `VANTOR_TOKEN` variable or log in with "
                                     "`quvo login`.")
        self.assertEqual([(r["transport"], r["target"]) for r in self.requests()],
                         [("tls", "/__api__/verify-auth"), ("tls", "/__api__/sources"),
                          ("tls", "/__api__/verify-auth")])


class Tls12CbcRsaKeyExchangeServer(Tls12CbcServer):
    """The same with the key exchanged by RSA and a SHA-256 MAC."""

    SERVER_OPTIONS = ("--tls-key=rsa", "--tls12-ciphers=AES256-SHA256")


if __name__ == "__main__":
    quvo_harness.main()
