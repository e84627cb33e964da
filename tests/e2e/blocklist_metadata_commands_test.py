"""End-to-end tests of quvo's blocklist-rule commands (create, bulk create, edit, delete, list and test
blocklist rules) and metadata commands (create, bulk create, delete and list metadata) against the fake
repository server. Run: blocklist_metadata_commands_test.py PATH_TO_QUVO."""
import json
import os
import subprocess
import threading
import time

import quvo_harness

pretty = quvo_harness.pretty

NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")


RULE_KEYS = ["id", "priority", "package_name", "version", "source_id", "source_type", "repo_id", "license",
             "license_types", "vulns", "deleted_packages", "min_severity", "block_unscored", "exception",
             "description", "source_name", "repo"]


def rule(id, **set):
    """A stored rule as the server sends it, every key in the record's order."""
    r = {k: None for k in RULE_KEYS}
    r.update(id=id, priority=100, vulns=False, deleted_packages=False, exception=False)
    r.update(set)
    return r


def rule_text(id, package, priority=100):
    return "ID: %d\tPriority: %d\n-- Match criteria: \n\t- Package name: %s" % (id, priority, package)


def request(**fields):
    """A rule as quvo sends it: the id always, license_types null unless given."""
    body = {"id": 0, "license_types": None}
    body.update(fields)
    return body


def entry(id, package, key, value, constraints=None):
    e = {"id": id}
    if package:
        e["package_name"] = package
    e.update(key=key, value=value)
    if constraints:
        e["constraints"] = constraints
    return e


def entry_text(id, package, key, value, version=None):
    text = "ID: %d %s\n-- Data:\n\t- Key: %s\n\t- Value: %s" % (
        id, "(Package: %s)" % package if package else "(global)", key, value)
    if version:
        text += "\n-- Constraints:\n\t- Version: %s" % version
    return text


# How long a silent writer stays silent when quvo does not end first. Under wine a read of a Unix pipe
# cannot be given up: quvo takes its answer from the file after its wait, as elsewhere, but its reader
# keeps the process until the pipe speaks or closes.
SILENT_AT_MOST = 30


