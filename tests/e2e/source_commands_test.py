"""End-to-end tests of quvo's source commands (create source, edit source, list sources, sync,
list cran snapshots) against the fake repository server. Run: source_commands_test.py PATH_TO_QUVO."""
import json

import quvo_harness

pretty = quvo_harness.pretty

SUPPORTED = ("cran-snapshot, curated-cran, curated-pypi, git, git-python, local, local-python, local-vsx, "
             "or openvsx")
ALL_TYPES = ("bioconductor, cran, cran-snapshot, curated-cran, curated-pypi, git, git-python, local, "
             "local-python, local-vsx, openvsx, or pypi")
NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")


def source(id, name, type, **more):
    return dict({"id": id, "name": name, "type": type}, **more)


class Case(quvo_harness.RuleCase):
    def run_quvo(self, *args):
        r = self.quvo(args)
        return r.out, r.err, r.rc


DEFAULT_INCLUDE = "imports,depends,linking-to"


def create_body(name, type, pin="", **more):
    body = {"name": name, "type": type, "pin": pin}
    body.update(more)
    return body


class CreateSource(Case):
    def test_created_sources_in_both_forms(self):
        cases = [
            # (arguments, body sent, source answered, human output, JSON output)
            (["--name=a"], create_body("a", 0, include=DEFAULT_INCLUDE), source(1, "a", 0),
             "Source 'a':\n  Type:  Local\n", pretty({"id": 1, "name": "a", "type": "Local"})),
            (["--name=cc", "--type=curated-cran", "--snapshot=2017-11-07", "--strict", "--include=depends"],
             create_body("cc", 2, "2017-11-07", strict=True, include="depends"),
             source(2, "cc", 2, snapshot="2017-11-07", strict=True),
             "Source 'cc':\n  Type:  Curated CRAN - 2017-11-07 - Strict\n",
             pretty({"id": 2, "name": "cc", "type": "Curated CRAN", "snapshot": "2017-11-07", "strict": True})),
            (["--name=snap", "--type=cran-snapshot", "--snapshot=2020-07-09", "--no-archived"],
             create_body("snap", 6, "2020-07-09", include=DEFAULT_INCLUDE, no_archived=True),
             source(3, "snap", 6, snapshot="2020-07-09", no_archived=True),
             "Source 'snap':\n  Type:  CRAN Snapshot - 2020-07-09 - No Archived\n",
             pretty({"id": 3, "name": "snap", "type": "CRAN Snapshot", "snapshot": "2020-07-09",
                     "no_archived": True})),
            # Without a snapshot the type line carries no suffix, whatever the switches.
            (["--name=c2", "--type=curated-cran", "--no-archived"],
             create_body("c2", 2, include=DEFAULT_INCLUDE, no_archived=True),
             source(4, "c2", 2, strict=True, no_archived=True),
             "Source 'c2':\n  Type:  Curated CRAN\n",
             pretty({"id": 4, "name": "c2", "type": "Curated CRAN", "strict": True, "no_archived": True})),
            (["--name=v&<x>", "--type=local-vsx"], create_body("v&<x>", 12, include=DEFAULT_INCLUDE),
             source(5, "v&<x>", 12), "Source 'v&<x>':\n  Type:  Local VSX\n",
             '{\n  "id": 5,\n  "name": "v\\u0026\\u003cx\\u003e",\n  "type": "Local VSX"\n}\n'),
        ]
        for args, body, answer, human, js in cases:
            rules = [("POST", "/sources", [{"json": answer}])]
            sent = [("POST", "/__api__/sources", body)]
            with self.subTest(args=args):
                self.check(["create", "source"] + args, rules, out=human, requests=sent)
                self.check(["create", "source", "-o", "json"] + args, rules, out=js, requests=sent)

    def test_every_offered_type_is_sent_as_its_kind(self):
        kinds = {"local": 0, "curated-cran": 2, "git": 3, "cran-snapshot": 6, "local-python": 8,
                 "curated-pypi": 10, "git-python": 11, "local-vsx": 12, "openvsx": 13}
        for abbreviation, kind in kinds.items():
            with self.subTest(abbreviation):
                self.answer([("POST", "/sources", [{"json": source(9, "s", kind)}])])
                out, err, rc = self.run_quvo("create", "source", "--name=s", "--type=" + abbreviation)
                self.assertEqual((err, rc), ("", 0))
                self.assertEqual(self.sent()[0][2]["type"], kind)

    def test_option_checks_in_order_before_any_request(self):
        cases = [
            ([], "To create please use the --name flag."),
            (["--name=a b", "--type=bogus"], "Names cannot contain spaces."),
            (["--name=a", "--type=cran"], "Source type must be one of %s." % SUPPORTED),
            (["--name=a", "--type=CRAN"], "Source type must be one of %s." % SUPPORTED),
            (["--name=a", "--type=pypi", "--snapshot=x"], "Source type must be one of %s." % SUPPORTED),
            (["--name=a", "--type=Local"], "Source type must be one of %s." % SUPPORTED),
            (["--name=a", "--snapshot=2020-01-01", "--strict"],
             "The --snapshot flag may only be used when creating curated-cran or cran-snapshot sources."),
            (["--name=a", "--type=cran-snapshot", "--strict", "--no-archived"],
             "The --strict flag may only be used when creating curated-cran sources."),
            (["--name=a", "--type=git", "--no-archived"],
             "The --no-archived flag may only be used with curated-CRAN or CRAN snapshot sources."),
            (["--name=a", "--type=curated-cran", "--strict", "--no-archived", "--include=all"],
             "The --strict and --no-archived flags may not be used together."),
            (["--name=a", "--type=local", "--include=imports,depends,linking-to"],
             "The --include flag may only be used when creating curated-CRAN sources."),
            (["--name=a", "--type=cran-snapshot", "--include=none"],
             "The --include flag may only be used when creating curated-CRAN sources."),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.check(["create", "source"] + args, err="Error: " + message + "\n", rc=1)

    def test_missing_token_is_reported_before_the_options(self):
        self.check(["create", "source", "--name=a b"], err=NO_TOKEN, rc=1, token=False)

    def test_existing_source(self):
        exists = [("POST", "/sources", [{"status": 422, "json": {"code": 0, "error": "source exists"}}])]
        conflict = [("POST", "/sources", [{"status": 409, "json": {"code": 0, "error": "conflict"}}])]
        sent = [("POST", "/__api__/sources", create_body("a", 0, include=DEFAULT_INCLUDE))]
        for fmt in ("human", "json"):
            with self.subTest(fmt):
                self.check(["create", "source", "--name=a", "--succeed-on-existing", "-o", fmt], exists,
                           out="Source 'a' already exists.\n", requests=sent)
        self.check(["create", "source", "--name=a"], exists, err="Error: source exists\n", rc=1, requests=sent)
        self.check(["create", "source", "--name=a", "--succeed-on-existing"], conflict, err="Error: conflict\n",
                   rc=1, requests=sent)

    def test_an_answer_without_a_source(self):
        self.check(["create", "source", "--name=a"], [("POST", "/sources", [{"body": "null"}])],
                   err="Error: Unable to create source.\n", rc=1,
                   requests=[("POST", "/__api__/sources", create_body("a", 0, include=DEFAULT_INCLUDE))])

    def test_help_lists_the_offered_types(self):
        out, err, rc = self.run_quvo("create", "source", "--help")
        self.assertEqual((err, rc), ("", 0))
        self.assertIn("Optional. The type of source. Must be one of %s. Defaults to 'local'." % SUPPORTED, out)
        self.assertIn("  quvo create source --name=[source name] --type=[cran-snapshot|curated-cran|curated-pypi|"
                      "git|git-python|local|local-python|local-vsx|openvsx]\n", out)


def listing(*sources):
    return [{"json": {"Sources": list(sources)}}]


class EditSource(Case):
    def rename_body(self, name):
        return {"id": 0, "name": name, "created": "0001-01-01T00:00:00Z", "last_sync": None, "type": 0,
                "version": "", "tran_create": None, "include": None, "replaced_by": None, "order": None}

    def test_rename_then_show_the_renamed_source(self):
        rules = [("GET", "/sources", [{"json": {"Sources": [source(1, "a b/c", 2, snapshot="2020-01-01")]}},
                                      {"json": {"Sources": [source(1, "new", 2, snapshot="2020-01-01")]}}]),
                 ("POST", "/sources/a+b%2Fc", [{"status": 204}])]
        sent = [("GET", "/__api__/sources", None), ("POST", "/__api__/sources/a+b%2Fc", self.rename_body("new")),
                ("GET", "/__api__/sources", None)]
        self.check(["edit", "source", "--name=a b/c", "--new-name=new"], rules,
                   out="Source 'new':\n  Type:  Curated CRAN - 2020-01-01\n", requests=sent)
        self.check(["edit", "source", "--name=a b/c", "--new-name=new", "--output-format=json"], rules,
                   out=pretty({"id": 1, "name": "new", "type": "Curated CRAN", "snapshot": "2020-01-01"}),
                   requests=sent)

    def test_failures(self):
        old = {"Sources": [source(1, "old", 0)]}
        cases = [
            (["--new-name=n"], [], "To edit a source, please use the --name flag.", []),
            (["--name=old"], [], "To edit a source, please use the --new-name flag.", []),
            # The lookup is exact: a name differing in case is not found and nothing is renamed.
            (["--name=OLD", "--new-name=n"], [("GET", "/sources", [{"json": old}])],
             "Unable to locate source 'OLD'.", [("GET", "/__api__/sources", None)]),
            (["--name=old", "--new-name=n"],
             [("GET", "/sources", [{"json": old}]),
              ("POST", "/sources/old", [{"status": 400, "json": {"code": 0, "error": "name taken"}}])],
             "name taken", [("GET", "/__api__/sources", None), ("POST", "/__api__/sources/old", self.rename_body("n"))]),
            # The source vanished after the rename.
            (["--name=old", "--new-name=n"],
             [("GET", "/sources", [{"json": old}, {"json": {"Sources": []}}]),
              ("POST", "/sources/old", [{"status": 204}])],
             "Unable to locate source 'n'.",
             [("GET", "/__api__/sources", None), ("POST", "/__api__/sources/old", self.rename_body("n")),
              ("GET", "/__api__/sources", None)]),
        ]
        for args, rules, message, sent in cases:
            with self.subTest(args=args):
                self.check(["edit", "source"] + args, rules, err="Error: " + message + "\n", rc=1, requests=sent)

    def test_missing_token_first(self):
        self.check(["edit", "source"], err=NO_TOKEN, rc=1, token=False)


MIXED = [source(1, "local", 0), source(2, "cc", 2, snapshot="2020-01-01", strict=True, no_archived=True),
         source(3, "snap", 6, snapshot="2021-02-03"), source(4, "cc2", 2), source(5, "py", 8)]


def repo(id, name, type):
    return {"id": id, "name": name, "type": ["R", "Python", "Bioconductor", "VSX"][type], "hidden": False}


def full_source(id, name, type, created="0001-01-01T00:00:00Z", **more):
    """A source as quvo writes the whole record."""
    out = {"id": id, "name": name, "created": created, "last_sync": None, "type": type, "version": "",
           "tran_create": None}
    for key in ("strict", "no_archived"):
        if more.get(key):
            out[key] = True
    out.update({"include": more.get("include"), "replaced_by": None, "order": None})
    for key in ("bioc_version", "snapshot"):
        if more.get(key):
            out[key] = more[key]
    return out


class ListSources(Case):
    def test_all_sources(self):
        rules = [("GET", "/sources", listing(*MIXED))]
        sent = [("GET", "/__api__/sources", None)]
        self.check(["list", "sources"], rules, out=(
            "Sources:\n--local (Local)\n--cc (Curated CRAN - 2020-01-01 - Strict - No Archived)\n"
            "--snap (CRAN Snapshot - 2021-02-03)\n--cc2 (Curated CRAN)\n--py (Local Python)\n"), requests=sent)
        self.check(["list", "sources", "-o", "json"], rules, out=pretty([
            {"id": 1, "name": "local", "type": "Local"},
            {"id": 2, "name": "cc", "type": "Curated CRAN", "snapshot": "2020-01-01", "strict": True,
             "no_archived": True},
            {"id": 3, "name": "snap", "type": "CRAN Snapshot", "snapshot": "2021-02-03", "no_archived": False},
            {"id": 4, "name": "cc2", "type": "Curated CRAN", "strict": False, "no_archived": False},
            {"id": 5, "name": "py", "type": "Local Python"}]), requests=sent)
        self.check(["list", "sources", "-o", "json"], [("GET", "/sources", listing())], out="[]\n", requests=sent)

    def test_by_type(self):
        rules = [("GET", "/sources", listing(*MIXED))]
        sent = [("GET", "/__api__/sources", None)]
        self.check(["list", "sources", "--type=curated-cran"], rules,
                   out="Sources:\n--cc (Curated CRAN - 2020-01-01 - Strict - No Archived)\n--cc2 (Curated CRAN)\n",
                   requests=sent)
        self.check(["list", "sources", "--type=local-python", "--output-format=json"], rules,
                   out=pretty([{"id": 5, "name": "py", "type": "Local Python"}]), requests=sent)
        self.check(["list", "sources", "--type=local-vsx"], rules,
                   err="Error: Unable to locate any sources of type 'local-vsx'.\n", rc=1, requests=sent)
        self.check(["list", "sources", "--type=Local"], rules,
                   err="Error: Source type must be one of %s.\n" % ALL_TYPES, rc=1)

    def test_by_repository(self):
        repos = ("GET", "/repos", [{"json": [repo(1, "r", 0), repo(2, "bioc", 2), repo(3, "empty", 0)]}])
        r_sources = [source(1, "local", 0), source(2, "cc", 2, strict=True),
                     source(3, "snap", 6, snapshot="2021-02-03", no_archived=True),
                     source(4, "bio", 7, bioc_version="3.18")]
        rules = [repos, ("GET", "/repos/r/sources", [{"json": r_sources}])]
        sent = [("GET", "/__api__/repos", None), ("GET", "/__api__/repos/r/sources", None)]
        self.check(["list", "sources", "--repo=r"], rules, out=(
            "Repository: r\nSources:\n - local (Local)\n - cc (Curated CRAN - Strict)\n"
            " - snap (CRAN Snapshot - 2021-02-03 - No Archived)\n - bio (Bioconductor - 3.18)\n"), requests=sent)
        self.check(["list", "sources", "--repo=r", "-o", "json"], rules, out=pretty([
            full_source(1, "local", 0), full_source(2, "cc", 2, strict=True),
            full_source(3, "snap", 6, no_archived=True, snapshot="2021-02-03"),
            full_source(4, "bio", 7, bioc_version="3.18")]), requests=sent)

        rules = [repos, ("GET", "/repos/empty/sources", [{"json": []}])]
        sent = [("GET", "/__api__/repos", None), ("GET", "/__api__/repos/empty/sources", None)]
        self.check(["list", "sources", "--repo=empty"], rules, out="Repository: empty\nSources:\n", requests=sent)
        self.check(["list", "sources", "--repo=empty", "-o", "json"], rules, out="[]\n", requests=sent)

        self.check(["list", "sources", "--repo=nope"], [repos], err="Error: Unable to locate repo 'nope'.\n", rc=1,
                   requests=[("GET", "/__api__/repos", None)])

    def test_bioconductor_repository_newest_release_first(self):
        versions = ["3.9", "", "3.18", "x.y", "3.10"]
        listed = [source(10 + i, "bioc-" + v, 7, bioc_version=v) for i, v in enumerate(versions)]
        rules = [("GET", "/repos", [{"json": [repo(2, "bioc", 2)]}]),
                 ("GET", "/repos/bioc/sources", [{"json": listed}])]
        self.answer(rules)
        out, err, rc = self.run_quvo("list", "sources", "--repo=bioc")
        self.assertEqual((err, rc), ("", 0))
        head = "Repository: bioc\nSources:\n - bioconductor (Bioconductor)\n    - Available versions: 3.18, 3.10, 3.9, "
        self.assertTrue(out.startswith(head), out)
        self.assertIn(out[len(head):], ("x.y, \n", ", x.y\n"))  # the unreadable and the missing release last
        out, err, rc = self.run_quvo("list", "sources", "--repo=bioc", "-o", "json")
        self.assertEqual([s["bioc_version"] for s in json.loads(out)[:3]], ["3.18", "3.10", "3.9"])

    def test_repo_and_type_together(self):
        self.check(["list", "sources", "--repo=r", "--type=local"],
                   err="Error: Cannot use both the --repo and --type flag at the same time.\n", rc=1)


SYNC_STARTED = [{"json": {"error": "", "source_id": 1, "source_name": "cran"}}]
DEPRECATED = "Flag --source has been deprecated, the --version flag is now used to specify the Bioconductor version.\n"


class Sync(Case):
    def test_each_type(self):
        cases = [
            # (arguments, path answered, answers, body sent, line printed)
            ([], "/sync", SYNC_STARTED, {"bioc_version": ""}, "CRAN synchronization complete.\n"),
            (["--type=cran", "--full-path=/data/cran.rsf", "--no-wait"], "/sync", SYNC_STARTED,
             {"bioc_version": "", "full_path": "/data/cran.rsf"}, "CRAN synchronization complete.\n"),
            (["--type=PyPI", "--wait", "--quiet"], "/sync-pypi-rsf", SYNC_STARTED, {"bioc_version": ""},
             "PyPI synchronization complete.\n"),
            (["--type=Bioconductor", "--version=3.18"], "/sync-bioc", SYNC_STARTED, {"bioc_version": "3.18"},
             "Bioconductor synchronization complete.\n"),
            (["--type=bioconductor"], "/sync-bioc", SYNC_STARTED, {"bioc_version": ""},
             "Bioconductor synchronization complete.\n"),
            (["--type=OpenVSX"], "/sync-openvsx", [{"status": 204}], None, "OpenVSX synchronization complete.\n"),
            (["--type=VULNS"], "/sync-vulns", [{"status": 204}], None, "Vulnerabilities synchronization complete.\n"),
        ]
        for args, path, answers, body, line in cases:
            for fmt in ("human", "json"):  # a confirmation line whatever the format
                with self.subTest(args=args, fmt=fmt):
                    self.check(["sync", "-o", fmt] + args, [("POST", path, answers)], out=line,
                               requests=[("POST", "/__api__" + path, body)])

    def test_deprecated_source_shares_the_version_variable(self):
        rules = [("POST", "/sync-bioc", SYNC_STARTED)]
        line = "Bioconductor synchronization complete.\n"
        for args, version in [(["--source=3.17"], "3.17"), (["--source=3.17", "--version=3.18"], "3.18"),
                              (["--version=3.18", "--source=3.17"], "3.17")]:
            with self.subTest(args=args):
                self.check(["sync", "--type=bioconductor"] + args, rules, out=line, err=DEPRECATED,
                           requests=[("POST", "/__api__/sync-bioc", {"bioc_version": version})])
        # Through --source too, a version needs the Bioconductor type.
        self.check(["sync", "--source=3.17"], err=DEPRECATED + "Error: The --version flag may only be used when "
                   "--type=bioconductor\n", rc=1)

    def test_failures(self):
        cases = [
            (["--wait", "--no-wait", "--type=nothing"], [], "Cannot use the --wait and --no-wait flags together.", []),
            (["--version=3.18"], [], "The --version flag may only be used when --type=bioconductor", []),
            (["--type=pypi", "--version=3.18"], [], "The --version flag may only be used when --type=bioconductor",
             []),
            (["--type=rsf"], [],
             "Sync type 'rsf' not recognized, valid types include: CRAN, PyPI, Bioconductor, OpenVSX\n", []),
            ([], [("POST", "/sync", [{"json": {"error": "already running"}}])], "sync failed with: already running",
             [("POST", "/__api__/sync", {"bioc_version": ""})]),
            (["--type=pypi"], [("POST", "/sync-pypi-rsf", [{"json": {"error": "no mirror"}}])],
             "sync failed with: no mirror", [("POST", "/__api__/sync-pypi-rsf", {"bioc_version": ""})]),
            (["--type=bioconductor", "--version=9"], [("POST", "/sync-bioc", [{"json": {"error": "no 9"}}])],
             "sync failed with: no 9", [("POST", "/__api__/sync-bioc", {"bioc_version": "9"})]),
            (["--type=openvsx"], [("POST", "/sync-openvsx", [{"status": 500, "json": {"error": "down"}}])], "down",
             [("POST", "/__api__/sync-openvsx", None)]),
            (["--type=vulns"], [("POST", "/sync-vulns", [{"status": 503}])],
             "The Brenn Vantor service is unavailable. Please check back soon.",
             [("POST", "/__api__/sync-vulns", None)]),
        ]
        for args, rules, message, sent in cases:
            with self.subTest(args=args):
                self.check(["sync"] + args, rules, err="Error: " + message + "\n", rc=1, requests=sent)

    def test_missing_token_first(self):
        self.check(["sync", "--wait", "--no-wait"], err=NO_TOKEN, rc=1, token=False)

    def test_help_hides_the_deprecated_and_the_internal_option(self):
        out, err, rc = self.run_quvo("sync", "--help")
        self.assertEqual((err, rc), ("", 0))
        self.assertIn("--version string", out)
        self.assertNotIn("--source", out)
        self.assertNotIn("--full-path", out)


def audit(id, published_to=None):
    return {"id": id, "created": "2024-01-01T00:00:00Z", "completed": None, "type": 1, "tag": "", "source_id": 1,
            "guid": "", "packages_added": None, "packages_updated": None, "packages_archived": None,
            "packages_removed": None, "action": "", "published_from": None, "published_to": published_to,
            "result": 0}


class ListCranSnapshots(Case):
    SNAPSHOTS = [audit(7, "2024-03-05T23:30:00-02:00"), audit(6, "2024-03-04T00:00:00Z"), audit(5)]
    TARGET = "/__api__/repos/ignored/sources/cran/transactions"

    def test_snapshots(self):
        rules = [("GET", "/repos/ignored/sources/cran/transactions", [{"json": self.SNAPSHOTS}])]
        hint = "\nOnly showing 100 snapshots, for more snapshots use the --count and --page flags.\n"
        lines = "2024-03-06\n2024-03-04\n5\n"
        self.check(["list", "cran", "snapshots"], rules, out=lines + hint,
                   requests=[("GET", self.TARGET + "?_limit=100&_page=1", None)])
        self.check(["list", "cran", "snapshots", "--count=3"], rules, out=lines,
                   requests=[("GET", self.TARGET + "?_limit=3&_page=1", None)])
        self.check(["list", "cran", "snapshots", "--page=2", "--count=100"], rules, out=lines,
                   requests=[("GET", self.TARGET + "?_limit=100&_page=2", None)])
        self.check(["list", "cran", "snapshots", "-o", "json"], rules, out=pretty(self.SNAPSHOTS),
                   requests=[("GET", self.TARGET + "?_limit=100&_page=1", None)])

    def test_failures(self):
        sent = [("GET", self.TARGET + "?_limit=100&_page=1", None)]
        cases = [
            (["snapshots", "--page=0"], [], "The --page and --count flags need to be greater than or equal to 1.",
             []),
            (["snapshots", "--count=-1"], [], "The --page and --count flags need to be greater than or equal to 1.",
             []),
            ([], [], "The 'list cran' command requires a subcommand of 'snapshots'.", []),
            (["snapshot"], [], "The 'list cran' command requires a subcommand of 'snapshots'.", []),
            (["snapshots"], [("GET", "/repos/ignored/sources/cran/transactions",
                              [{"status": 404, "json": {"error": "result set does not exist"}}])],
             "no snapshots available; you may need to run the sync command.", sent),
            (["snapshots"], [("GET", "/repos/ignored/sources/cran/transactions",
                              [{"status": 404, "json": {"error": "no such repo"}}])], "no such repo", sent),
        ]
        for args, rules, message, requests in cases:
            with self.subTest(args=args):
                self.check(["list", "cran"] + args, rules, err="Error: " + message + "\n", rc=1, requests=requests)

    def test_page_checked_before_the_client_and_the_word_after(self):
        self.check(["list", "cran", "snapshots", "--page=0"],
                   err="Error: The --page and --count flags need to be greater than or equal to 1.\n", rc=1,
                   token=False)
        self.check(["list", "cran"], err=NO_TOKEN, rc=1, token=False)


class LocalMode(Case):
    def test_over_the_servers_socket_without_a_token(self):
        self.answer([("GET", "/sources", listing(source(1, "a", 0)))])
        r = self.quvo(["list", "sources"], mode="local")
        self.assertEqual((r.out, r.err, r.rc), ("Sources:\n--a (Local)\n", "", 0))
        [request] = self.requests()
        self.assertEqual((request["transport"], request["target"]), ("unix", "/__api__/sources"))
        self.assertNotIn("authorization", [name.lower() for name, _ in request["headers"]])


if __name__ == "__main__":
    quvo_harness.main()
