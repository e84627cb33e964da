"""End-to-end tests of quvo's token commands (create token, list tokens, revoke token) against the fake
repository server. Run: token_commands_test.py PATH_TO_QUVO."""

import os
import signal

import quvo_harness

pretty = quvo_harness.pretty

NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")
RECORD_IT = ("Generated an access token. Be sure to record this token immediately since you will not be able to "
             "retrieve it later.\n")
GUID = "0f8fad5b-d9cb-469f-a165-70867728950e"


class Case(quvo_harness.RuleCase):
    def check(self, args, rules=(), **kwargs):
        """Times are written in UTC."""
        return super().check(args, rules, env={"TZ": "UTC"}, **kwargs)


def created(key="vt_secret.abc"):
    return [{"json": {"guid": GUID, "subject": "u", "description": "d", "created": 1, "expires": 0, "info": None,
                      "revoked": False, "token": key}}]


def create_body(scope="global:admin", expires="never", description="d", subject="u", **more):
    body = {"scopes": [scope]}
    body.update(more)
    body.update({"description": description, "subject": subject, "expires_after_duration": expires})
    return body


REQUIRED = ["--scope=global:admin", "--description=d", "--user=u"]


class CreateToken(Case):
    def test_the_token_alone_on_standard_output(self):
        cases = [
            # (arguments, body sent)
            ([], create_body()),
            (["--expires=20d", "--sources=a,b", "--sources=c"], create_body(expires="20d", sources=["a", "b", "c"])),
            (["--expires=5h", "--repos=*"], create_body(expires="5h", repos_read=["*"])),
            # Never in any case and with blanks is not parsed, and is sent as typed.
            (["--expires= Never "], create_body(expires=" Never ")),
            # A negative number of days passes the local check.
            (["--expires=-1d"], create_body(expires="-1d")),
            (["--description=", "--user="], create_body(description="", subject="")),
        ]
        for args, body in cases:
            for fmt in ("human", "json"):  # the format changes nothing
                with self.subTest(args=args, fmt=fmt):
                    self.check(["create", "token", "-o", fmt] + REQUIRED + args, [("POST", "/tokens", created())],
                               out="vt_secret.abc\n", err=RECORD_IT, requests=[("POST", "/__api__/tokens", body)])

    def test_quiet_writes_only_the_token(self):
        for quiet in ("--quiet", "-q"):
            with self.subTest(quiet):
                self.check(["create", "token", quiet] + REQUIRED, [("POST", "/tokens", created("t<&>"))],
                           out="t<&>\n", requests=[("POST", "/__api__/tokens", create_body())])

    def test_deprecated_blocklist_is_noted_and_not_sent(self):
        self.check(["create", "token", "--blocklist", "--scope=blocklist:read", "--description=d", "--user=u"],
                   [("POST", "/tokens", created())], out="vt_secret.abc\n",
                   err="Flag --blocklist has been deprecated, the --scope flag will now be used to specify "
                       "blocklist\n" + RECORD_IT,
                   requests=[("POST", "/__api__/tokens", create_body("blocklist:read"))])

    def test_expiry_refused_before_any_request(self):
        cases = [
            ("20D", 'time: unknown unit "D" in duration "20D"'),
            ("1d2h", 'time: unknown unit "d" in duration "1d2h"'),
            ("soon", 'time: invalid duration "soon"'),
            ("", 'time: invalid duration ""'),
        ]
        for expires, message in cases:
            with self.subTest(expires):
                self.check(["create", "token", "--expires=" + expires] + REQUIRED,
                           err='Error: Error parsing flag "expires": %s\n' % message, rc=1)

    def test_failed_creation_prints_nothing_on_standard_output(self):
        self.check(["create", "token"] + REQUIRED,
                   [("POST", "/tokens", [{"status": 400, "json": {"code": 0, "error": "bad scope"}}])],
                   err="Error: bad scope\n", rc=1, requests=[("POST", "/__api__/tokens", create_body())])

    def test_required_options(self):
        for missing in range(3):
            args = REQUIRED[:missing] + REQUIRED[missing + 1:]
            name = REQUIRED[missing].split("=")[0][2:]
            with self.subTest(name):
                r = self.quvo(["create", "token"] + args)
                self.assertEqual((r.out, r.rc), ("", 1))
                self.assertIn('"%s"' % name, r.err)
                self.assertEqual(self.requests(), [])

    def test_missing_token_first(self):
        self.check(["create", "token", "--expires=bogus"] + REQUIRED, err=NO_TOKEN, rc=1, token=False)

    def test_help_hides_blocklist_and_names_the_upload_kinds(self):
        r = self.quvo(["create", "token", "--help"])
        self.assertEqual((r.err, r.rc), ("", 0))
        self.assertNotIn("--blocklist", r.out)
        self.assertIn("Only works for Git and Local sources. Use '*' to allow all sources.", " ".join(r.out.split()))


