"""End-to-end tests of quvo's listings of system requirements, binary distributions and licence types
(list requirements, list distributions, list license-types) against the fake repository server.
Run: listing_commands_test.py PATH_TO_QUVO."""
import json
import urllib.parse

import quvo_harness

pretty = quvo_harness.pretty

NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")
OPTIONS = ["--repo=r", "--packages=xml2", "--distribution=ubuntu", "--release=22.04"]


def repos(*kinds):
    """The repository listing: one repository per kind, named after its kind in lower case."""
    return [{"json": [{"id": i + 1, "name": k.lower(), "type": k, "hidden": False} for i, k in enumerate(kinds)]}]


def sysreqs_target(repo, *pairs):
    """The requirements request: the query's names in byte order, repeated names in the order given."""
    return "/__api__/repos/%s/sysreqs?%s" % (repo, urllib.parse.urlencode(sorted(pairs, key=lambda p: p[0])))


def names(*packages):
    return [("pkgname", p) for p in packages]


UBUNTU = [("distribution", "ubuntu"), ("release", "22.04")]


class Case(quvo_harness.RuleCase):
    def sent(self):
        """Only the targets: these listings send no bodies."""
        return self.targets()


REQS = {"requirements": [
    {"name": "xml2", "requirements": {"packages": ["libxml2-dev"], "install_scripts": ["apt-get install -y libxml2-dev"]}},
    # In the order of the record's fields, as quvo writes them back.
    {"name": "curl", "requirements": {"packages": ["libcurl4-openssl-dev"],
                                      "install_scripts": ["apt-get install -y libcurl4-openssl-dev"],
                                      "pre_install": [{"script": "pre.sh", "command": "apt-get update"}],
                                      "post_install": [{"script": "post.sh"}]}},
    {"name": "png", "requirements": {"packages": ["libpng-dev"]}},
]}
REQS_TEXT = ("# System Requirements\n"
             "\n# xml2 requirements:\napt-get install -y libxml2-dev\n"
             "\n# curl requirements:\napt-get update\npre.sh\napt-get install -y libcurl4-openssl-dev\npost.sh\n"
             "\n# png requirements:\n")


class ListRequirements(Case):
    def test_package_lists_as_sent(self):
        cases = [
            # (--packages, query besides distribution and release)
            ("xml2", names("xml2")),
            ("xml2, curl", names("xml2", " curl")),  # pieces are not trimmed
            ("a,,b,", names("a", "", "b", "")),
            ("*", [("all", "true")]),
            ("*,x", names("*", "x")),
        ]
        for packages, query in cases:
            with self.subTest(packages):
                self.check(["list", "requirements", "--repo=r", "--packages=" + packages, "--distribution=ubuntu",
                            "--release=22.04"],
                           [("GET", "/repos", repos("R")), ("GET", "/repos/r/sysreqs", [{"json": REQS}])],
                           out=REQS_TEXT,
                           requests=["GET /__api__/repos",
                                     "GET " + sysreqs_target("r", *UBUNTU, *query)])

    def test_distribution_and_release_are_not_checked(self):
        self.check(["list", "requirements", "--repo=r", "--packages=p", "--distribution=plan9", "--release=4th ed"],
                   [("GET", "/repos", repos("R")), ("GET", "/repos/r/sysreqs", [{"json": {"requirements": []}}])],
                   out="# System Requirements\n",
                   requests=["GET /__api__/repos",
                             "GET " + sysreqs_target("r", ("distribution", "plan9"), ("release", "4th ed"), *names("p"))])

    def test_json_is_the_list_alone(self):
        for answer, out in [(REQS, pretty(REQS["requirements"])), ({"requirements": None}, "null\n"), ({}, "null\n")]:
            with self.subTest(answer):
                self.check(["list", "requirements", "-o", "json"] + OPTIONS,
                           [("GET", "/repos", repos("R")), ("GET", "/repos/r/sysreqs", [{"json": answer}])],
                           out=out,
                           requests=["GET /__api__/repos",
                                     "GET " + sysreqs_target("r", *UBUNTU, *names("xml2"))])

    def test_bioconductor_needs_a_version(self):
        bioc = ["--repo=bioconductor", "--packages=xml2", "--distribution=ubuntu", "--release=22.04"]
        rules = [("GET", "/repos", repos("R", "Bioconductor")),
                 ("GET", "/repos/bioconductor/sysreqs", [{"json": {"requirements": []}}])]
        self.check_error_after(["list", "requirements"] + bioc, rules,
                               "You must provide a --version for Bioconductor repos.", ["GET /__api__/repos"])
        self.check(["list", "requirements", "--version=3.20"] + bioc, rules, out="# System Requirements\n",
                   requests=["GET /__api__/repos",
                             "GET " + sysreqs_target("bioconductor", *UBUNTU, ("bioc_version", "3.20"),
                                                     *names("xml2"))])
        # Any other kind ignores an empty --version and sends a given one.
        self.check(["list", "requirements", "--version=3.20", "--repo=r", "--packages=*", "--distribution=d",
                    "--release=1"],
                   [("GET", "/repos", repos("R")), ("GET", "/repos/r/sysreqs", [{"json": {}}])],
                   out="# System Requirements\n",
                   requests=["GET /__api__/repos",
                             "GET " + sysreqs_target("r", ("distribution", "d"), ("release", "1"), ("all", "true"),
                                                    ("bioc_version", "3.20"))])

    def check_error_after(self, args, rules, message, requests):
        self.check(args, rules, err="Error: %s\n" % message, rc=1, requests=requests)

    def test_checks_in_order(self):
        base = ["list", "requirements"]
        cases = [
            ([], "The list requirements command requires the --repo flag."),
            (["--packages=p", "--distribution=d", "--release=r"],
             "The list requirements command requires the --repo flag."),
            (["--repo=r", "--distribution=d", "--release=r"],
             "The list requirements command requires the --packages flag."),
            (["--repo=r", "--packages=p", "--release=r"],
             "The list requirements command requires the --distribution flag."),
            (["--repo=r", "--packages=p", "--distribution=d", "--release="],
             "The list requirements command requires the --release flag."),
        ]
        for args, message in cases:
            with self.subTest(args):
                self.check_error_after(base + args, [], message, [])
        # The client comes first: a missing token is reported before any option.
        self.check(base, err=NO_TOKEN, rc=1, token=False)

    def test_server_errors_unchanged(self):
        self.check_error_after(["list", "requirements"] + OPTIONS, [("GET", "/repos", repos("Python"))],
                               "Unable to locate repo 'r'.", ["GET /__api__/repos"])
        self.check_error_after(
            ["list", "requirements"] + OPTIONS,
            [("GET", "/repos", repos("R")),
             ("GET", "/repos/r/sysreqs", [quvo_harness.api_error(400, "unsupported distribution")])],
            "unsupported distribution",
            ["GET /__api__/repos", "GET " + sysreqs_target("r", *UBUNTU, *names("xml2"))])

    def test_help_lists_the_built_in_distributions(self):
        r = self.quvo(["list", "requirements", "--help"], mode="bare")
        self.assertEqual(r.rc, 0)
        self.assertIn("The OS distribution for system requirements. One of 'centos', 'debian', 'opensuse', 'redhat', "
                      "'rockylinux', 'sle', or 'ubuntu'.", r.out)
        self.assertIn("'10', '7', '8', or '9' for 'redhat';", r.out)


