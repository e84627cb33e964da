"""End-to-end tests of quvo's repository and subscription commands (create repo, edit repo, list repos,
subscribe, unsubscribe, reorder, list packages, list bioconductor versions, list, info, ashes) against the
fake repository server. Run: repo_commands_test.py PATH_TO_QUVO."""
import json

import quvo_harness

NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")
VSX_WARNING = ("Warning: VS Code-based editors (Tessary, VS Code) do not support authenticated extensions galleries. "
               "Users will not be able to install extensions from this repository using standard editor workflows. "
               "Consider using network-level controls (firewall, VPN) instead.\n")
KINDS = ["R", "Python", "Bioconductor", "VSX"]


def pretty(value):
    """The JSON document quvo prints, with <, > and & escaped."""
    return quvo_harness.pretty(value, escape_html=True)


def repo(id, name, type, description=None, hidden=False, auth=False):
    """A repository as the server answers it."""
    r = {"id": id, "name": name, "type": KINDS[type], "hidden": hidden, "auth": auth}
    if description is not None:
        r["description"] = description
    return r


def full_repo(id, name, type, description=None, hidden=False, auth=False):
    """A repository as quvo writes the whole record."""
    r = {"id": id, "name": name, "created": "0001-01-01T00:00:00Z", "description": description,
         "type": KINDS[type], "hidden": hidden}
    if auth:
        r["auth"] = True
    return r


def source(id, name, type, **more):
    return dict({"id": id, "name": name, "type": type}, **more)


def full_source(id, name, type, **more):
    """A subscribed source as quvo writes the whole record."""
    out = {"id": id, "name": name, "created": "0001-01-01T00:00:00Z", "last_sync": None, "type": type,
           "version": "", "tran_create": None}
    for key in ("strict", "no_archived"):
        if more.get(key):
            out[key] = True
    out.update({"include": None, "replaced_by": None, "order": None})
    for key in ("bioc_version", "snapshot"):
        if more.get(key):
            out[key] = more[key]
    return out


def listing(*sources):
    return [{"json": {"Sources": list(sources)}}]


class Case(quvo_harness.RuleCase):
    def fails(self, args, message, rules=(), requests=(), **kwargs):
        self.check(args, rules, err="Error: " + message + "\n", rc=1, requests=requests, **kwargs)


GET_REPOS = ("GET", "/__api__/repos", None)
GET_SOURCES = ("GET", "/__api__/sources", None)


def create_body(name, type, description="", auth=None):
    body = {"name": name, "description": description, "type": type, "hidden": False}
    if auth is not None:
        body["auth"] = auth
    return body


