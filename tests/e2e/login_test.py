"""End-to-end tests of quvo login and quvo login sso against the fake server: the token typed at a
pseudo-terminal without echo, the device flow with a recording browser stand-in on PATH, the
identity-token file, and what lands in the token file."""
import base64
import hashlib
import json
import os
import stat
import time
import urllib.parse

import quvo_harness
from quvo_harness import api_error, rule

DEVICE = {"device_code": "dev-7", "user_code": "QRST-5678", "verification_uri": "https://idp.example/device",
          "verification_uri_complete": "https://idp.example/device?user_code=QRST-5678&lang=en", "expires_in": 900,
          "interval": 5}


def device_flow(device=None, id_token="the-id-token", api_token="api-from-sso"):
    return [rule("POST", "/__api__/device", json_body=device or DEVICE),
            rule("POST", "/__api__/device_access", json_body={"access_token": "idp-access", "token_type": "Bearer",
                                                              "id_token": id_token}),
            rule("POST", "/__api__/token", json_body={"access_token": api_token, "issued_token_type":
                                                      "urn:ietf:params:oauth:token-type:access_token",
                                                      "token_type": "Bearer", "expires_in": 3600})]


def entry(address, token, auth_type, connection=None):
    lines = ["[[connections]]", 'address = "%s"' % address, 'token = "%s"' % token]
    if connection:
        lines.append('snowflake_connection = "%s"' % connection)
    lines.append('auth_type = "%s"' % auth_type)
    return "\n".join(lines) + "\n"


