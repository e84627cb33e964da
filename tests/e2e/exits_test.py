"""End-to-end tests of how quvo ends: each kind of command (a group that shows its help, a refused argument, a
read, a change with its secret from a file or standard input, a server's refusal, a bulk input from standard
input, a dead address) run again and again, every run with the same output, status and nothing more. A thread
still at work after main returns shows only now and then, as a fault or a sanitizer's report after the right
output. QV_E2E_EXIT_RUNS sets how often each kind runs (default 6; 200 for a long look).
Run: exits_test.py PATH_TO_QUVO."""
import os

import quvo_harness

GUID = "0f8fad5b-d9cb-469f-a165-70867728950e"
RUNS = int(os.environ.get("QV_E2E_EXIT_RUNS", "6"))
REVOKED = "Revoked token with GUID: %s\n" % GUID
BULK_IN = '[{"package_name": "a", "key": "k", "value": "v"}]'
BULK_RESULT = {"affected": [{"id": 1, "package_name": "a", "key": "k", "value": "v"}], "rejected": []}


class EveryKindEndsCleanly(quvo_harness.RuleCase):
    def kinds(self):
        """(name, arguments, rules, standard input, output, error, status, environment); output None: the
        same in every run, and not empty."""
        token_file = self.write("token", "abc.def\n")
        revoke = [("DELETE", "/tokens/abc.def", [{"json": {"guid": GUID}}])]
        return [
            ("group", ["revoke"], [], None, None, "", 0, {}),
            ("refused argument", ["revoke", "token"], [], None, "",
             "Error: You must provide either a --guid or --token value.\n", 1, {}),
            ("read", ["list", "tokens"], [("GET", "/tokens", [{"json": []}])], None, "No tokens available.\n", "",
             0, {}),
            ("token from a file", ["revoke", "token", "--token-path=" + token_file], revoke, None, REVOKED, "", 0,
             {}),
            ("token from standard input", ["revoke", "token", "--token-path", "-"], revoke, "abc.def\n", REVOKED,
             "", 0, {}),
            ("server refusal", ["revoke", "token", "--guid=" + GUID],
             [("DELETE", "/tokens/" + GUID, [{"status": 404, "json": {"error": "no token"}}])], None, "",
             "Error: no token\n", 1, {}),
            ("bulk standard input", ["create", "bulk-metadata"],
             [("POST", "/metadata/records/bulk", [{"json": BULK_RESULT}])], BULK_IN,
             quvo_harness.pretty(BULK_RESULT), "", 0, {}),
            ("dead address", ["list", "tokens"], [], None, "",
             'Error: Get "http://127.0.0.1:1/__api__/tokens": dial tcp 127.0.0.1:1: connect: connection refused\n',
             1, {"VANTOR_ADDRESS": "http://127.0.0.1:1"}),
        ]

    def test_every_run_of_every_kind_ends_the_same(self):
        for name, args, rules, stdin, out, err, rc, env in self.kinds():
            with self.subTest(name):
                self.answer(rules)
                first, wrong = None, []
                for i in range(RUNS):
                    r = self.quvo(args, stdin=stdin, env=env)
                    if first is None:
                        first = r.out
                        if out is None:
                            self.assertNotEqual(first, "")
                    if (r.out, r.err, r.rc) != (first if out is None else out, err, rc):
                        wrong.append((i + 1, r))
                # All the runs that went wrong, for how often it happens and how.
                self.assertEqual(wrong, [], "%d of %d runs" % (len(wrong), RUNS))


if __name__ == "__main__":
    quvo_harness.main()
