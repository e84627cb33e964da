"""End-to-end tests of quvo update (curated PyPI, curated CRAN and CRAN snapshot sources; dry runs,
commits, JSON and CSV reports) against the fake repository server. Run: update_command_test.py PATH_TO_QUVO."""
import json
import os

import quvo_harness

SOURCES = {"sources": [{"id": 1, "name": "cc", "type": 2}, {"id": 2, "name": "cs", "type": 6},
                       {"id": 3, "name": "py", "type": 10}, {"id": 4, "name": "loc", "type": 0}]}
LIST = ("GET", "/sources", [{"json": SOURCES}])
LISTED = ("GET", "/__api__/sources", None)
DRY_PYPI = ("\nIf the output above looks correct, execute this command again with the --commit and "
            "--snapshot=2024-05-01 flags to update the source with the new set of packages.\n")


class Case(quvo_harness.RuleCase):
    def requirements(self, text="requests==2.0\n"):
        self.write("req.txt", text)
        return "req.txt"


def payload(requirements, snapshot, dryrun):
    return {"requirements": requirements, "snapshot": snapshot, "dryrun": dryrun}


class Checks(Case):
    def test_checks_in_order(self):
        err = lambda m: "Error: %s\n" % m
        # --csv-out with any format but human fails before the client is obtained (no token needed).
        for fmt in ("json", "JSON", "text"):
            self.check(["update", "--csv-out=x.csv", "--output-format=" + fmt],
                       err=err("Cannot use --output-format=json and --csv-out at the same time."), rc=1)
        self.check(["update"], err=err("The --source flag is required."), rc=1)
        self.check(["update", "--source=cc", "--commit"],
                   err=err("The --snapshot flag is required when using the --commit flag."), rc=1)
        self.check(["update", "--source=loc"], rules=[LIST],
                   err=err("The update command is only valid for curated-cran, curated-pypi, and cran-snapshot "
                           "sources."), rc=1, requests=[LISTED])
        self.check(["update", "--source=gone"], rules=[LIST], err=err("Unable to locate source 'gone'."), rc=1,
                   requests=[LISTED])
        for snapshot in ("2024/01/01", "01-01-2024"):
            self.check(["update", "--source=cs", "--snapshot=" + snapshot], rules=[LIST],
                       err=err("The --snapshot value must be a date in 'YYYY-mm-dd' format."), rc=1,
                       requests=[LISTED])
        self.check(["update", "--source=py"], rules=[LIST],
                   err=err("The --file-in flag is required for a curated-pypi source."), rc=1, requests=[LISTED])


