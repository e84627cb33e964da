"""End-to-end tests of quvo's URL identifier commands (url create, url explain) against the fake repository
server. Run: url_commands_test.py PATH_TO_QUVO."""
import json

import quvo_harness

NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")
RULES = ("The --snapshot value '%s' is invalid. Snapshots follow these rules:\n\n"
         "- Sources other than bioconductor sources should provide both components, 'source:snapshot'\n"
         "- EXCEPTION: if --date flag is provided, you may omit the :snapshot component. In this case, providing\n"
         "  --snapshot=sourcename flags can be used to reorder sources in the output.\n"
         "- Bioconductor source snapshots may provide a snapshot id as an integer. Date aliases are not\n"
         "  valid for Bioconductor sources.\n")


def repo(id, name, type):
    return {"id": id, "name": name, "type": ["R", "Python", "Bioconductor", "VSX"][type], "hidden": False}


REPOS = ("GET", "/repos", [{"json": [repo(1, "cran", 0), repo(2, "bioconductor", 2), repo(3, "mine", 0),
                                     repo(4, "mine@1.2", 0), repo(5, "cran@3.19", 0)]}])
LIST = ("GET", "/__api__/repos", None)


def pin(source, tx=""):
    """A pin as quvo sends it: only the source and the snapshot text set."""
    return {"source": source, "tx": tx, "source_id": 0, "source_name": "", "tx_id": 0, "source_guid": "",
            "source_type": 0, "locked": False, "legacy_macro": "", "legacy_bioc_source": 0,
            "legacy_bioc_source_guid": ""}


def url_body(repo, pins=(), date=None, bioc="", locked=False):
    body = {"repo": repo, "bioc_version": bioc}
    if date:
        body["snapshot"] = date
    body.update({"pins": list(pins), "locked": locked})
    return body


ANSWER = {"upsi": "2020-11-06+MTox", "example": "https://pkg.example.com/cran/2020-11-06+MTox", "short_url": "",
          "short_example": "", "pins": None}
HUMAN = ("Created URL Identifier: 2020-11-06+MTox\nExample URL: https://pkg.example.com/cran/2020-11-06+MTox\n"
         "\nTo explain a URL identifier, run the command:\nquvo url explain --url=2020-11-06+MTox\n")
CREATED = ("POST", "/url", [{"json": ANSWER}])
MIDNIGHT = "2020-11-06T00:00:00Z"


class UrlCreate(quvo_harness.RuleCase):
    def test_requests(self):
        cases = [
            # (arguments, body sent)
            (["--repo=cran", "--date=2020-11-06"], url_body("cran", date=MIDNIGHT)),
            (["--repo=cran", "--date=", "--snapshot=cran:2020-11-06,local:15"],
             url_body("cran", [pin("cran", "2020-11-06"), pin("local", "15")])),
            (["--repo=cran", "--date=2020-11-06", "--snapshot=local", "--snapshot=cran:2020-11-01", "--lock"],
             url_body("cran", [pin("local"), pin("cran", "2020-11-01")], date=MIDNIGHT, locked=True)),
            (["--repo=bioconductor@3.19", "--date=", "--snapshot=bioc-3.19"],
             url_body("bioconductor", [pin("bioc-3.19")], bioc="3.19")),
            # The part before "@" is no Bioconductor repository: the whole text names one.
            (["--repo=mine@1.2", "--date=2020-11-06"], url_body("mine@1.2", date=MIDNIGHT)),
        ]
        for args, body in cases:
            lookups = [LIST, LIST] if "mine@1.2" in args[0] else [LIST]
            with self.subTest(args=args):
                self.check(["url", "create"] + args, [REPOS, CREATED], out=HUMAN,
                           requests=lookups + [("POST", "/__api__/url", body)])

    def test_no_alias_and_the_short_alias(self):
        short = dict(ANSWER, short_url="k3x", short_example="https://pkg.example.com/cran/k3x")
        self.check(["url", "create", "--repo=cran", "--date=2020-11-06", "--no-alias"], [REPOS, CREATED], out=HUMAN,
                   requests=[LIST, ("POST", "/__api__/url?no-alias=true", url_body("cran", date=MIDNIGHT))])
        self.check(["url", "create", "--repo=cran", "--date=2020-11-06"], [REPOS, ("POST", "/url", [{"json": short}])],
                   out=HUMAN.replace("\n\nTo", "\n\nAlternative Short URL Identifier: k3x\n"
                                     "Example Short URL: https://pkg.example.com/cran/k3x\n\nTo"),
                   requests=[LIST, ("POST", "/__api__/url", url_body("cran", date=MIDNIGHT))])

    def test_json(self):
        pinned = dict(ANSWER, pins=[{"source": "cran", "tx": "2020-11-06", "source_id": 1, "source_name": "cran",
                                     "tx_id": 9, "source_guid": "g", "source_type": 1, "locked": False,
                                     "legacy_macro": "", "legacy_bioc_source": 0, "legacy_bioc_source_guid": ""}])
        self.check(["url", "create", "-o", "json", "--repo=cran", "--date=2020-11-06"],
                   [REPOS, ("POST", "/url", [{"json": pinned}])], out=json.dumps(pinned, indent=2) + "\n",
                   requests=[LIST, ("POST", "/__api__/url", url_body("cran", date=MIDNIGHT))])

    def test_failures_in_order(self):
        date_error = "URL contains invalid date value or format '%s'; YYYY-MM-DD required"
        cases = [
            (["--repo=", "--date=2020-1-6"], [], date_error % "2020-1-6", []),
            (["--repo=cran", "--date=20201106"], [], date_error % "20201106", []),
            (["--repo=cran", "--date=2020-02-30"], [], date_error % "2020-02-30", []),
            (["--repo=", "--date=", "--snapshot=x:"], [], "repo value required", []),
            (["--repo=nope", "--date=", "--snapshot=x:"], [REPOS], "Unable to locate repo 'nope'.", [LIST]),
            (["--repo=mine@9.9", "--date=2020-11-06"], [REPOS], "Unable to locate repo 'mine@9.9'.", [LIST, LIST]),
            (["--repo=cran", "--date=", "--snapshot=cran"], [REPOS], RULES % "cran", [LIST]),
            (["--repo=cran", "--date=2020-11-06", "--snapshot=cran:"], [REPOS], RULES % "cran:", [LIST]),
            (["--repo=cran", "--date=2020-11-06", "--snapshot=a:1:2"], [REPOS], RULES % "a:1:2", [LIST]),
            (["--repo=cran", "--date=2020-11-06"], [REPOS, ("POST", "/url", [{"status": 400, "json": {
                "code": 0, "error": "no such snapshot"}}])], "no such snapshot",
             [LIST, ("POST", "/__api__/url", url_body("cran", date=MIDNIGHT))]),
        ]
        for args, rules, message, sent in cases:
            with self.subTest(args=args):
                self.check(["url", "create"] + args, rules, err="Error: " + message + "\n", rc=1, requests=sent)
        # "cran" is no Bioconductor repository, so "cran@3.19" names one of its own.
        self.check(["url", "create", "--repo=cran@3.19", "--date=", "--snapshot=bioc-3.19"], [REPOS, CREATED],
                   out=HUMAN, requests=[LIST, LIST, ("POST", "/__api__/url", url_body("cran@3.19", [pin("bioc-3.19")]))])

    def test_required_options(self):
        for args, name in [(["--repo=cran", "--snapshot=cran:2020-11-06"], "date"), (["--date=2020-11-06"], "repo")]:
            with self.subTest(name):
                self.answer([])
                r = self.quvo(["url", "create"] + args)
                self.assertEqual((r.out, r.rc), ("", 1))
                self.assertIn('"%s"' % name, r.err)
                self.assertEqual(self.requests(), [])

    def test_missing_token_first(self):
        self.check(["url", "create", "--repo=", "--date=bad"], err=NO_TOKEN, rc=1, token=False)