class CreateRepo(Case):
    def test_created_repositories_in_both_forms(self):
        cases = [
            # (arguments, body sent, repository answered, human output, warning)
            (["--name=r"], create_body("r", 0), repo(1, "r", 0), "Repository: r - R\n", ""),
            (["--name=r", "--type=R", "--description=CRAN & co"], create_body("r", 0, "CRAN & co"),
             repo(1, "r", 0, "CRAN & co"), "Repository: r - CRAN & co - R\n", ""),
            (["--name=py", "--type=Python", "--authenticated"], create_body("py", 1, auth=True),
             repo(2, "py", 1, auth=True), "Repository: py - Python (Authenticated)\n", ""),
            (["--name=b", "--type=bioconductor"], create_body("b", 2), repo(3, "b", 2), "Repository: b - Bioconductor\n",
             ""),
            (["--name=v", "--type=vsx", "--authenticated"], create_body("v", 3, auth=True), repo(4, "v", 3, auth=True),
             "Repository: v - VSX (Authenticated)\n", VSX_WARNING),
            (["--name=v", "--type=VSX", "--authenticated=false"], create_body("v", 3, auth=False), repo(4, "v", 3),
             "Repository: v - VSX\n", ""),
        ]
        for args, body, answered, human, warning in cases:
            rules = [("POST", "/repos", [{"json": answered}])]
            sent = [("POST", "/__api__/repos", body)]
            with self.subTest(args=args):
                self.check(["create", "repo"] + args, rules, out=human, err=warning, requests=sent)
                whole = full_repo(answered["id"], answered["name"], KINDS.index(answered["type"]),
                                  answered.get("description"), auth=answered["auth"])
                self.check(["create", "repo", "-o", "json"] + args, rules, out=pretty({"repo": whole, "sources": None}),
                           err=warning, requests=sent)

    def test_option_checks_in_order_before_any_request(self):
        types = "Repository type must be one of 'r', 'bioconductor', 'python', or 'vsx'."
        cases = [
            (["--type=bogus"], "To create please use the --name flag."),
            (["--name=a b", "--type=bogus"], "Names cannot contain spaces."),
            (["--name=a", "--type=cran"], types),
            (["--name=a", "--type=p"], types),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.fails(["create", "repo"] + args, message)

    def test_missing_token_is_reported_before_the_options(self):
        self.check(["create", "repo"], err=NO_TOKEN, rc=1, token=False)

    def test_existing_repository(self):
        exists = [("POST", "/repos", [{"status": 422, "json": {"code": 0, "error": "repo exists"}}])]
        conflict = [("POST", "/repos", [{"status": 409, "json": {"code": 0, "error": "conflict"}}])]
        sent = [("POST", "/__api__/repos", create_body("r", 3, auth=True))]
        for fmt in ("human", "json"):
            with self.subTest(fmt):
                # Nothing was created, so no warning either.
                self.check(["create", "repo", "--name=r", "--type=vsx", "--authenticated", "--succeed-on-existing",
                            "-o", fmt], exists, out="Repo 'r' already exists.\n", requests=sent)
        self.fails(["create", "repo", "--name=r", "--type=vsx", "--authenticated"], "repo exists", exists, sent)
        self.fails(["create", "repo", "--name=r", "--type=vsx", "--authenticated", "--succeed-on-existing"],
                   "conflict", conflict, sent)


def edit_body(name, description, hidden, auth=None):
    body = {"name": name, "description": description, "type": 0, "hidden": hidden}
    if auth is not None:
        body["auth"] = auth
    return body


class EditRepo(Case):
    def rules(self, before, after):
        return [("GET", "/repos", [{"json": [before]}, {"json": [after]}]),
                ("POST", "/repos/" + before["name"] + "/edit", [{"status": 204}])]

    def test_edits_keep_what_the_options_leave_alone(self):
        current = repo(1, "r", 0, "old text", hidden=True)
        cases = [
            # (arguments, body sent, name re-read)
            (["--hide=false"], edit_body("r", "old text", False), "r"),
            (["--description=new"], edit_body("r", "new", True), "r"),
            (["--clear-description"], edit_body("r", "", True), "r"),
            (["--new-name=n", "--authenticated=false"], edit_body("n", "old text", True, auth=False), "n"),
        ]
        for args, body, name in cases:
            after = repo(1, name, 0, body["description"], hidden=body["hidden"])
            with self.subTest(args=args):
                suffix = " - " + body["description"] if body["description"] else ""
                flags = " (Hidden)" if body["hidden"] else ""
                self.check(["edit", "repo", "--name=r"] + args, self.rules(current, after),
                           out="Repository: %s%s - R%s\n" % (name, suffix, flags),
                           requests=[GET_REPOS, ("POST", "/__api__/repos/r/edit", body), GET_REPOS])

    def test_authenticated_extension_repository(self):
        current = repo(4, "v", 3)
        after = repo(4, "v", 3, hidden=True, auth=True)
        sent = [GET_REPOS, ("POST", "/__api__/repos/v/edit", edit_body("v", "", True, auth=True)), GET_REPOS]
        self.check(["edit", "repo", "--name=v", "--hide", "--authenticated"], self.rules(current, after),
                   out="Repository: v - VSX (Hidden, Authenticated)\n", err=VSX_WARNING, requests=sent)
        self.check(["edit", "repo", "--name=v", "--hide", "--authenticated", "-o", "json"], self.rules(current, after),
                   out=pretty({"repo": full_repo(4, "v", 3, hidden=True, auth=True), "sources": None}),
                   err=VSX_WARNING, requests=sent)

    def test_failures(self):
        current = repo(1, "r", 0)
        cases = [
            (["--new-name=n"], [], "To edit a repo, please use the --name flag.", []),
            (["--name=r", "--description=x", "--clear-description"], [],
             "Cannot use both the --description and --clear-description flags when updating a repo.", []),
            (["--name=nope", "--hide"], [("GET", "/repos", [{"json": [current]}])], "Unable to locate repo 'nope'.",
             [GET_REPOS]),
            (["--name=r", "--new-name=n"],
             [("GET", "/repos", [{"json": [current]}]),
              ("POST", "/repos/r/edit", [{"status": 400, "json": {"code": 0, "error": "name taken"}}])],
             "name taken", [GET_REPOS, ("POST", "/__api__/repos/r/edit", edit_body("n", "", False))]),
            # Renamed, then gone before it could be shown.
            (["--name=r", "--new-name=n"], self.rules(current, repo(2, "other", 0)), "Unable to locate repo 'n'.",
             [GET_REPOS, ("POST", "/__api__/repos/r/edit", edit_body("n", "", False)), GET_REPOS]),
        ]
        for args, rules, message, sent in cases:
            with self.subTest(args=args):
                self.fails(["edit", "repo"] + args, message, rules, sent)

    def test_missing_token_first(self):
        self.check(["edit", "repo"], err=NO_TOKEN, rc=1, token=False)


REPOS = [repo(1, "r", 0, "CRAN mirror"), repo(2, "py", 1, hidden=True, auth=True), repo(3, "bioc", 2, "")]


class ListRepos(Case):
    def test_all_repositories(self):
        rules = [("GET", "/repos", [{"json": REPOS}])]
        self.check(["list", "repos"], rules, out=(
            "Repositories:\n--r - CRAN mirror - R\n--py - Python (Hidden, Authenticated)\n--bioc - Bioconductor\n"),
            requests=[GET_REPOS])
        self.check(["list", "repos", "-o", "json"], rules, out=pretty([
            full_repo(1, "r", 0, "CRAN mirror"), full_repo(2, "py", 1, hidden=True, auth=True),
            full_repo(3, "bioc", 2, "")]), requests=[GET_REPOS])
        self.check(["list", "repos", "-o", "json"], [("GET", "/repos", [{"json": []}])], out="[]\n",
                   requests=[GET_REPOS])

    def test_repositories_holding_a_source(self):
        rules = [("GET", "/repos", [{"json": REPOS}]),
                 ("GET", "/repos/r/sources", [{"json": [source(1, "cran", 1)]}]),
                 ("GET", "/repos/py/sources", [{"json": [source(2, "pypi", 9)]}]),
                 ("GET", "/repos/bioc/sources", [{"json": [source(3, "bioc-3.18", 7, bioc_version="3.18")]}])]
        sent = [GET_REPOS] + [("GET", "/__api__/repos/%s/sources" % n, None) for n in ("r", "py", "bioc")]
        self.check(["list", "repos", "--source=pypi"], rules,
                   out="Repositories:\n--py - Python (Hidden, Authenticated)\n", requests=sent)
        self.fails(["list", "repos", "--source=local"], "Unable to locate any repos containing the source 'local'.",
                   rules, sent)


def append(source_name, version=None):
    body = {"source": source_name}
    if version:
        body["bioc_version"] = version
    return ("POST", "/__api__/repos/r/append", body)


class Subscribe(Case):
    R = ("GET", "/repos", [{"json": [repo(1, "r", 0), repo(2, "bioc", 2)]}])
    APPENDED = ("POST", "/repos/r/append", [{"json": repo(1, "r", 0)}])
    SOURCES = [source(1, "local", 0), source(2, "bio", 7), source(3, "int", 5)]
    GET_R_SOURCES = ("GET", "/__api__/repos/r/sources", None)

    def subscribed(self, *sources):
        return ("GET", "/repos/r/sources", [{"json": list(sources)}])

    def test_subscriptions(self):
        listed = self.subscribed(source(1, "local", 0), source(9, "cran", 1))
        human = "Repository: r\nSources:\n - local (Local)\n - cran (CRAN)\n"
        cases = [
            # CRAN and the release-named Bioconductor sources are not looked up.
            (["--source=cran"], [append("cran")]),
            (["--source=bioc-3.18"], [append("bioc-3.18")]),
            (["--source=local"], [GET_SOURCES, GET_REPOS, append("local")]),
            (["--source=bio", "--version=3.18"], [GET_SOURCES, GET_REPOS, append("bio", "3.18")]),
            (["--source=int", "--version=3.17"], [GET_SOURCES, GET_REPOS, append("int", "3.17")]),
        ]
        for args, sent in cases:
            if sent[0] != GET_SOURCES:
                sent = [GET_REPOS] + sent
            rules = [("GET", "/sources", listing(*self.SOURCES)), self.R, self.APPENDED, listed]
            with self.subTest(args=args):
                self.check(["subscribe", "--repo=r"] + args, rules, out=human, requests=sent + [self.GET_R_SOURCES])
        self.check(["subscribe", "--repo=r", "--source=cran", "-o", "json"],
                   [self.R, self.APPENDED, listed], out=pretty([full_source(1, "local", 0), full_source(9, "cran", 1)]),
                   requests=[GET_REPOS, append("cran"), self.GET_R_SOURCES])

    def test_nothing_printed_without_subscriptions_or_repository(self):
        for appended, listed in [(self.APPENDED, self.subscribed()),
                                 (("POST", "/repos/r/append", [{"body": "null"}]), self.subscribed(source(1, "a", 0)))]:
            with self.subTest(appended=appended):
                self.check(["subscribe", "--repo=r", "--source=cran"], [self.R, appended, listed],
                           requests=[GET_REPOS, append("cran"), self.GET_R_SOURCES])

    def test_existing_subscription(self):
        exists = ("POST", "/repos/r/append", [{"status": 422, "json": {"code": 0, "error": "already subscribed"}}])
        sent = [GET_REPOS, append("cran")]
        self.check(["subscribe", "--repo=r", "--source=cran", "--succeed-on-existing"], [self.R, exists],
                   out="Subscription already exists.\n", requests=sent)
        self.fails(["subscribe", "--repo=r", "--source=cran"], "already subscribed", [self.R, exists], sent)

    def test_failures(self):
        sources = ("GET", "/sources", listing(*self.SOURCES))
        cases = [
            (["--repo=r"], [], "To subscribe use the --source and --repo flags.", []),
            (["--source=cran"], [], "To subscribe use the --source and --repo flags.", []),
            (["--repo=r", "--source=bio"], [sources], "The --version flag is required for Bioconductor sources.",
             [GET_SOURCES]),
            (["--repo=r", "--source=int"], [sources], "The --version flag is required for Bioconductor sources.",
             [GET_SOURCES]),
            (["--repo=r", "--source=nope"], [sources], "Unable to locate source 'nope'.", [GET_SOURCES]),
            (["--repo=bioc", "--source=bioc-3.18"], [self.R], "Bioconductor repos cannot subscribe to sources.",
             [GET_REPOS]),
            (["--repo=x", "--source=cran"], [self.R], "Unable to locate repo 'x'.", [GET_REPOS]),
        ]
        for args, rules, message, sent in cases:
            with self.subTest(args=args):
                self.fails(["subscribe"] + args, message, rules, sent)

    def test_options_checked_before_the_client(self):
        self.fails(["subscribe", "--repo=r"], "To subscribe use the --source and --repo flags.", token=False)
        self.check(["subscribe", "--repo=r", "--source=cran"], err=NO_TOKEN, rc=1, token=False)


class Unsubscribe(Case):
    RULES = [("GET", "/repos", [{"json": [repo(1, "r", 0), repo(2, "bioc", 2)]}]),
             ("GET", "/sources", listing(source(1, "a b", 0))),
             ("DELETE", "/repos/r/sources/a+b", [{"status": 204}])]

    def test_unsubscribe(self):
        for fmt in ("human", "json"):  # a confirmation line whatever the format
            with self.subTest(fmt):
                self.check(["unsubscribe", "--repo=r", "--source=a b", "-o", fmt], self.RULES,
                           out="Unsubscribed source 'a b' from repo 'r'.\n",
                           requests=[GET_REPOS, GET_SOURCES, ("DELETE", "/__api__/repos/r/sources/a+b", None)])

    def test_failures(self):
        cases = [
            (["--repo=r"], "To unsubscribe use the --source and --repo flags.", []),
            (["--source=a"], "To unsubscribe use the --source and --repo flags.", []),
            (["--repo=bioc", "--source=a b"], "Bioconductor repos cannot unsubscribe from sources.", [GET_REPOS]),
            (["--repo=r", "--source=x"], "Unable to locate source 'x'.", [GET_REPOS, GET_SOURCES]),
        ]
        for args, message, sent in cases:
            with self.subTest(args=args):
                self.fails(["unsubscribe"] + args, message, self.RULES, sent)

    def test_missing_token_before_the_options(self):
        self.check(["unsubscribe", "--repo=r"], err=NO_TOKEN, rc=1, token=False)


class Reorder(Case):
    RULES = [("GET", "/repos", [{"json": [repo(1, "r", 0)]}]),
             ("GET", "/sources", listing(source(5, "a", 0), source(6, "b", 8), source(7, "c", 2))),
             ("POST", "/repos/r/reorder", [{"status": 204}]),
             ("GET", "/repos/r/sources", [{"json": [source(7, "c", 2), source(5, "a", 0)]}])]

    def test_reorder(self):
        for args in (["--sources=c,  a "], ["--sources= c", "--sources=a"]):
            with self.subTest(args=args):
                self.check(["reorder", "--repo=r"] + args, self.RULES,
                           out="Repository: r\nSources:\n - c (Curated CRAN)\n - a (Local)\n",
                           requests=[GET_REPOS, GET_SOURCES, GET_SOURCES,
                                     ("POST", "/__api__/repos/r/reorder", {"source_ids": [7, 5]}),
                                     ("GET", "/__api__/repos/r/sources", None)])

    def test_failures(self):
        usage = "To reorder subscriptions, use the --repo and --sources flags and include at least two sources."
        cases = [
            (["--repo=r", "--sources=a"], usage, []),
            (["--sources=a,b"], usage, []),
            (["--repo=x", "--sources=a,b"], "Unable to locate repo 'x'.", [GET_REPOS]),
            # An unknown source stops the command before the order changes.
            (["--repo=r", "--sources=a,x,b"], "Unable to locate source 'x'.", [GET_REPOS, GET_SOURCES, GET_SOURCES]),
        ]
        for args, message, sent in cases:
            with self.subTest(args=args):
                self.fails(["reorder"] + args, message, self.RULES, sent)
        self.check(["reorder", "--repo=r"], err=NO_TOKEN, rc=1, token=False)


def package(id, name, version, **more):
    return dict({"id": id, "name": name, "version": version}, **more)


def extension(id, namespace, name, display_name=None):
    return {"id": id, "namespace": namespace, "name": name, "display_name": display_name}


QUERY = "?_limit=100&_page=1"


class ListPackages(Case):
    REPOS = ("GET", "/repos", [{"json": [repo(1, "r", 0), repo(2, "bioc", 2), repo(3, "openvsx", 3)]}])
    SOURCES = ("GET", "/sources", listing(source(1, "local", 0), source(2, "bio", 7), source(3, "openvsx", 13),
                                          source(4, "lv", 12), source(5, "int", 5)))

    def packages(self, path, items):
        return ("GET", path + "/packages", [{"json": items}])

    def test_repository_packages(self):
        two = [package(1, "plumber", "1.2.0"), package(2, "shiny", "")]
        human = "Packages:\n--plumber (1.2.0)\n--shiny\n"
        rules = [self.REPOS, self.packages("/repos/r", two)]
        self.check(["list", "packages", "--repo=r"], rules, out=human,
                   requests=[GET_REPOS, ("GET", "/__api__/repos/r/packages" + QUERY, None)])
        self.check(["list", "packages", "--repo=r", "--search=pl", "-o", "json"], rules,
                   out=pretty([{"id": 1, "name": "plumber", "version": "1.2.0"},
                               {"id": 2, "name": "shiny", "version": ""}]),
                   requests=[GET_REPOS, ("GET", "/__api__/repos/r/packages" + QUERY + "&exact_first=true&name_like=pl",
                                         None)])
        # The Bioconductor release goes along for any repository.
        self.check(["list", "packages", "--repo=bioc", "--version=3.18", "--count=2", "--page=3"],
                   [self.REPOS, self.packages("/repos/bioc", two)], out=human,
                   requests=[GET_REPOS, ("GET", "/__api__/repos/bioc/packages?_limit=2&_page=3&bioc_version=3.18",
                                         None)])

    def test_extension_repository(self):
        rules = [self.REPOS, self.packages("/repos/openvsx", [extension(7, "ms-python", "python", "Python"),
                                                              extension(8, "x", "plain")])]
        sent = [GET_REPOS, ("GET", "/__api__/repos/openvsx/packages" + QUERY + "&exact_first=true&name_like=python",
                            None)]
        self.check(["list", "packages", "--repo=openvsx", "--search=python"], rules,
                   out="Packages:\n--ms-python.python (Python)\n--x.plain\n", requests=sent)
        self.check(["list", "packages", "--repo=openvsx", "--search=python", "-o", "json"], rules, out=pretty([
            {"id": 7, "name": "python", "namespace": "ms-python", "display_name": "Python", "version": ""},
            {"id": 8, "name": "plain", "namespace": "x", "version": ""}]), requests=sent)

    def test_source_packages(self):
        cases = [
            # (source, arguments, answered, human output)
            ("local", [], [package(1, "a", "1.0", display_name="A")], "Packages:\n--a (1.0)\n"),
            ("bio", ["--version=3.18"], [package(2, "b", "2.0")], "Packages:\n--b (2.0)\n"),
            # Only the public Bioconductor kind needs a release.
            ("int", [], [package(3, "c", "")], "Packages:\n--c\n"),
            ("openvsx", ["--search=python"], [extension(7, "ms-python", "python", "Python")],
             "Packages:\n--ms-python.python (Python)\n"),
            ("lv", ["--search=debugger"], [extension(9, "me", "dbg")], "Packages:\n--me.dbg\n"),
        ]
        for name, args, answered, human in cases:
            query = QUERY
            if "--version=3.18" in args:
                query += "&bioc_version=3.18"
            for a in args:
                if a.startswith("--search="):
                    query += "&exact_first=true&name_like=" + a[len("--search="):]
            with self.subTest(source=name):
                self.check(["list", "packages", "--source=" + name] + args,
                           [self.SOURCES, self.packages("/sources/" + name, answered)], out=human,
                           requests=[GET_SOURCES, ("GET", "/__api__/sources/%s/packages%s" % (name, query), None)])

    def test_paging_hints_only_for_human_output_with_the_defaults(self):
        def listed(n):
            return [package(i, "p%d" % i, "1") for i in range(n)]

        def lines(n):
            return "Packages:\n" + "".join("--p%d (1)\n" % i for i in range(n))

        full = "Only showing 100 packages, for more packages use the --count and --page flags.\n"
        cases = [
            ([], 100, lines(100) + full),
            ([], 99, lines(99)),
            ([], 0, "Packages:\nNo packages found.\n"),
            (["--count=100"], 100, lines(100)),
            (["--page=1"], 0, "Packages:\n"),
            (["-o", "json"], 0, "[]\n"),
        ]
        for args, n, out in cases:
            for where, rules in [("--repo=r", [self.REPOS, self.packages("/repos/r", listed(n))]),
                                 ("--source=local", [self.SOURCES, self.packages("/sources/local", listed(n))])]:
                with self.subTest(args=args, n=n, where=where):
                    self.answer(rules)
                    r = self.quvo(["list", "packages", where] + args)
                    self.assertEqual((r.out, r.err, r.rc), (out, "", 0))

    def test_failures(self):
        cases = [
            (["--repo=r", "--page=0"], [], "The --page and --count flags need to be greater than or equal to 1.", []),
            (["--repo=r", "--count=0"], [], "The --page and --count flags need to be greater than or equal to 1.", []),
            (["--repo=r", "--source=local"], [], "The list packages command cannot use both the --source and --repo flag.",
             []),
            ([], [], "The list packages command requires either the --source or --repo flag.", []),
            (["--repo=bioc"], [self.REPOS], "You must provide a --version for Bioconductor repos.", [GET_REPOS]),
            (["--source=bio"], [self.SOURCES], "You must provide a --version for the Bioconductor source.",
             [GET_SOURCES]),
            (["--source=nope"], [self.SOURCES], "Unable to locate source 'nope'.", [GET_SOURCES]),
            (["--repo=r"], [self.REPOS, ("GET", "/repos/r/packages",
                                         [{"json": [], "headers": [["X-Zero-Sources", "true"]]}])],
             "There are no sources subscribed to this repo. To list packages for a repo, you must first subscribe to a "
             "source", [GET_REPOS, ("GET", "/__api__/repos/r/packages" + QUERY, None)]),
        ]
        for args, rules, message, sent in cases:
            with self.subTest(args=args):
                self.fails(["list", "packages"] + args, message, rules, sent)

    def test_paging_checked_before_the_client(self):
        self.fails(["list", "packages", "--page=0"],
                   "The --page and --count flags need to be greater than or equal to 1.", token=False)
        self.check(["list", "packages", "--repo=r", "--source=s"], err=NO_TOKEN, rc=1, token=False)


class ListBioconductorVersions(Case):
    RULES = [("GET", "/bioc/versions", [{"json": [{"version": "3.19", "release": True, "types": []},
                                                  {"version": "3.20", "devel": True, "types": []}]}])]
    SENT = [("GET", "/__api__/bioc/versions", None)]

    def test_versions(self):
        self.check(["list", "bioconductor", "versions"], self.RULES,
                   out="Available Bioconductor versions:\n3.19\n3.20\n", requests=self.SENT)
        self.check(["list", "bioconductor", "versions", "-o", "json"], self.RULES, out=pretty(["3.19", "3.20"]),
                   requests=self.SENT)

    def test_failures(self):
        message = "The 'list bioconductor' command requires a subcommand of 'versions'."
        self.fails(["list", "bioconductor"], message)
        self.fails(["list", "bioconductor", "version"], message)
        self.fails(["list", "bioconductor", "versions"], "down",
                   [("GET", "/bioc/versions", [{"status": 500, "json": {"error": "down"}}])], self.SENT)
        self.check(["list", "bioconductor", "nope"], err=NO_TOKEN, rc=1, token=False)


class ListEverything(Case):
    ALL = [source(1, "local", 0), source(2, "cc", 2, snapshot="2020-01-01", strict=True),
           source(3, "bioc-3.9", 7, bioc_version="3.9"), source(4, "bioc-3.18", 7, bioc_version="3.18"),
           source(5, "loose", 6, no_archived=True), source(6, "cran", 1)]
    RULES = [("GET", "/sources", listing(*ALL)),
             ("GET", "/repos", [{"json": [repo(1, "r", 0, "mirror"), repo(2, "empty", 1, hidden=True),
                                          repo(3, "bioc", 2)]}]),
             ("GET", "/repos/r/sources", [{"json": [ALL[0], ALL[1]]}]),
             ("GET", "/repos/empty/sources", [{"json": []}]),
             ("GET", "/repos/bioc/sources", [{"json": [ALL[2], ALL[3]]}])]
    SENT = [GET_SOURCES, GET_REPOS] + [("GET", "/__api__/repos/%s/sources" % n, None) for n in ("r", "empty", "bioc")]

    def test_everything(self):
        self.check(["list"], self.RULES, out=(
            "r - mirror - R\n - local (Local)\n - cc (Curated CRAN - 2020-01-01 - Strict)\n"
            "empty - Python (Hidden)\n"
            "bioc - Bioconductor\n - bioconductor (Bioconductor)\n    - Available versions: 3.18, 3.9\n"
            "No Subscriptions\n - loose (CRAN Snapshot - No Archived)\n - cran (CRAN)\n"), requests=self.SENT)
        self.check(["list", "-o", "json"], self.RULES, out=pretty({
            "repos": [
                {"name": "r", "description": "mirror", "type": "R", "hidden": False, "auth": False, "sources": [
                    {"id": 1, "name": "local", "type": "Local"},
                    {"id": 2, "name": "cc", "type": "Curated CRAN", "snapshot": "2020-01-01", "strict": True,
                     "no_archived": False}]},
                {"name": "empty", "type": "Python", "hidden": True, "auth": False, "sources": None},
                {"name": "bioc", "type": "Bioconductor", "hidden": False, "auth": False, "sources": [
                    {"id": 4, "name": "bioc-3.18 3.18", "type": "Bioconductor"},
                    {"id": 3, "name": "bioc-3.9 3.9", "type": "Bioconductor"}]}],
            "unsubscribed_sources": [
                {"id": 5, "name": "loose", "type": "CRAN Snapshot", "no_archived": True},
                {"id": 6, "name": "cran", "type": "CRAN"}]}), requests=self.SENT)

    def test_every_source_subscribed(self):
        rules = [("GET", "/sources", listing(self.ALL[0])), ("GET", "/repos", [{"json": [repo(1, "r", 0)]}]),
                 ("GET", "/repos/r/sources", [{"json": [self.ALL[0]]}])]
        sent = [GET_SOURCES, GET_REPOS, ("GET", "/__api__/repos/r/sources", None)]
        self.check(["list"], rules, out="r - R\n - local (Local)\n", requests=sent)
        self.answer(rules)
        r = self.quvo(["list", "-o", "json"])
        self.assertEqual((json.loads(r.out)["unsubscribed_sources"], r.err, r.rc), ([], "", 0))

    def test_an_argument_shows_the_help_page(self):
        self.answer([])
        r = self.quvo(["list", "anything"], env={"VANTOR_TOKEN": ""})
        self.assertEqual((r.err, r.rc), ("", 0))
        self.assertTrue(r.out.startswith("Commands to list entities."), r.out)
        self.assertIn("  quvo list packages\n", r.out)
        self.assertEqual(self.requests(), [])

    def test_the_first_failure_is_returned(self):
        rules = list(self.RULES)
        rules[3] = ("GET", "/repos/empty/sources", [{"status": 500, "json": {"error": "broken"}}])
        self.fails(["list"], "broken", rules, self.SENT[:4])
        self.check(["list"], err=NO_TOKEN, rc=1, token=False)


class Info(Case):
    RULES = [("GET", "/sources", listing(source(1, "snap", 6, snapshot="2020-07-09", no_archived=True))),
             ("GET", "/repos", [{"json": [repo(1, "r", 0, "d", auth=True), repo(2, "bioc", 2), repo(3, "e", 1)]}]),
             ("GET", "/repos/r/sources", [{"json": [source(1, "snap", 6, snapshot="2020-07-09", no_archived=True)]}]),
             ("GET", "/repos/bioc/sources", [{"json": [source(3, "bioc-3.9", 7, bioc_version="3.9"),
                                                       source(4, "bioc-3.18", 7, bioc_version="3.18")]}]),
             ("GET", "/repos/e/sources", [{"json": []}])]

    def test_source(self):
        sent = [GET_SOURCES]
        self.check(["info", "--source=snap"], self.RULES,
                   out="Source 'snap':\n  Type:  CRAN Snapshot - 2020-07-09 - No Archived\n", requests=sent)
        self.check(["info", "--source=snap", "-o", "json"], self.RULES, out=pretty(
            {"id": 1, "name": "snap", "type": "CRAN Snapshot", "snapshot": "2020-07-09", "no_archived": True}),
            requests=sent)

    def test_repository(self):
        def sent(name):
            return [GET_REPOS, ("GET", "/__api__/repos/%s/sources" % name, None)]
        self.check(["info", "--repo=r"], self.RULES, out=(
            "Repository: r - d - R (Authenticated)\n Sources:\n - snap (CRAN Snapshot - 2020-07-09 - No Archived)\n"),
            requests=sent("r"))
        self.check(["info", "--repo=r", "-o", "json"], self.RULES, out=pretty(
            {"repo": full_repo(1, "r", 0, "d", auth=True),
             "sources": [full_source(1, "snap", 6, snapshot="2020-07-09", no_archived=True)]}), requests=sent("r"))
        # The server's order, where list sources --repo shows the newest release first.
        self.check(["info", "--repo=bioc"], self.RULES, out=(
            "Repository: bioc - Bioconductor\n Sources:\n - bioconductor (Bioconductor)\n"
            "    - Available versions: 3.9, 3.18\n"), requests=sent("bioc"))
        self.check(["info", "--repo=e"], self.RULES, out="Repository: e - Python\n", requests=sent("e"))
        self.check(["info", "--repo=e", "-o", "json"], self.RULES,
                   out=pretty({"repo": full_repo(3, "e", 1), "sources": []}), requests=sent("e"))

    def test_failures(self):
        cases = [
            (["--source=s", "--repo=r"], "The info command cannot use both the --source and --repo flag.", []),
            ([], "The info command requires either the --source or --repo flag.", []),
            (["--source=x"], "Unable to locate source 'x'.", [GET_SOURCES]),
            (["--repo=x"], "Unable to locate repo 'x'.", [GET_REPOS]),
        ]
        for args, message, sent in cases:
            with self.subTest(args=args):
                self.fails(["info"] + args, message, self.RULES, sent)
        self.check(["info"], err=NO_TOKEN, rc=1, token=False)


class Ashes(Case):
    ENABLED = {"DRAVIK_CLI_ENABLE_ASHES": "1"}
    RULES = [("GET", "/repos", [{"json": [repo(1, "cran", 0)]}]),
             ("GET", "/repos/cran/ashes/plumber", [{"json": {"b": ["2", "1"], "a": ["x<y"]}}])]

    def test_ashes_always_json_without_a_line_feed(self):
        doc = '{\n  "a": [\n    "x\\u003cy"\n  ],\n  "b": [\n    "2",\n    "1"\n  ]\n}'
        for fmt in ("human", "json"):
            with self.subTest(fmt):
                self.check(["ashes", "--repo=cran", "--package=plumber", "-o", fmt], self.RULES, out=doc,
                           requests=[GET_REPOS, ("GET", "/__api__/repos/cran/ashes/plumber", None)], env=self.ENABLED)

    def test_failures(self):
        self.fails(["ashes", "--repo=cran"], 'required flag(s) "package" not set', env=self.ENABLED)
        self.fails(["ashes"], 'required flag(s) "package", "repo" not set', env=self.ENABLED)
        self.fails(["ashes", "--repo=x", "--package=p"], "Unable to locate repo 'x'.", self.RULES, [GET_REPOS],
                   env=self.ENABLED)
        rules = self.RULES + [("GET", "/repos/cran/ashes/p", [{"status": 500, "json": {"error": "no graph"}}])]
        self.fails(["ashes", "--repo=cran", "--package=p"], "no graph", rules,
                   [GET_REPOS, ("GET", "/__api__/repos/cran/ashes/p", None)], env=self.ENABLED)


if __name__ == "__main__":
    quvo_harness.main()