def fed(case, args, writes):
    """Runs quvo with standard input written as (delay in seconds, text) steps, then closed; quvo may end
    before the writes do. Steps without a delay are in the pipe before quvo starts, so its wait for the
    first bytes can never miss them; a step with the delay None comes only once quvo has ended (a writer
    silent for as long as quvo waits, however slowly it runs), or after SILENT_AT_MOST seconds. Gives (out, err, rc) and the seconds the
    run took."""
    reader, writer = os.pipe()
    at_once = [text for delay, text in writes if delay == 0]
    later = [(delay, text) for delay, text in writes if delay != 0]
    for text in at_once:
        os.write(writer, text.encode())
    start = time.monotonic()
    p = subprocess.Popen(quvo_harness.command(args), env=case.env(), cwd=case.work, stdin=reader,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    os.close(reader)
    ended = threading.Event()

    def feed():
        try:
            for delay, text in later:
                if delay is None:
                    ended.wait(SILENT_AT_MOST)
                else:
                    time.sleep(delay)
                os.write(writer, text.encode())
        except BrokenPipeError:
            pass  # quvo stopped listening, which is what some cases check
        finally:
            os.close(writer)

    feeder = threading.Thread(target=feed)
    feeder.start()
    out, err = p.stdout.read(), p.stderr.read()
    p.wait(timeout=60)
    elapsed = time.monotonic() - start
    ended.set()
    feeder.join()
    p.stdout.close()
    p.stderr.close()
    return (out, err, p.returncode), elapsed


class Case(quvo_harness.RuleCase):
    def check(self, args, rules=(), stdin="", **kwargs):
        """Standard input is empty unless given."""
        return super().check(args, rules, stdin=stdin, **kwargs)


class CreateRule(Case):
    def test_only_the_given_options_are_sent(self):
        every = ["--package-name=a", "--version=<1.0", "--license=GPL", "--license-types=MIT,Unknown",
                 "--source=cran", "--repo=r", "--vulns", "--deleted-packages", "--exception", "--priority=7",
                 "--description=d", "--bioconductor", "--min-severity=7.5", "--block-unscored"]
        cases = [
            (["--package-name=a", "--version=<1.0"], request(package_name="a", version="<1.0")),
            (every, request(package_name="a", version="<1.0", license="GPL", license_types="MIT,Unknown",
                            source="cran", repo="r", vulns=True, deleted_packages=True, exception=True,
                            priority=7, description="d", bioconductor=True, min_severity=7.5,
                            block_unscored=True)),
            # Explicit empty texts, false and zero are sent; the defaults never are.
            (["--description=", "--exception=false", "--priority=0", "--min-severity=0", "--license-types="],
             request(description="", exception=False, priority=0, min_severity=0, license_types="")),
            # Neither a global option nor --succeed-on-existing is a criterion, but either passes the check.
            (["--succeed-on-existing"], request()),
            (["-o", "human"], request()),
        ]
        for args, body in cases:
            with self.subTest(args=args):
                self.check(["create", "blocklist-rule"] + args, [("POST", "/blocklist/rules", [{"json": rule(3, package_name="a")}])],
                           out="Rule successfully created.\n\n%s\n" % rule_text(3, "a"),
                           requests=[("POST", "/__api__/blocklist/rules", body)])

    def test_json_and_aliases(self):
        answered = rule(4, package_name="a&b", source_name="cran", min_severity=7.5, block_unscored=False)
        for name in ("blocklist-rule", "blocklist-rules", "blocklist", "bl"):
            with self.subTest(name):
                r = self.check(["create", name, "--package-name=a&b", "-o", "json"],
                               [("POST", "/blocklist/rules", [{"json": answered}])],
                               out=pretty(answered).replace("&", "\\u0026"),
                               requests=[("POST", "/__api__/blocklist/rules", request(package_name="a&b"))])
        self.check(["create", "bl", "--package-name=a&b"], [("POST", "/blocklist/rules", [{"json": answered}])],
                   out="Rule successfully created.\n\nID: 4\tPriority: 100\n-- Match criteria: \n\t- Package name: a&b"
                       "\n\t- Source: cran\n\t- Minimum Severity Score: 7.5\n\t- Allow Unscored Vulnerabilities: yes\n",
                   requests=[("POST", "/__api__/blocklist/rules", request(package_name="a&b"))])

    def test_without_criteria(self):
        self.check(["create", "blocklist-rule"], err="Error: blocklist rules must have at least one criteria\n", rc=1)
        # The client comes first.
        self.check(["create", "blocklist-rule"], err=NO_TOKEN, rc=1, token=False)

    def test_existing_rule(self):
        exists = [("POST", "/blocklist/rules", [quvo_harness.api_error(422, "rule exists")])]
        conflict = [("POST", "/blocklist/rules", [quvo_harness.api_error(409, "conflict")])]
        sent = [("POST", "/__api__/blocklist/rules", request(package_name="a"))]
        for fmt in ("human", "json"):
            with self.subTest(fmt):
                self.check(["create", "bl", "--package-name=a", "--succeed-on-existing", "-o", fmt], exists,
                           out="Rule already exists.\n", requests=sent)
        self.check(["create", "bl", "--package-name=a"], exists, err="Error: rule exists\n", rc=1, requests=sent)
        self.check(["create", "bl", "--package-name=a", "--succeed-on-existing"], conflict,
                   err="Error: conflict\n", rc=1, requests=sent)


class EditRule(Case):
    def test_edits(self):
        cases = [
            (["--deleted-packages"], request(id=5, deleted_packages=True)),
            (["--exception=false"], request(id=5, exception=False)),
            (["--version=", "--license-types=", "--priority=1"], request(id=5, version="", license_types="", priority=1)),
            # A global option is the other option: the request then carries the id alone.
            (["-o", "human"], request(id=5)),
        ]
        for args, body in cases:
            with self.subTest(args=args):
                self.check(["edit", "blocklist-rule", "--id=5"] + args,
                           [("POST", "/blocklist/rules/5", [{"json": rule(5, package_name="a")}])],
                           out="Rule successfully edited.\n\n%s\n" % rule_text(5, "a"),
                           requests=[("POST", "/__api__/blocklist/rules/5", body)])
        self.check(["edit", "bl", "--id=5", "--vulns", "-o", "json"],
                   [("POST", "/blocklist/rules/5", [{"json": rule(5, vulns=True)}])], out=pretty(rule(5, vulns=True)),
                   requests=[("POST", "/__api__/blocklist/rules/5", request(id=5, vulns=True))])

    def test_checks_in_order(self):
        self.check(["edit", "blocklist-rule", "--vulns"], err='Error: required flag(s) "id" not set\n', rc=1)
        self.check(["edit", "blocklist-rule", "--id=0", "--vulns"], err=NO_TOKEN, rc=1, token=False)
        self.check(["edit", "blocklist-rule", "--id=0", "--vulns"],
                   err="Error: must specify a valid rule ID for editing\n", rc=1)
        self.check(["edit", "blocklist-rule", "--id=5"],
                   err="Error: must specify at least one other flag besides --id\n", rc=1)

    def test_server_error(self):
        self.check(["edit", "bl", "--id=9", "--vulns"], [("POST", "/blocklist/rules/9", [quvo_harness.api_error(404, "no rule 9")])],
                   err="Error: no rule 9\n", rc=1, requests=[("POST", "/__api__/blocklist/rules/9", request(id=9, vulns=True))])


class DeleteRule(Case):
    def test_one_or_several(self):
        cases = [("7", "Rule successfully deleted.\n"), ("all", "Rules successfully deleted.\n"),
                 ("2-77", "Rules successfully deleted.\n"), ("3,4,9", "Rules successfully deleted.\n")]
        for ids, message in cases:
            for fmt in ("human", "json"):
                with self.subTest(ids=ids, fmt=fmt):
                    self.check(["delete", "blocklist-rule", "--id=" + ids, "-o", fmt],
                               [("DELETE", "/blocklist/rules/" + ids, [{"status": 200}])], out=message,
                               requests=[("DELETE", "/__api__/blocklist/rules/" + ids, None)])

    def test_aliases_select_the_sub_command(self):
        for name in ("blocklist-rules", "blocklist", "bl"):
            with self.subTest(name):
                self.check(["delete", name, "--id=7"], [("DELETE", "/blocklist/rules/7", [{"status": 200}])],
                           out="Rule successfully deleted.\n", requests=[("DELETE", "/__api__/blocklist/rules/7", None)])

    def test_errors(self):
        # The id is checked before the client is obtained.
        self.check(["delete", "blocklist-rule"], err="Error: must specify a valid rule ID to delete rule(s)\n", rc=1,
                   token=False)
        self.check(["delete", "blocklist-rule", "--id=7"], err=NO_TOKEN, rc=1, token=False)
        self.check(["delete", "bl", "--id=7"], [("DELETE", "/blocklist/rules/7", [quvo_harness.api_error(404, "no rule")])],
                   err="Error: no rule\n", rc=1, requests=[("DELETE", "/__api__/blocklist/rules/7", None)])


class ListRules(Case):
    def test_listings(self):
        two = [rule(3, package_name="a"), rule(1, package_name="b", priority=200)]
        cases = [
            ([], "human", "Blocklist is empty\n"),
            ([], "json", "[]\n"),
            (two, "human", "Rules are printed in order of execution\n\n%s\n\n%s\n" % (
                rule_text(3, "a"), rule_text(1, "b", 200))),
            (two, "json", pretty(two)),
        ]
        for rules, fmt, out in cases:
            for name in ("blocklist-rules", "blocklist-rule", "bl"):
                with self.subTest(rules=len(rules), fmt=fmt, name=name):
                    self.check(["list", name, "-o", fmt], [("GET", "/blocklist/rules", [{"json": rules}])], out=out,
                               requests=[("GET", "/__api__/blocklist/rules", None)])

    def test_errors(self):
        self.check(["list", "blocklist-rules"], err=NO_TOKEN, rc=1, token=False)
        self.answer([("GET", "/blocklist/rules", [{"status": 500, "body": "down"}])])
        r = self.quvo(["list", "blocklist-rules"], stdin="")
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith("Error: ") and "down" in r.err, r.err)