def token(guid, info, created=1776450703, expires=0, revoked=False, subject="", description="",
          allow_all=False, sources=()):
    return {"guid": guid, "subject": subject, "description": description, "created": created, "expires": expires,
            "info": info, "revoked": revoked, "allow_all_sources": allow_all,
            "sources": [{"id": i + 1, "name": n, "type": 0} for i, n in enumerate(sources)]}


TOKENS = [
    token(GUID.upper(), {"scopes": {"sources": [3], "repos": {"read": ["a", "b"]}}}, subject="ci@example.com",
          description="uploads", allow_all=True, sources=["ignored"]),
    token("7c9e6679-7425-40de-944b-e07fc1f90ae7", {"scopes": {"blocklist": "admin"}, "jqd_type": "api"},
          expires=1776537103, revoked=True, subject="app", sources=["a", "b"]),
    token("16fd2706-8baf-433b-82eb-8c7fada847da", {"sub": "x"}, created=0),
]


class ListTokens(Case):
    def test_both_forms(self):
        rules = [("GET", "/tokens", [{"json": TOKENS}])]
        sent = [("GET", "/__api__/tokens", None)]
        self.check(["list", "tokens"], rules, out=(
            "Tokens:\n"
            "  GUID: %s; Scopes: repos:read:[a,b],sources:write; Description: uploads; Expiry: never; "
            "Revoked: false; User: ci@example.com; Source(s): *; Created: 2026-04-17 18:31:43 UTC\n"
            "  GUID: 7c9e6679-7425-40de-944b-e07fc1f90ae7; Scopes: blocklist:admin; Description: ; "
            "Expiry: 2026-04-18 18:31:43 UTC; Revoked: true; User: app; Source(s): a,b; "
            "Created: 2026-04-17 18:31:43 UTC\n"
            "  GUID: 16fd2706-8baf-433b-82eb-8c7fada847da; Scopes: ; Description: ; Expiry: never; Revoked: false; "
            "User: ; Created: 1970-01-01 00:00:00 UTC\n") % GUID, requests=sent)
        self.check(["list", "tokens", "-o", "json"], rules, out=pretty([
            {"guid": GUID, "scopes": ["repos:read:[a,b]", "sources:write"], "description": "uploads",
             "user": "ci@example.com", "expiry": "never", "revoked": False, "sources": ["*"],
             "created": "2026-04-17 18:31:43 UTC"},
            {"guid": "7c9e6679-7425-40de-944b-e07fc1f90ae7", "scopes": ["blocklist:admin"], "description": "",
             "user": "app", "expiry": "2026-04-18 18:31:43 UTC", "revoked": True, "sources": ["a", "b"],
             "created": "2026-04-17 18:31:43 UTC"},
            {"guid": "16fd2706-8baf-433b-82eb-8c7fada847da", "scopes": None, "description": "", "user": "",
             "expiry": "never", "revoked": False, "sources": [], "created": "1970-01-01 00:00:00 UTC"}]),
            requests=sent)

    def test_no_tokens(self):
        rules = [("GET", "/tokens", [{"json": []}])]
        sent = [("GET", "/__api__/tokens", None)]
        self.check(["list", "tokens"], rules, out="No tokens available.\n", requests=sent)
        self.check(["list", "tokens", "-o", "json"], rules, out="[]\n", requests=sent)

    def test_filters(self):
        rules = [("GET", "/tokens", [{"json": []}])]
        cases = [
            (["--revoked=yes"], "?revoked=yes"),
            (["--expired=no"], "?expired=no"),
            (["--expired=yes", "--revoked=no"], "?revoked=no&expired=yes"),
            (["--revoked=", "--expired="], ""),
        ]
        for args, query in cases:
            with self.subTest(args=args):
                self.check(["list", "tokens"] + args, rules, out="No tokens available.\n",
                           requests=[("GET", "/__api__/tokens" + query, None)])

    def test_failures(self):
        cases = [
            (["--revoked=Yes", "--expired=maybe"], [], "Invalid value Yes for --revoked. Value values are 'yes' and 'no'.",
             []),
            (["--expired=maybe"], [], "Invalid value maybe for --expired. Value values are 'yes' and 'no'.", []),
            ([], [("GET", "/tokens", [{"json": [token(GUID, {"scopes": ["admin"]})]}])],
             "json: cannot unmarshal array into Go struct field CustomClaimsInfo.scopes of type "
             "map[string]interface {}", [("GET", "/__api__/tokens", None)]),
            ([], [("GET", "/tokens", [{"status": 403, "json": {"code": 0, "error": "forbidden"}}])], "forbidden",
             [("GET", "/__api__/tokens", None)]),
        ]
        for args, rules, message, sent in cases:
            for fmt in ("human", "json"):
                with self.subTest(args=args, fmt=fmt):
                    self.check(["list", "tokens", "-o", fmt] + args, rules, err="Error: " + message + "\n", rc=1,
                               requests=sent)

    def test_missing_token_first(self):
        self.check(["list", "tokens", "--revoked=maybe"], err=NO_TOKEN, rc=1, token=False)