class LoginTest(quvo_harness.QuvoCase):
    def setUp(self):
        super().setUp()
        # Stand-ins for the programs the browser start uses: each records its arguments.
        self.bin = os.path.join(self.work, "bin")
        os.mkdir(self.bin)
        self.launched = os.path.join(self.work, "launched")
        self.stand_in("uname", 'echo "6.1.0-18-amd64"')

    def stand_in(self, name, body):
        path = os.path.join(self.bin, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n%s\n" % body)
        os.chmod(path, 0o755)

    def recording_browser(self, name="xdg-open"):
        self.stand_in(name, 'for a in "$@"; do printf "%%s\\n" "$a"; done > "%s.tmp" && mv "%s.tmp" "%s"'
                      % (self.launched, self.launched, self.launched))

    def browser_args(self):
        """The arguments the browser stand-in was started with (it is not waited for)."""
        deadline = time.monotonic() + 10
        while not os.path.exists(self.launched):
            if time.monotonic() > deadline:
                self.fail("the browser stand-in was not started")
            time.sleep(0.02)
        with open(self.launched) as f:
            return f.read().splitlines()

    def sso_env(self, extra=None):
        env = {"VANTOR_ADDRESS": self.address, "PATH": self.bin + ":/usr/bin:/bin"}
        env.update(extra or {})
        return env

    def token_file(self):
        return os.path.join(self.home, ".jqd", "tokens.toml")

    def shown_token_file(self, in_json=False):
        """The token file's path as quvo prints it, in a JSON string's escaped form with in_json."""
        path = self.shown(self.token_file())
        return json.dumps(path)[1:-1] if in_json else path

    def token_text(self):
        with open(self.token_file()) as f:
            return f.read()

    def forms(self):
        return [dict(urllib.parse.parse_qsl(r["body"], keep_blank_values=True)) for r in self.requests()]

    # login

    def run_on_terminal(self, args, env, typed, wait_for_echo_off=True):
        """(exit status, everything the terminal showed) of quvo at a pseudo-terminal."""
        rc, shown, _ = self.on_terminal(args, env, typed, wait_for_echo_off=wait_for_echo_off)
        return rc, shown

    def test_token_typed_without_echo_lands_in_the_token_file(self):
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "Token <admin> is valid."}))
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "VANTOR_ADDRESS": self.address + "//",
               "VANTOR_PROXY_TOKEN": "proxy-1"}
        rc, shown = self.run_on_terminal(["login"], env, b"typed-secret-42\r")
        self.assertEqual(rc, 0, shown)
        self.assertNotIn("typed-secret-42", shown)
        # The return key is not echoed either: the line feed after the prompt is quvo's own.
        self.assertEqual(shown, "Enter your token: \r\nJQD token saved to %s\r\n" % self.shown_token_file())
        self.assertEqual(self.token_text(), entry(self.address, "typed-secret-42", "classic"))
        self.assertEqual(stat.S_IMODE(os.stat(self.token_file()).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(self.token_file())).st_mode), 0o700)
        # Confirmed with exactly that token, behind the proxy token.
        [req] = self.requests()
        self.assertEqual(req["target"], "/__api__/verify-auth")
        headers = {k.lower(): v for k, v in req["headers"]}
        self.assertEqual(headers["authorization"], "Bearer proxy-1")
        self.assertEqual(headers["x-jqd-authorization"], "Bearer typed-secret-42")

        # A later command takes the stored token.
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "ok"}))
        r = self.quvo(["verify"], mode="bare", env={"VANTOR_ADDRESS": self.address})
        self.assertEqual(r.rc, 0, r)
        self.assertEqual({k.lower(): v for k, v in self.requests()[-1]["headers"]}["authorization"],
                         "Bearer typed-secret-42")

    def test_interrupt_at_the_prompt_gives_the_terminal_its_echo_back(self):
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin", "VANTOR_ADDRESS": self.address}
        rc, _, echo = self.on_terminal(["login"], env, b"half-typ\x03")
        self.assertTrue(echo)
        self.assertEqual(rc, 1)
        self.assertEqual(self.requests(), [])
        self.assertFalse(os.path.exists(self.token_file()))

    def test_token_from_the_environment_and_a_second_login(self):
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "valid"}))
        saved = "JQD token saved to %s\n" % self.shown_token_file()
        self.check(["login"], out="Token already exists in VANTOR_TOKEN environment variable. Storing this token.\n"
                   + saved, mode="bare", env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "env-token-1"})
        self.check(["login", "-a", self.address + "/"], out="Token already exists in VANTOR_TOKEN environment "
                   "variable. Storing this token.\n" + saved, mode="bare", env={"VANTOR_TOKEN": "env-token-2"})
        self.assertEqual(self.token_text(), entry(self.address, "env-token-2", "classic"))
        self.check(["login", "-o", "json"], out='Token already exists in VANTOR_TOKEN environment variable. Storing '
                   'this token.\n{\n  "path": "%s"\n}\n' % self.shown_token_file(in_json=True), mode="bare",
                   env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "env-token-3"})
        self.assertEqual(self.token_text(), entry(self.address, "env-token-3", "classic"))

    def test_root_keeps_the_owner_and_mode_of_another_users_token_file(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to give the files to another user")
        nobody = 65534
        folder = os.path.dirname(self.token_file())
        os.mkdir(folder, 0o700)
        with open(self.token_file(), "w") as f:
            f.write(entry("https://theirs.example", "theirs", "classic"))
        for path in (self.home, folder, self.token_file()):
            os.chown(path, nobody, nobody)
        os.chmod(self.token_file(), 0o640)
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "valid"}))
        self.check(["login"], out="Token already exists in VANTOR_TOKEN environment variable. Storing this token.\n"
                   "JQD token saved to %s\n" % self.shown_token_file(), mode="bare",
                   env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "root-token"})
        self.assertEqual(self.token_text(), entry("https://theirs.example", "theirs", "classic") + "\n"
                         + entry(self.address, "root-token", "classic"))
        st = os.stat(self.token_file())
        self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (nobody, nobody, 0o640))
        # The lock file is left beside it, the user's too.
        self.assertEqual(sorted(os.listdir(folder)), ["tokens.toml", "tokens.toml.lock"])
        self.assertEqual(os.stat(self.token_file() + ".lock").st_uid, nobody)

    def test_a_link_at_the_lock_file_is_not_followed(self):
        folder = os.path.dirname(self.token_file())
        os.mkdir(folder, 0o700)
        planted = os.path.join(self.work, "made-through-the-link")
        os.symlink(planted, self.token_file() + ".lock")
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "valid"}))
        self.check_error(["login"], "unable to set connection in token file: unable to lock token file: lock %s.lock: "
                         "not a regular file" % self.token_file(),
                         out="Token already exists in VANTOR_TOKEN environment variable. Storing this token.\n",
                         mode="bare", env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "t"})
        self.assertFalse(os.path.lexists(planted))
        self.assertEqual(self.token_text(), "")

    def test_refusals_store_nothing(self):
        self.serve(rule("GET", "/__api__/verify-auth", responses=[api_error(401, "invalid token")]))
        self.check_error(["login"], "invalid token", out="Token already exists in VANTOR_TOKEN environment "
                         "variable. Storing this token.\n", mode="bare",
                         env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "bad"})
        self.assertFalse(os.path.exists(os.path.join(self.home, ".jqd")))
        open(self.log, "w").close()

        # Standard input that is not a terminal: asked, then refused.
        self.check_error(["login"], "inappropriate ioctl for device", out="Enter your token: ", mode="bare",
                         env={"VANTOR_ADDRESS": self.address})
        no_address = "either the --address flag or VANTOR_ADDRESS environment variable must be set to authenticate"
        self.check_error(["login"], no_address, mode="bare", env={"VANTOR_TOKEN": "t"})
        self.check_error(["login", "sso"], no_address, mode="bare")

        # A Snowflake connection needs a Snowflake-hosted address: login asks for the token first.
        domains = ".snowflakecomputing.app, .snowflake.app"
        self.check_error(["login", "--snowflake-connection", "c"],
                         "the --snowflake-connection flag can only be used with valid Snowflake domains: " + domains,
                         out="Token already exists in VANTOR_TOKEN environment variable. Storing this token.\n",
                         mode="bare", env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "t"})
        self.check_error(["login", "sso", "--snowflake-connection", "c"],
                         "the --snowflake-connection flag can only be used with valid Snowflake domains: " + domains,
                         mode="bare", env={"VANTOR_ADDRESS": self.address})
        self.assertEqual(self.requests(), [])
        self.assertFalse(os.path.exists(os.path.join(self.home, ".jqd")))

    def test_token_folder_that_cannot_be_made_is_named_in_the_systems_form(self):
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "valid"}))
        folder = os.path.join(self.home, ".jqd")
        open(folder, "w").close()
        self.check_error(["login"], "unable to create token directory: mkdir %s: not a directory" % self.shown(folder),
                         out="Token already exists in VANTOR_TOKEN environment variable. Storing this token.\n",
                         mode="bare", env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "t"})

    # login sso

    def check_pkce(self, forms):
        challenge, verifier = forms[0]["code_challenge"], forms[1]["code_verifier"]
        self.assertEqual(forms[0]["code_challenge_method"], "S256")
        self.assertRegex(verifier, r"^[0-9a-f]{86}$")
        self.assertRegex(challenge, r"^[A-Za-z0-9_-]{43}$")
        self.assertEqual(challenge,
                         base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode())
        return verifier

    def test_device_flow_in_human_form(self):
        self.recording_browser()
        self.serve(*device_flow())
        self.check(["login", "sso"], mode="bare", env=self.sso_env(), out=(
            "Attempting to open the verification URL in the browser...\n"
            "\nPlease browse to https://idp.example/device and enter code QRST-5678\n"
            "JQD token saved to %s\n" % self.shown_token_file()))
        self.assertEqual(self.browser_args(), ["https://idp.example/device?user_code=QRST-5678&lang=en"])
        self.assertEqual(self.targets(), ["POST /__api__/device", "POST /__api__/device_access", "POST /__api__/token"])
        forms = self.forms()
        verifier = self.check_pkce(forms)
        self.assertEqual(forms[1], {"code_verifier": verifier, "device_code": "dev-7"})
        self.assertEqual(forms[2], {"grant_type": "urn:ietf:params:oauth:grant-type:token-exchange",
                                    "subject_token": "the-id-token",
                                    "subject_token_type": "urn:ietf:params:oauth:token-type:id_token"})
        for r in self.requests():
            self.assertNotIn("x-jqd-authorization", {k.lower() for k, _ in r["headers"]})
        self.assertEqual(self.token_text(), entry(self.address, "api-from-sso", "sso"))

        # Every login draws a fresh verifier.
        os.remove(self.launched)
        open(self.log, "w").close()
        self.check(["login", "sso", "-o", "other"], mode="bare", env=self.sso_env(), out=(
            "Attempting to open the verification URL in the browser...\n"
            "\nPlease browse to https://idp.example/device and enter code QRST-5678\n"))
        self.assertNotEqual(self.check_pkce(self.forms()), verifier)

    def test_device_flow_in_json_form(self):
        self.recording_browser()
        device = dict(DEVICE)
        del device["verification_uri_complete"]
        self.serve(*device_flow(device))
        r = self.check(["login", "sso", "--output-format=json"], mode="bare", env=self.sso_env(), out=(
            '{\n  "browser_success": true,\n  "verification_uri": "https://idp.example/device",\n'
            '  "user_code": "QRST-5678"\n}\n{\n  "path": "%s"\n}\n' % self.shown_token_file(in_json=True)))
        self.assertEqual(self.browser_args(), ["https://idp.example/device"])
        self.check_pkce(self.forms())

    def test_browser_not_started(self):
        manual = ("Attempting to open the verification URL in the browser...\n"
                  "Unable to open browser, manually open the link below and enter the code.\n"
                  "\nPlease browse to %s and enter code QRST-5678\nJQD token saved to %s\n")
        # No launcher on PATH at all.
        self.serve(*device_flow())
        self.check(["login", "sso"], mode="bare", env=self.sso_env(),
                   out=manual % ("https://idp.example/device", self.shown_token_file()))
        # An address that is no web address is never handed to the launcher.
        self.recording_browser()
        for uri in ["file:///etc/passwd", "javascript:alert(1)", "--version"]:
            self.serve(*device_flow({"device_code": "d", "user_code": "QRST-5678", "verification_uri": uri}))
            self.check(["login", "sso"], mode="bare", env=self.sso_env(), out=manual % (uri, self.shown_token_file()))
        r = self.check(["login", "sso", "-o", "json"], mode="bare", env=self.sso_env(), out=(
            '{\n  "browser_success": false,\n  "verification_uri": "--version",\n  "user_code": "QRST-5678"\n}\n'
            '{\n  "path": "%s"\n}\n' % self.shown_token_file(in_json=True)))
        time.sleep(0.3)
        self.assertFalse(os.path.exists(self.launched))

    def test_windows_launcher_under_wsl_gets_an_escaped_address(self):
        self.stand_in("uname", 'echo "5.15.153.1-microsoft-standard-WSL2"')
        self.recording_browser("cmd.exe")
        self.serve(*device_flow())
        self.check(["login", "sso"], mode="bare", env=self.sso_env(), out=(
            "Attempting to open the verification URL in the browser...\n"
            "\nPlease browse to https://idp.example/device and enter code QRST-5678\n"
            "JQD token saved to %s\n" % self.shown_token_file()))
        self.assertEqual(self.browser_args(),
                         ["/c", "start", "https://idp.example/device?user_code=QRST-5678^&lang=en"])

    def test_identity_token_file(self):
        self.recording_browser()
        id_file = os.path.join(self.work, "id-token")
        with open(id_file, "w") as f:
            f.write("eyJ.identity.token\n")
        self.serve(*device_flow(api_token="api-from-file"))
        self.check(["login", "sso"], mode="bare", env=self.sso_env({"VANTOR_IDENTITY_TOKEN_FILE": id_file}),
                   out="JQD token saved to %s\n" % self.shown_token_file())
        self.assertEqual(self.targets(), ["POST /__api__/token"])
        self.assertEqual(self.forms()[0]["subject_token"], "eyJ.identity.token")
        self.assertEqual(self.token_text(), entry(self.address, "api-from-file", "sso"))
        time.sleep(0.2)
        self.assertFalse(os.path.exists(self.launched))

        missing = os.path.join(self.work, "absent")
        self.check_error(["login", "sso"], "error reading identity token file: open %s: no such file or directory"
                         % missing, mode="bare", env=self.sso_env({"VANTOR_IDENTITY_TOKEN_FILE": missing}))

    def test_device_flow_failures(self):
        self.recording_browser()
        self.serve(rule("POST", "/__api__/device", json_body=DEVICE),
                   rule("POST", "/__api__/device_access", responses=[api_error(403, "login refused")]))
        self.check_error(["login", "sso"],
                         "error getting identity token: error getting device access token: login refused",
                         mode="bare", env=self.sso_env(), out=(
                             "Attempting to open the verification URL in the browser...\n"
                             "\nPlease browse to https://idp.example/device and enter code QRST-5678\n"))
        self.assertFalse(os.path.exists(self.token_file()))

        flow = device_flow()
        flow[2] = rule("POST", "/__api__/token", responses=[api_error(401, "subject not allowed")])
        self.serve(*flow)
        self.check_error(["login", "sso", "-o", "json"], "error exchanging identity token for Vantor token: subject "
                         "not allowed", mode="bare", env=self.sso_env(), out=(
                             '{\n  "browser_success": true,\n  "verification_uri": "https://idp.example/device",\n'
                             '  "user_code": "QRST-5678"\n}\n'))


if __name__ == "__main__":
    quvo_harness.main()