class TestRules(Case):
    def test_results(self):
        body = {"package_name": "a", "repo": "r", "version": "", "bioc_version": ""}
        blocked = {"blocked": True, "result_message": "Package a is blocked", "duration": "1.2ms",
                   "matched_rule": rule(3, package_name="a")}
        allowed = dict(blocked, blocked=False, result_message="Package a is allowed",
                       matched_rule=rule(3, package_name="a", exception=True))
        unmatched = {"blocked": False, "result_message": "Package a is allowed", "duration": "1ms"}
        cases = [
            (blocked, "human", "Package a is blocked\n\nBlocked by rule %s\n" % rule_text(3, "a")),
            (allowed, "human", "Package a is allowed\n\nAllowed by rule %s\n-- Exception: yes\n" % rule_text(3, "a")),
            (unmatched, "human", "Package a is allowed\nNo matching rules found\n"),
            (blocked, "json", pretty(blocked)),
            (unmatched, "json", pretty(unmatched)),
        ]
        for result, fmt, out in cases:
            with self.subTest(result=result["result_message"], fmt=fmt):
                self.check(["test", "blocklist-rules", "--package-name=a", "--repo=r", "-o", fmt],
                           [("POST", "/test/blocklist", [{"json": result}])], out=out,
                           requests=[("POST", "/__api__/test/blocklist", body)])
        self.check(["test", "bl", "--package-name=a", "--repo=r", "--version=1.0", "--bioc-version=3.17"],
                   [("POST", "/test/blocklist", [{"json": unmatched}])], out="Package a is allowed\nNo matching rules found\n",
                   requests=[("POST", "/__api__/test/blocklist",
                              {"package_name": "a", "repo": "r", "version": "1.0", "bioc_version": "3.17"})])

    def test_checks_in_order(self):
        self.check(["test", "blocklist-rules", "--repo=r"], err='Error: required flag(s) "package-name" not set\n', rc=1)
        self.check(["test", "blocklist-rules", "--package-name=", "--repo="], err=NO_TOKEN, rc=1, token=False)
        self.check(["test", "blocklist-rules", "--package-name=", "--repo="],
                   err="Error: to test blocklist-rules set the --repo flag\n", rc=1)
        self.check(["test", "blocklist-rules", "--package-name=", "--repo=r"],
                   err="Error: to test blocklist-rules set the --package-name flag\n", rc=1)

    def test_group_shows_its_help(self):
        r = self.quvo(["test"], stdin="")
        self.assertEqual((r.rc, r.err), (0, ""))
        self.assertIn("blocklist-rules", r.out)