def distro(name, binary_url, binaries=True, hidden=False):
    return {"name": name, "os": "linux", "binaryDisplay": name.title(), "binaryURL": binary_url, "display": name,
            "distribution": name.rstrip("0123456789"), "release": "1", "build_distribution": "",
            "sysReqs": True, "binaries": binaries, "hidden": hidden, "official_quvo": False}


STATUS_ROWS = [distro("noble", "noble"), distro("jammy", "jammy"), distro("rhel9", "rhel9"),
               distro("rocky9", "rhel9"), distro("focal", "focal", binaries=False),
               distro("bionic", "bionic", hidden=True), distro("windows", ""), distro("macos", "")]


class ListDistributions(Case):
    def test_unique_flavours_by_name(self):
        self.check(["list", "distributions"], [("GET", "/status", [{"json": {"distros": STATUS_ROWS}}])],
                   out="Binary distributions:\n  jammy\n  macos\n  noble\n  rhel9\n  windows\n",
                   requests=["GET /__api__/status"])

    def test_json_rows(self):
        self.answer([("GET", "/status", [{"json": {"distros": STATUS_ROWS}}])])
        r = self.quvo(["list", "distributions", "-o", "json"])
        self.assertEqual((r.err, r.rc), ("", 0))
        self.assertTrue(r.out.endswith("}\n]\n"), r.out)
        rows = json.loads(r.out)
        self.assertEqual(sorted(d["name"] for d in rows), ["jammy", "macos", "noble", "rhel9", "windows"])
        self.assertEqual(r.out, pretty(rows))  # two-space indentation, fields in the record's order
        self.assertEqual(self.targets(), ["GET /__api__/status"])

    def test_none(self):
        for status in ({"distros": []}, {"distros": None}, {}, {"distros": [distro("focal", "focal", False)]}):
            with self.subTest(status):
                self.check(["list", "distributions"], [("GET", "/status", [{"json": status}])],
                           out="No binary distributions available.\n", requests=["GET /__api__/status"])
                self.check(["list", "distributions", "-o", "json"], [("GET", "/status", [{"json": status}])],
                           out="[]\n", requests=["GET /__api__/status"])

    def test_errors(self):
        self.check(["list", "distributions"], err=NO_TOKEN, rc=1, token=False)
        self.check(["list", "distributions"], [("GET", "/status", [quvo_harness.api_error(500, "boom")])],
                   err="Error: boom\n", rc=1, requests=["GET /__api__/status"])


class ListLicenseTypes(Case):
    def test_without_a_server(self):
        for mode in ("bare", "remote"):
            for current in ([], ["--current"]):
                with self.subTest(mode=mode, current=current):
                    human = self.quvo(["list", "license-types"] + current, mode=mode)
                    self.assertEqual((human.err, human.rc), ("", 0))
                    lines = human.out.split("\n")
                    self.assertEqual(lines[-2:], ["Unknown", ""])
                    self.assertNotIn("", lines[:-1])
                    js = self.quvo(["list", "license-types", "-o", "json"] + current, mode=mode)
                    self.assertEqual((js.err, js.rc), ("", 0))
                    self.assertEqual(js.out, pretty(lines[:-1]))
        self.assertEqual(self.targets(), [])

    def test_current_is_a_smaller_list(self):
        every = self.quvo(["list", "license-types"], mode="bare").out.split("\n")[:-1]
        current = self.quvo(["list", "license-types", "--current"], mode="bare").out.split("\n")[:-1]
        self.assertIn("MIT", every)
        self.assertIn("MIT", current)
        self.assertIn("GPL-2.0-only", every)
        self.assertLess(len(current), len(every))
        # Both are sorted ignoring case, with Unknown last.
        for types in (every, current):
            self.assertEqual(types[:-1], sorted(types[:-1], key=str.lower))


if __name__ == "__main__":
    quvo_harness.main()