def decoded(source_name, tx, type, bioc=None, legacy_macro=""):
    """A pin as the server answers it, its fields in the order of the pin's own form."""
    p = {"source": source_name, "tx": tx}
    if bioc:
        p["bioc_version"] = bioc
    p.update({"source_id": 1, "source_name": source_name, "tx_id": 0, "source_guid": "", "source_type": type,
              "locked": False, "legacy_macro": legacy_macro, "legacy_bioc_source": 0, "legacy_bioc_source_guid": ""})
    return p


class UrlExplain(quvo_harness.RuleCase):
    PINS = [decoded("cran", "2020-11-06", 1), decoded("bioc-3.19", "12", 7, bioc="3.19", legacy_macro="3"),
            decoded("g&<", "", 4)]

    def test_both_forms(self):
        rules = [("GET", "/url/2020-11-06+MTox", [{"json": self.PINS}])]
        sent = [("GET", "/__api__/url/2020-11-06+MTox", None)]
        self.check(["url", "explain", "--url=2020-11-06+MTox"], rules, out=(
            "URL Identifier 2020-11-06+MTox: \n"
            " - Source: cran\n   Snapshot: 2020-11-06\n\n"
            " - Source: bioc-3.19\n   Bioconductor Version: 3.19\n   Snapshot: 12 (locked)\n\n"
            " - Source: g&<\n   Snapshot: N/A\n\n"), requests=sent)
        lines = [" " + json.dumps(p, separators=(",", ":")).replace("&", "\\u0026").replace("<", "\\u003c")
                 for p in self.PINS]
        self.check(["url", "explain", "--url=2020-11-06+MTox", "-o", "json"], rules,
                   out="[\n" + ",\n".join(lines) + "\n]\n", requests=sent)

    def test_no_pins(self):
        rules = [("GET", "/url/x", [{"json": []}])]
        sent = [("GET", "/__api__/url/x", None)]
        self.check(["url", "explain", "--url=x"], rules, out="URL Identifier x: \n", requests=sent)
        self.check(["url", "explain", "--url=x", "-o", "json"], rules, out="[]\n", requests=sent)

    def test_failures(self):
        self.check(["url", "explain", "--url=a/b"],
                   [("GET", "/url/a%2Fb", [{"status": 400, "json": {"code": 0, "error": "undecodable"}}])],
                   err="Error: undecodable\n", rc=1, requests=[("GET", "/__api__/url/a%2Fb", None)])
        r = self.quvo(["url", "explain"])
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertIn('"url"', r.err)

    def test_missing_token_first(self):
        self.check(["url", "explain", "--url=x"], err=NO_TOKEN, rc=1, token=False)


if __name__ == "__main__":
    quvo_harness.main()