class CuratedPyPI(Case):
    ANSWER = {"packages": {"requests": ["2.0"], "Certifi": ["1", "2"]}, "dryrun": True, "sparse": True,
              "snapshot": "2024-05-01", "result_message": ""}

    def test_sparse_dry_run_and_verbose(self):
        f = self.requirements()
        rules = [LIST, ("POST", "/sources/py/curated-pypi-update", [{"json": self.ANSWER}])]
        sent = [LISTED, ("POST", "/__api__/sources/py/curated-pypi-update",
                         payload("requests==2.0\n", "latest", True))]
        self.check(["update", "--source=py", "--file-in=" + f], rules=rules, requests=sent,
                   out="\n2 packages will be added from 'req.txt' to source 'py' at PyPI snapshot date "
                       "'2024-05-01'.\n\n" + DRY_PYPI +
                       "\nPackage details are not included. To see the list of packages, execute this command "
                       "again with the -v flag or the --csv-out flag.\n")
        self.check(["update", "--source=py", "--file-in=" + f, "-v"], rules=rules, requests=sent,
                   out="\nPackages from 'req.txt' to update source 'py' at PyPI snapshot date '2024-05-01':\n\n"
                       "Name     Version\nCertifi  1, 2\nrequests 2.0\n" + DRY_PYPI)
        self.check(["update", "--source=py", "--file-in=" + f, "--output-format=json"], rules=rules, requests=sent,
                   out=json.dumps({"packages": [
                       {"name": "Certifi", "versions": ["1", "2"], "action": "", "needs_compilation": False,
                        "dependency": False},
                       {"name": "requests", "versions": ["2.0"], "action": "", "needs_compilation": False,
                        "dependency": False}]}, indent=2) + "\n")

    def test_includes_come_from_the_folder_of_the_file_however_its_path_is_written(self):
        os.mkdir(os.path.join(self.work, "req"))
        self.write("req/req.txt", "numpy>=1.20\n-r base.txt\n")
        self.write("req/base.txt", "pandas\n")
        rules = [LIST, ("POST", "/sources/py/curated-pypi-update", [{"json": self.ANSWER}])]
        sent = [LISTED, ("POST", "/__api__/sources/py/curated-pypi-update",
                         payload("numpy>=1.20\n# -r base.txt\npandas\n", "latest", True))]
        names = [self.shown(os.path.join(self.work, "req", "req.txt")), "req/req.txt"]
        if quvo_harness.QUVO.endswith(".exe"):
            names.append("req\\req.txt")
        for name in names:
            with self.subTest(name=name):
                self.check(["update", "--source=py", "--file-in=" + name, "--output-format=json"], rules=rules,
                           requests=sent, out=json.dumps({"packages": [
                               {"name": "Certifi", "versions": ["1", "2"], "action": "", "needs_compilation": False,
                                "dependency": False},
                               {"name": "requests", "versions": ["2.0"], "action": "", "needs_compilation": False,
                                "dependency": False}]}, indent=2) + "\n")

    def test_commit_to_csv(self):
        f = self.requirements()
        answer = dict(self.ANSWER, dryrun=False, sparse=False, result_message="done")
        self.check(["update", "--source=py", "--file-in=" + f, "--snapshot=20240501", "--commit",
                    "--csv-out=out.csv"],
                   rules=[LIST, ("POST", "/sources/py/curated-pypi-update", [{"json": answer}])],
                   requests=[LISTED, ("POST", "/__api__/sources/py/curated-pypi-update",
                                      payload("requests==2.0\n", "20240501", False))],
                   out="Successfully updated source. The packages for this update are listed in out.csv.\ndone\n")
        with open(os.path.join(self.work, "out.csv")) as fh:
            self.assertEqual(fh.read(), "Name,Version\nCertifi,1\nCertifi,2\nrequests,2.0\n")

    def test_nothing_found(self):
        f = self.requirements()
        nothing = [{"status": 400, "json": {"code": 0, "error": "Nothing found to update", "payload": None}}]
        rules = [LIST, ("POST", "/sources/py/curated-pypi-update", nothing)]
        self.check(["update", "--source=py", "--file-in=" + f], rules=rules, rc=1,
                   err="Error: No packages were found for the requirements in 'req.txt' at snapshot 'latest'.\n",
                   requests=[LISTED, ("POST", "/__api__/sources/py/curated-pypi-update",
                                      payload("requests==2.0\n", "latest", True))])
        self.check(["update", "--source=py", "--file-in=" + f, "--snapshot=2024-01-01", "--commit"], rules=rules,
                   rc=1, err="Error: No packages were found for the requirements in 'req.txt' at snapshot "
                             "'2024-01-01'. The 'py' source has not been updated.\n",
                   requests=[LISTED, ("POST", "/__api__/sources/py/curated-pypi-update",
                                      payload("requests==2.0\n", "2024-01-01", False))])