BULK = [("POST", "/blocklist/rules/bulk", [{"json": {"accepted": [rule(3, package_name="a")], "rejected": []}}])]
BULK_OUT = pretty({"accepted": [rule(3, package_name="a")], "rejected": []})
BULK_SENT = [("POST", "/__api__/blocklist/rules/bulk", {"rules": [request(package_name="a")], "fail_all": False})]


class BulkRules(Case):
    def test_example(self):
        example = {"id": 1, "priority": 2, "package_name": "ggplot2", "version": "2.0", "source_id": 3,
                   "source_type": 4, "repo_id": None, "license": "MIT", "license_types": "GPL-1.0-or-later",
                   "vulns": True, "deleted_packages": False, "min_severity": 10, "block_unscored": True,
                   "exception": True, "description": "This is a description", "source_name": "cran", "repo": "cran"}
        self.check(["create", "bulk-blocklist-rules", "--show-example", "-o", "json"],
                   out=json.dumps(example, separators=(",", ":")) + "\n\nSee also 'quvo create blocklist-rule --help'\n")
        # The client comes first even here.
        self.check(["create", "bulk-bl", "--show-example"], err=NO_TOKEN, rc=1, token=False)

    def test_input_from_standard_input_or_a_file(self):
        path = self.write("bulk.json", '[{"package_name": "a", "unknown": 1}]')
        other = self.write("other.json", '[{"package_name": "other"}]')
        for fmt in ("human", "json"):  # the result is JSON either way
            with self.subTest(fmt=fmt):
                self.check(["create", "bulk-blocklist-rules", "--path=" + path, "-o", fmt], BULK, out=BULK_OUT,
                           requests=BULK_SENT)
        # Piped input wins over --path.
        self.check(["create", "bulk-bl", "--path=" + other], BULK, out=BULK_OUT, requests=BULK_SENT,
                   stdin='[{"package_name": "a"}]')
        self.check(["create", "bulk-bl", "--fail-all"], BULK, out=BULK_OUT, stdin='[{"package_name": "a"}]',
                   requests=[(BULK_SENT[0][0], BULK_SENT[0][1], dict(BULK_SENT[0][2], fail_all=True))])

    def test_input_errors(self):
        bad = self.write("bad.json", '{"package_name": "a"}')
        self.check(["create", "bulk-bl"], err="Error: '--path' must be set to a valid file\n", rc=1)
        missing = os.path.join(self.work, "missing.json")
        self.check(["create", "bulk-bl", "--path=" + missing],
                   err="Error: open %s: no such file or directory\n" % missing, rc=1)
        r = self.quvo(["create", "bulk-bl", "--path=" + bad], stdin="")
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith("Error: json: cannot unmarshal object"), r.err)
        r = self.quvo(["create", "bulk-bl"], stdin="[{")
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertEqual(r.err, "Error: unexpected end of JSON input\n")
        self.assertEqual(self.requests(), [])

    def test_standard_input_that_begins_in_time_is_taken_whole(self):
        """Input whose first bytes come within 200 ms is read to its end, however large or slow."""
        other = self.write("other.json", '[{"package_name": "other"}]')
        big = '[{"package_name": "a", "description": "%s"}]' % ("x" * (20 << 20))
        sent = [(BULK_SENT[0][0], BULK_SENT[0][1], dict(BULK_SENT[0][2], rules=[request(package_name="a",
                                                                                      description="x" * (20 << 20))]))]
        self.check(["create", "bulk-bl", "--path=" + other], BULK, out=BULK_OUT, requests=sent, stdin=big, timeout=300)
        # A slow writer: the first bytes at once, the rest seconds later.
        for args in ([], ["--path=" + other]):
            with self.subTest(args=args):
                self.answer(BULK)
                got, elapsed = fed(self, ["create", "bulk-bl"] + args, [(0, '[{"package_'), (2, 'name": "a"}]')])
                self.assertEqual(got, (BULK_OUT, "", 0))
                self.assertGreaterEqual(elapsed, 2)
                self.assertEqual(self.sent(), BULK_SENT)

    def test_standard_input_silent_for_200_ms_counts_as_none(self):
        """A writer that stays silent (a terminal, a producer that starts late) is given up after 200 ms."""
        path = self.write("bulk.json", '[{"package_name": "a"}]')
        for args, out, err, rc in [([], "", "Error: '--path' must be set to a valid file\n", 1),
                                   (["--path=" + path], BULK_OUT, "", 0)]:
            with self.subTest(args=args):
                self.answer(BULK)
                got, elapsed = fed(self, ["create", "bulk-bl"] + args, [(None, '[{"package_name": "piped"}]')])
                self.assertEqual(got, (out, err, rc))
                self.assertGreaterEqual(elapsed, 0.2)
                self.assertEqual(self.sent(), BULK_SENT if rc == 0 else [])  # the file's rule, not the piped one

    def test_unreadable_standard_input_ends_the_run(self):
        fd = os.open("/", os.O_RDONLY)
        try:
            self.answer(BULK)
            done = subprocess.run(quvo_harness.command(["create", "bulk-bl", "--path=x"]), env=self.env(), cwd=self.work,
                                  stdin=fd, capture_output=True, text=True, timeout=30)
        finally:
            os.close(fd)
        self.assertEqual((done.stdout, done.stderr, done.returncode),
                         ("", "Failed to read STDIN: 'read /dev/stdin: is a directory'\n", 1))
        self.assertEqual(self.requests(), [])

    def test_refusals(self):
        stdin = '[{"package_name": "a"}]'
        whole = [("POST", "/blocklist/rules/bulk", [quvo_harness.api_error(422, "all refused")])]
        self.check(["create", "bulk-bl"], whole, err="Error: all refused\n", rc=1, requests=BULK_SENT, stdin=stdin)
        rejected = dict(rule(0, package_name="b"), error="duplicate")
        del rejected["id"]  # a refused rule has no id, which its printed form leaves out
        some = {"accepted": [rule(3, package_name="a")], "rejected": [rejected]}
        self.check(["create", "bulk-bl"], [("POST", "/blocklist/rules/bulk", [{"status": 422, "json": some}])],
                   out=pretty(some), requests=BULK_SENT, stdin=stdin)
        proxy = [("POST", "/blocklist/rules/bulk", [{"status": 502, "body": "<html>bad gateway</html>"}])]
        self.answer(proxy)
        r = self.quvo(["create", "bulk-bl"], stdin=stdin)
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith("Error: invalid character '<'"), r.err)