class RevokeToken(Case):
    def test_by_guid_or_by_token_text(self):
        rules = [("DELETE", "/tokens/" + GUID, [{"json": {"guid": GUID}}]),
                 ("DELETE", "/tokens/abc.def%2Fg%3D", [{"json": {"guid": GUID}}])]
        for fmt in ("human", "json"):
            with self.subTest(fmt):
                self.check(["revoke", "token", "-o", fmt, "--guid=" + GUID], rules,
                           out="Revoked token with GUID: %s\n" % GUID,
                           requests=[("DELETE", "/__api__/tokens/" + GUID, None)])
                self.check(["revoke", "token", "-o", fmt, "--token=abc.def/g="], rules,
                           out="Revoked token with GUID: %s\n" % GUID,
                           requests=[("DELETE", "/__api__/tokens/abc.def%2Fg%3D", None)])

    def test_failures(self):
        cases = [
            ([], [], "You must provide either a --guid or --token value.", []),
            (["--guid=x", "--token=t"], [], "You may not provide both --guid and --token values.", []),
            (["--guid=not-a-guid"], [], "Invalid GUID value provided: invalid UUID length: 10", []),
            (["--guid=0f8fad5b-d9cb-469f-a165-70867728950z"], [], "Invalid GUID value provided: invalid UUID format",
             []),
            (["--guid=" + GUID], [("DELETE", "/tokens/" + GUID, [{"status": 404, "json": {"error": "no token"}}])],
             "no token", [("DELETE", "/__api__/tokens/" + GUID, None)]),
        ]
        for args, rules, message, sent in cases:
            with self.subTest(args=args):
                self.check(["revoke", "token"] + args, rules, err="Error: " + message + "\n", rc=1, requests=sent)

    def test_token_from_a_file_or_standard_input(self):
        path = self.write("token", "  abc.def/g=\n")
        rules = [("DELETE", "/tokens/abc.def%2Fg%3D", [{"json": {"guid": GUID}}])]
        for args, stdin in ((["--token-path=" + path], None), (["--token-path", "-"], "abc.def/g=\n\n")):
            with self.subTest(args):
                self.check(["revoke", "token"] + args, rules, out="Revoked token with GUID: %s\n" % GUID,
                           requests=[("DELETE", "/__api__/tokens/abc.def%2Fg%3D", None)], stdin=stdin)
        missing = os.path.join(self.work, "missing")
        cases = [
            (["--token=t", "--token-path=" + path], "use only one of --token and --token-path"),
            (["--guid=" + GUID, "--token-path=" + missing], "You may not provide both --guid and --token values."),
            (["--token-path="], "You must provide either a --guid or --token value."),
            (["--token-path=" + self.write("blank", " \n")], "You must provide either a --guid or --token value."),
            (["--token-path=" + missing], "Unable to read token: open %s: no such file or directory" % missing),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.check(["revoke", "token"] + args, err="Error: " + message + "\n", rc=1, requests=[])

    def test_token_file_without_end(self):
        sparse = os.path.join(self.work, "sparse")
        with open(sparse, "w") as f:
            f.truncate(100 << 30)
        for path in ("/dev/zero", sparse):
            with self.subTest(path):
                self.check(["revoke", "token", "--token-path=" + path],
                           err="Error: Unable to read token: read %s: larger than 4MB\n" % path, rc=1, requests=[])
        with open("/dev/zero", "rb") as zero:
            p = self.start(["revoke", "token", "--token-path", "-"], stdin=zero)
        out, err = p.communicate(timeout=60)
        self.assertEqual((out, err, p.returncode), ("", "Error: Unable to read token: read /dev/stdin: larger than "
                                                        "4MB\n", 1))
        fifo = os.path.join(self.work, "fifo")
        os.mkfifo(fifo)
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                r = self.stop_with(self.start(["revoke", "token", "--token-path", fifo]), sig)
                self.assertEqual((r.out, r.err, r.rc), ("", "Error: Unable to read token: context canceled\n", 1))
        self.assertEqual(self.requests(), [])

    def test_missing_token_first(self):
        self.check(["revoke", "token"], err=NO_TOKEN, rc=1, token=False)

    def test_revoke_alone_is_a_group(self):
        r = self.quvo(["revoke"])
        self.assertEqual((r.err, r.rc), ("", 0))
        self.assertIn("token", r.out)
        self.assertEqual(self.requests(), [])


if __name__ == "__main__":
    quvo_harness.main()