class CuratedCRAN(Case):
    ANSWER = {"added": [{"name": "A3", "versions": ["1.0", "1.1"], "action": "add", "needs_compilation": "no",
                         "dependency": False}],
              "deleted": [{"name": "old", "versions": None, "action": "delete", "needs_compilation": "",
                           "dependency": True}],
              "dryrun": True, "snapshot": "2024-05-01", "result_message": "2 changes"}

    def test_dry_run_without_file_sends_empty_requirements(self):
        self.check(["update", "--source=cc"],
                   rules=[LIST, ("POST", "/sources/cc/curated-cran-update", [{"json": self.ANSWER}])],
                   requests=[LISTED, ("POST", "/__api__/sources/cc/curated-cran-update", payload("", "latest", True))],
                   out="\nPackages to update source 'cc' at CRAN snapshot date '2024-05-01':\n\n"
                       "Name Version  Action Needs Compilation Dependency\n"
                       "A3   1.0, 1.1 add    no                false\n"
                       "old  archived delete                   true\n"
                       "2 changes\n" + DRY_PYPI)

    def test_csv_and_no_changes(self):
        f = self.requirements("A3\n")
        rules = [LIST, ("POST", "/sources/cc/curated-cran-update", [{"json": self.ANSWER}])]
        self.check(["update", "--source=cc", "--file-in=" + f, "--csv-out=c.csv"], rules=rules,
                   requests=[LISTED, ("POST", "/__api__/sources/cc/curated-cran-update", payload("A3\n", "latest",
                                                                                                  True))],
                   out="Created a file named c.csv that lists the packages for this action.\n2 changes\n"
                       "If the CSV data looks correct, execute this command again with the --commit and "
                       "--snapshot=2024-05-01 flags to update the source with the new set of packages.\n")
        with open(os.path.join(self.work, "c.csv")) as fh:
            self.assertEqual(fh.read(), "Name,Version,Action,Needs Compilation,Dependency\n"
                                        "A3,\"1.0, 1.1\",add,no,false\nold,archived,delete,,true\n")
        empty = {"dryrun": False, "snapshot": "2024-06-01", "result_message": "nothing"}
        rules = [LIST, ("POST", "/sources/cc/curated-cran-update", [{"json": empty}])]
        sent = [LISTED, ("POST", "/__api__/sources/cc/curated-cran-update", payload("", "2024-06-01", False))]
        self.check(["update", "--source=cc", "--snapshot=2024-06-01", "--commit", "--csv-out=none.csv"],
                   rules=rules, requests=sent)
        self.assertFalse(os.path.exists(os.path.join(self.work, "none.csv")))
        self.check(["update", "--source=cc", "--snapshot=2024-06-01", "--commit", "--output-format=json"],
                   rules=rules, requests=sent, out="No packages were changed.\nnothing\n")

    def test_nothing_found(self):
        nothing = [{"status": 400, "json": {"code": 0, "error": "Nothing found to update", "payload": None}}]
        rules = [LIST, ("POST", "/sources/cc/curated-cran-update", nothing)]
        self.check(["update", "--source=cc", "--snapshot=2024-06-01", "--commit"], rules=rules, rc=1,
                   err="Error: No packages were found to update. The 'cc' source has not been updated.\n",
                   requests=[LISTED, ("POST", "/__api__/sources/cc/curated-cran-update",
                                      payload("", "2024-06-01", False))])


class CRANSnapshot(Case):
    def test_dry_run_and_commit(self):
        def run(args, answer, out, snapshot, dryrun):
            self.check(["update", "--source=cs"] + args,
                       rules=[LIST, ("POST", "/sources/cs/cran-snapshot-update", [{"json": answer}])],
                       requests=[LISTED, ("POST", "/__api__/sources/cs/cran-snapshot-update",
                                          payload("", snapshot, dryrun))], out=out)
        run([], {"snapshot": "2024-06-01", "update_available": True, "dryrun": True, "result_message": "newer"},
            "newer\nTo complete this operation, execute this command with these flags: "
            "'--snapshot=2024-06-01 --commit'.\n", "latest", True)
        run([], {"snapshot": "2024-06-01", "update_available": False, "dryrun": True, "result_message": "current"},
            "current\nSuccessfully updated source 'cs' to CRAN snapshot date '2024-06-01'.\n", "latest", True)
        # --file-in and --csv-out play no part for this kind.
        run(["--snapshot=2024-06-01", "--commit", "--file-in=none.txt", "--csv-out=x.csv"],
            {"snapshot": "2024-06-01", "dryrun": False},
            "Successfully updated source 'cs' to CRAN snapshot date '2024-06-01'.\n", "2024-06-01", False)
        self.assertFalse(os.path.exists(os.path.join(self.work, "x.csv")))


if __name__ == "__main__":
    quvo_harness.main()