class CreateMetadata(Case):
    def test_created(self):
        answered = entry(4, "a", "score", "10", [{"version": "2.0"}])
        cases = [
            (["--package-name=a"], {"package_name": "a", "key": "score", "value": "10"}),
            # A version alone is enough of a constraint.
            (["--version=2.0"], {"key": "score", "value": "10", "version": "2.0"}),
            (["--package-name=a", "--source=s", "--repo=r", "--version=2.0", "--update-existing"],
             {"package_name": "a", "key": "score", "value": "10", "source": "s", "repo": "r", "version": "2.0",
              "allow_update": True}),
        ]
        for args, body in cases:
            for name in ("metadata", "md"):
                with self.subTest(args=args, name=name):
                    self.check(["create", name, "--key=score", "--value=10"] + args,
                               [("POST", "/metadata/records", [{"json": answered}])],
                               out="Metadata successfully created.\n\n%s\n" % entry_text(4, "a", "score", "10", "2.0"),
                               requests=[("POST", "/__api__/metadata/records", body)])
        self.check(["create", "md", "--key=score", "--value=10", "--package-name=a", "-o", "json"],
                   [("POST", "/metadata/records", [{"json": answered}])], out=pretty(answered),
                   requests=[("POST", "/__api__/metadata/records", {"package_name": "a", "key": "score", "value": "10"})])

    def test_checks_in_order(self):
        self.check(["create", "metadata"], err=NO_TOKEN, rc=1, token=False)
        self.check(["create", "metadata", "--key=k", "--value=v"],
                   err="Error: arguments must include at least one of '--package-name', '--source', '--repo', or "
                       "'--version'\n", rc=1)
        for args in (["--key=k"], ["--value=v"], []):
            with self.subTest(args=args):
                self.check(["create", "metadata", "--repo=r"] + args,
                           err="Error: arguments must include '--key' and '--value'\n", rc=1)

    def test_existing_entry(self):
        exists = [("POST", "/metadata/records", [quvo_harness.api_error(422, "entry exists")])]
        sent = [("POST", "/__api__/metadata/records", {"package_name": "a", "key": "k", "value": "v"})]
        for fmt in ("human", "json"):
            with self.subTest(fmt):
                self.check(["create", "md", "--package-name=a", "--key=k", "--value=v", "--succeed-on-existing",
                            "-o", fmt], exists, out="Metadata already exists.\n", requests=sent)
        self.check(["create", "md", "--package-name=a", "--key=k", "--value=v"], exists, err="Error: entry exists\n",
                   rc=1, requests=sent)


class DeleteMetadata(Case):
    def test_deleted(self):
        for ids in ("3", "3,4,9", "all"):
            for fmt in ("human", "json"):
                with self.subTest(ids=ids, fmt=fmt):
                    self.check(["delete", "metadata", "--id=" + ids, "-o", fmt],
                               [("DELETE", "/metadata/records/" + ids, [{"status": 204}])],
                               out="Metadata successfully deleted.\n",
                               requests=[("DELETE", "/__api__/metadata/records/" + ids, None)])
        self.check(["delete", "md", "--id=3"], [("DELETE", "/metadata/records/3", [{"status": 204}])],
                   out="Metadata successfully deleted.\n", requests=[("DELETE", "/__api__/metadata/records/3", None)])

    def test_errors(self):
        self.check(["delete", "metadata"], err="Error: must specify a valid ID to delete metadata\n", rc=1, token=False)
        self.check(["delete", "metadata", "--id=3"], err=NO_TOKEN, rc=1, token=False)
        self.check(["delete", "md", "--id=3"], [("DELETE", "/metadata/records/3", [quvo_harness.api_error(404, "gone")])],
                   err="Error: gone\n", rc=1, requests=[("DELETE", "/__api__/metadata/records/3", None)])


class ListMetadata(Case):
    LISTED = [("GET", "/__api__/metadata/records", None), ("GET", "/__api__/sources", None)]

    def test_listings(self):
        two = [entry(9, "", "approved", "yes"), entry(2, "a", "k", "v", [{"version": "1.0"}])]
        cases = [
            ([], "human", "No metadata found\n"),
            ([], "json", "[]\n"),
            (two, "human", "\n%s\n\n%s\n" % (entry_text(9, "", "approved", "yes"), entry_text(2, "a", "k", "v", "1.0"))),
            (two, "json", pretty(two)),
        ]
        for entries, fmt, out in cases:
            with self.subTest(entries=len(entries), fmt=fmt):
                self.check(["list", "md", "-o", fmt], [("GET", "/metadata/records", [{"json": entries}]),
                                                      ("GET", "/sources", [{"json": {"Sources": []}}])],
                           out=out, requests=self.LISTED)

    def test_a_failed_source_listing_fails_the_command(self):
        self.check(["list", "metadata"], [("GET", "/metadata/records", [{"json": [entry(1, "a", "k", "v")]}]),
                                          ("GET", "/sources", [quvo_harness.api_error(500, "no sources")])],
                   err="Error: no sources\n", rc=1, requests=self.LISTED)


MD_STDIN = '[{"package_name": "a", "key": "k", "value": "v", "allow_update": true}]'
MD_SENT_RECORD = {"package_name": "a", "key": "k", "value": "v", "allow_update": True}
MD_RESULT = {"affected": [entry(1, "a", "k", "v")], "rejected": []}


def md_bulk(status=200, body=None):
    return [("POST", "/metadata/records/bulk", [{"status": status, "json": MD_RESULT if body is None else body}])]


def md_sent(*records, fail_all=False):
    return [("POST", "/__api__/metadata/records/bulk", {"records": list(records), "fail_all": fail_all})]


class BulkMetadata(Case):
    def test_example(self):
        example = [
            {"package_name": "ggplot2", "key": "score", "value": "10", "source": "approved-source",
             "repo": "public-repo", "version": "2.0.3"},
            {"package_name": "tidyverse", "key": "score", "value": "9", "repo": "public-repo", "version": "2.0.3"},
            {"package_name": "plumber", "key": "approved", "value": "yes", "version": "2.0.3"},
        ]
        self.check(["create", "bulk-metadata", "--show-example"],
                   out=json.dumps(example, indent=2) + "\n\nSee also 'quvo create metadata --help'\n")
        self.check(["create", "bulk-md", "--show-example"], err=NO_TOKEN, rc=1, token=False)

    def test_inputs(self):
        path = self.write("bulk.json", MD_STDIN)
        csv = self.write("list.csv", "Package_Name,KEY,Value,Extra\na,k,v,x\n\"b,c\",k2,v2,y\n")
        header_only = self.write("header.csv", "package_name,key,value\n")
        # A spreadsheet's byte-order mark, before a bare or a quoted first name, and blanks around names.
        with_mark = self.write("mark.csv", "\ufeffpackage_name, key , value\na,k,v\n")
        quoted_mark = self.write("quoted.csv", '\ufeff"package_name",key,value\na,k,v\n')
        cases = [
            (["--path=" + path], "", md_sent(MD_SENT_RECORD)),
            (["--csv-in=" + csv, "--fail-all"], "",
             md_sent({"package_name": "a", "key": "k", "value": "v"}, {"package_name": "b,c", "key": "k2", "value": "v2"},
                     fail_all=True)),
            (["--csv-in=" + header_only], "", md_sent()),
            (["--csv-in=" + with_mark], "", md_sent({"package_name": "a", "key": "k", "value": "v"})),
            (["--csv-in=" + quoted_mark], "", md_sent({"package_name": "a", "key": "k", "value": "v"})),
            # Piped input wins over either file.
            (["--csv-in=" + csv], MD_STDIN, md_sent(MD_SENT_RECORD)),
            ([], MD_STDIN, md_sent(MD_SENT_RECORD)),
        ]
        for args, stdin, sent in cases:
            for fmt in ("human", "json"):
                with self.subTest(args=args, stdin=stdin, fmt=fmt):
                    self.check(["create", "bulk-metadata", "-o", fmt] + args, md_bulk(), out=pretty(MD_RESULT),
                               requests=sent, stdin=stdin)

    def test_standard_input_begun_in_time_or_silent(self):
        """As for bulk rules: begun within 200 ms it is read whole (wins over a file), silent it is none."""
        csv = self.write("list.csv", "package_name,key,value\nfile,k,v\n")
        from_file = md_sent({"package_name": "file", "key": "k", "value": "v"})
        big = '[{"package_name": "a", "key": "k", "value": "%s"}]' % ("v" * (20 << 20))
        self.check(["create", "bulk-md", "--csv-in=" + csv], md_bulk(), out=pretty(MD_RESULT), stdin=big, timeout=300,
                   requests=md_sent({"package_name": "a", "key": "k", "value": "v" * (20 << 20)}))
        for writes, sent, elapsed_at_least in [([(0, MD_STDIN[:20]), (2, MD_STDIN[20:])], md_sent(MD_SENT_RECORD), 2),
                                               ([(None, MD_STDIN)], from_file, 0.2)]:
            with self.subTest(writes=writes):
                self.answer(md_bulk())
                got, elapsed = fed(self, ["create", "bulk-md", "--csv-in=" + csv], writes)
                self.assertEqual(got, (pretty(MD_RESULT), "", 0))
                self.assertGreaterEqual(elapsed, elapsed_at_least)
                self.assertEqual(self.sent(), sent)

    def test_input_errors(self):
        path = self.write("bulk.json", MD_STDIN)
        csv = self.write("list.csv", "package_name,key,value\na,k,v\nb,k\n")
        bad = self.write("bad.json", "[1]")
        missing = os.path.join(self.work, "missing")
        self.check(["create", "bulk-md"], err="Error: '--path' must be set to a valid file\n", rc=1)
        for stdin in ("", MD_STDIN):
            with self.subTest(stdin=stdin):
                self.check(["create", "bulk-md", "--path=" + path, "--csv-in=" + csv],
                           err="Error: cannot use '--path' and '--csv-in' at the same time\n", rc=1, stdin=stdin)
        self.check(["create", "bulk-md", "--path=" + missing],
                   err="Error: unable to open file '%s': open %s: no such file or directory\n" % (missing, missing), rc=1)
        self.check(["create", "bulk-md", "--csv-in=" + missing],
                   err="Error: unable to parse input: open %s: no such file or directory\n" % missing, rc=1)
        self.check(["create", "bulk-md", "--csv-in=" + csv],
                   err="Error: unable to parse input: record on line 3: wrong number of fields\n", rc=1)
        self.check(["create", "bulk-md"], err="Error: unable to parse input: unexpected end of JSON input\n", rc=1,
                   stdin="[")
        r = self.quvo(["create", "bulk-md", "--path=" + bad], stdin="")
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith("Error: unable to parse input: json: cannot unmarshal number"), r.err)

    def test_refusals(self):
        rejected = {"Id": 0, "PackageName": "a", "Key": "k", "Value": "v", "Constraints": "", "Hash": "",
                    "error": "duplicate"}

        def refusal(affected, rejected_list):
            return {"code": 3, "error": "some refused", "payload": {"affected": affected, "rejected": rejected_list}}

        only_rejected = {"affected": [], "rejected": [rejected]}
        # Refused with only refusals: the result is printed and the run still fails.
        self.check(["create", "bulk-md"], md_bulk(422, refusal([], [rejected])), out=pretty(only_rejected),
                   err="Error: some refused\n", rc=1, requests=md_sent(MD_SENT_RECORD), stdin=MD_STDIN)
        # Refused with nothing to show: the error alone.
        self.check(["create", "bulk-md"], md_bulk(422, refusal([], [])), err="Error: some refused\n", rc=1,
                   requests=md_sent(MD_SENT_RECORD), stdin=MD_STDIN)
        # Refused, but some entries were made: printed, and a success.
        some = {"affected": [entry(1, "a", "k", "v")], "rejected": [rejected]}
        self.check(["create", "bulk-md"], md_bulk(422, refusal(some["affected"], [rejected])), out=pretty(some),
                   requests=md_sent(MD_SENT_RECORD), stdin=MD_STDIN)


if __name__ == "__main__":
    quvo_harness.main()
