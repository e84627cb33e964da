"""End-to-end tests of quvo's git builder commands (create, edit and list git-builders, list git-builds,
run and rerun) and git credential commands (import, edit and list credentials, list ssh-keys) against the
fake repository server. Run: git_commands_test.py PATH_TO_QUVO."""
import json
import os
import signal
import subprocess

import quvo_harness

pretty = quvo_harness.pretty

NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")
SOURCES = {"Sources": [{"id": 1, "name": "git", "type": 3}, {"id": 2, "name": "py", "type": 11},
                       {"id": 3, "name": "local", "type": 0}]}
TIME = "2026-04-17T18:31:43Z"
SHOWN_TIME = "Fri Apr 17 18:31:43 UTC 2026"


def builder(id, name, source_id=1, trigger=0, ref="main", **more):
    b = {"id": id, "source_id": source_id, "name": name, "url": "https://h/%s.git" % name, "ref": ref,
         "subdir": "", "build_trigger_type": trigger, "build_number": 0, "last_build_sha": "",
         "last_build_ts": None, "last_poll_ts": None, "git_credential_id": None, "recurse_submodules": 0,
         "clone_depth": 1}
    b.update(more)
    return b


def listed(b, source="git", credential=""):
    return dict(b, SourceName=source, CredentialName=credential)


def record(tx, sha, tag=None, url=None, failure=False, version="1.0.0"):
    return {"macro_id": tx, "job_id": 0, "package_id": None, "git_builder_id": 0, "url": url, "sha": sha,
            "tag": tag, "time": TIME, "failure": failure, "address": "", "version": version}


def candidates(*pairs):
    """Candidates by key from (tag, sha) pairs."""
    return {"c%d" % i: {"trigger_type": 0, "tag": tag, "sha": sha, "action": 0, "package_id": 0}
            for i, (tag, sha) in enumerate(pairs)}


def created(b, cands=(), concurrency=4):
    return {"git_builder": b, "git_build_candidates": candidates(*cands), "git_build_concurrency": concurrency}


def human_record(tx, sha, ref_line, status="succeeded", repo="", version="1.0.0"):
    return ("    Transaction ID: %d\n%s    SHA: %s\n%s    Package Version: %s\n    Status: %s\n    Time: %s\n"
            % (tx, repo, sha, ref_line, version, status, SHOWN_TIME))


def compact(value):
    return json.dumps(value, separators=(",", ":")) + "\n"


class Case(quvo_harness.RuleCase):
    def check(self, args, rules=(), requests=None, **kwargs):
        """Requests are compared only when given."""
        return super().check(args, rules, requests=requests, **kwargs)


GET_SOURCES = ("GET", "/sources", [{"json": SOURCES}])
SENT_SOURCES = ("GET", "/__api__/sources", None)
SENT_BUILDERS = ("GET", "/__api__/git-builders", None)


def builders(*bs):
    return ("GET", "/git-builders", [{"json": {"git_builders": list(bs)}}])


def body(trigger=0, url="https://h/pkg.git", ref="", key="", subdir="", wait=True, name=None, recurse=None,
         depth=1):
    """The create request's body; name, recurse and depth are left out when None (or 0)."""
    b = {"build_trigger_type": trigger}
    if name:
        b["name"] = name
    b.update({"url": url, "ref": ref, "key": key, "subdir": subdir, "wait": wait})
    if recurse:
        b["recurse_submodules"] = recurse
    if depth:
        b["clone_depth"] = depth
    return b


CLONING_WAIT = ("Cloning repo and waiting for initial package builds...\n\nThis could take some time depending on the "
                "size of the repo and the number of package builds...\n\n")
CLONING = ("Cloning repo...\n\nThis could take some time depending on the size of the repo and the number of "
           "package builds...\n\n")
LOGS_HINT = "\nTo view the logs of a particular build, run:\nquvo logs --transaction-id=[Transaction ID]\n"


def status_hint(name, source="git"):
    return ("\nTo view the status of %s builds, run:\nquvo list git-builds --source=%s --name=%s\n"
            % (name, source, name))


class CreateGitBuilder(Case):
    def test_waits_for_the_initial_builds_in_both_forms(self):
        b = builder(7, "pkg")
        rules = [GET_SOURCES, ("POST", "/sources/git/git-builder", [{"json": created(b, [("", "s1"), ("", "s2")])}]),
                 ("GET", "/git-package-builds", [{"json": [record(11, "s2"), record(10, "s1", url="git@h:r")]}])]
        sent = [SENT_SOURCES, ("POST", "/__api__/sources/git/git-builder", body()),
                ("GET", "/__api__/git-package-builds?name=pkg&source=git&_limit=2&_page=1", None)]
        human = ("Git Builds:\n- pkg (Trigger Type: commits)\n" +
                 human_record(11, "s2", "    Branch: main\n") + "--------\n" +
                 human_record(10, "s1", "    Branch: main\n", repo="    Repository: git@h:r\n") + "--------\n")
        err = CLONING_WAIT + LOGS_HINT + status_hint("pkg")
        args = ["create", "git-builder", "--source=git", "--url=https://h/pkg.git"]
        self.check(args, rules, out=human, err=err, requests=sent)
        run = {"git_build_runs": [record(11, "s2"), record(10, "s1", url="git@h:r")], "git_builder": listed(b)}
        self.check(args + ["-o", "json"], rules, out=compact([run]), err=err, requests=sent)

    def test_without_waiting_the_build_is_started(self):
        b = builder(7, "pkg", trigger=1)
        rules = [GET_SOURCES, ("POST", "/sources/git/git-builder", [{"json": created(b)}]),
                 ("POST", "/git-builder/7", [{"json": created(b)}])]
        sent = [SENT_SOURCES, ("POST", "/__api__/sources/git/git-builder",
                               body(trigger=1, ref="dev", key="sshkey", subdir="pkg/sub", wait=False, name="pkg",
                                    recurse=2, depth=None)),
                ("POST", "/__api__/git-builder/7", {"tag": "", "sha": "", "rerun": False, "wait": False})]
        err = ("Deprecated warning: The --build-trigger=tags option does not use the --branch flag. This will be "
               "removed in a future release.\n" + CLONING +
               "The 'pkg' package is being downloaded. It will be built and added to 'git'.\n\n" + status_hint("pkg"))
        # --ssh-key wins over --credential; a clone depth of 0 is left out.
        self.check(["create", "git-builder", "--source=git", "--url=https://h/pkg.git", "--no-wait", "--name=pkg",
                    "--build-trigger=tags", "--branch=dev", "--ssh-key=sshkey", "--credential=cred",
                    "--sub-dir=pkg/sub", "--recurse-submodules=2", "--clone-depth=0"],
                   rules, err=err, requests=sent)

    def test_python_builder_and_empty_trigger(self):
        b = builder(8, "pyp", source_id=2)
        rules = [GET_SOURCES, ("POST", "/sources/py/git-builder", [{"json": created(b)}]),
                 ("GET", "/git-package-builds", [{"json": []}])]
        self.check(["create", "git-builder", "--source=py", "--url=https://h/pkg.git", "--name=pyp", "--wait",
                    "--build-trigger="], rules,
                   out="Git Builds:\n- pyp (Trigger Type: commits)\n",
                   err=CLONING_WAIT + LOGS_HINT + status_hint("pyp", "py"),
                   requests=[SENT_SOURCES, ("POST", "/__api__/sources/py/git-builder", body(name="pyp")),
                             ("GET", "/__api__/git-package-builds?name=pyp&source=py&_limit=0&_page=1", None)])

    def test_checks_in_order(self):
        git = ["--source=git", "--url=u"]
        cases = [
            ([], [], "The --url flag is required."),
            (["--url=u"], [], "The --source flag is required."),
            (git + ["--wait", "--no-wait", "--build-trigger=bogus"], [],
             "Cannot use the --wait and --no-wait flags together."),
            (git + ["--build-trigger=Tags"], [], "The build trigger must be either 'commits' or 'tags'."),
            (["--source=nope", "--url=u"], [SENT_SOURCES], "Unable to locate source 'nope'."),
            (["--source=local", "--url=u"], [SENT_SOURCES], "Git builders may only be created in git sources"),
            (["--source=py", "--url=u"], [SENT_SOURCES], "A name must be provided for Python Git builders"),
        ]
        for args, sent, message in cases:
            with self.subTest(args=args):
                self.check(["create", "git-builder"] + args, [GET_SOURCES], err="Error: %s\n" % message, rc=1,
                           requests=sent)
        self.check(["create", "git-builder"], err=NO_TOKEN, rc=1, token=False, requests=[])

    def test_existing_builder(self):
        exists = [GET_SOURCES, ("POST", "/sources/git/git-builder",
                                [{"status": 422, "json": {"code": 0, "error": "git builder pkg exists"}}])]
        args = ["create", "git-builder", "--source=git", "--url=u"]
        self.check(args + ["--succeed-on-existing"], exists, out="git builder pkg exists\n", err=CLONING_WAIT)
        self.check(args, exists, err=CLONING_WAIT + "Error: git builder pkg exists\n", rc=1)
        conflict = [GET_SOURCES, ("POST", "/sources/git/git-builder", [{"status": 409, "json": {"error": "busy"}}])]
        self.check(args + ["--succeed-on-existing"], conflict, err=CLONING_WAIT + "Error: busy\n", rc=1)

    def test_a_missing_build_fails_after_the_listing(self):
        b = builder(7, "tagged", trigger=1)
        rules = [GET_SOURCES, ("POST", "/sources/git/git-builder",
                               [{"json": created(b, [("refs/tags/v1", "a"), ("refs/tags/v2", "b")], 2)}]),
                 ("GET", "/git-package-builds", [{"json": [record(3, "a", tag="v1")]}])]
        self.check(["create", "git-builder", "--source=git", "--url=u", "--build-trigger=tags"], rules,
                   out="Git Builds:\n- tagged (Trigger Type: tags)\n" + human_record(3, "a", "    Tag: v1\n"),
                   err=CLONING_WAIT + "Error: Could not locate expected builds: refs/tags/v2 (b). Please inspect the "
                   "server log for errors. Enable git debug logging for additional log messages.\n", rc=1)

    def test_tags_at_the_servers_limit(self):
        b = builder(7, "tagged", trigger=1)
        rules = [GET_SOURCES, ("POST", "/sources/git/git-builder", [{"json": created(b, [("v1", "a")], 1)}]),
                 ("GET", "/git-package-builds", [{"json": [record(3, "a", tag="v1")]}])]
        self.check(["create", "git-builder", "--source=git", "--url=u", "--build-trigger=tags"], rules,
                   out="Git Builds:\n- tagged (Trigger Type: tags)\n" + human_record(3, "a", "    Tag: v1\n"),
                   err=CLONING_WAIT + "\nThe Vantor server is limited to 1 builds at a time. Any remaining tags will "
                   "be built on a schedule. Please refer to the Admin Guide for more information.\n" + LOGS_HINT +
                   status_hint("tagged"))


class RunGitBuilder(Case):
    BUILDERS = builders(listed(builder(5, "pkg", source_id=3)), listed(builder(7, "pkg")),
                        listed(builder(9, "tagged", trigger=1)))

    def test_checks_in_order(self):
        for verb, Verb in (("run", "Run"), ("rerun", "Rerun")):
            cases = [
                (["git-builder", "--wait", "--no-wait"], "Cannot use the --wait and --no-wait flags together."),
                (["builder", "--source=git"], "To %s please use the --name flag." % verb),
                (["builder", "--name=pkg"], "%s requires a type of 'git-builder'." % Verb),
                (["git-builder", "--name=pkg"], "To %s a git-builder please use the --source flag." % verb),
            ]
            for args, message in cases:
                with self.subTest(verb=verb, args=args):
                    self.check([verb] + args, err="Error: %s\n" % message, rc=1, requests=[])
            self.check([verb, "git-builder"], err=NO_TOKEN, rc=1, token=False, requests=[])
            self.check([verb], err="Error: requires at least 1 arg(s), only received 0\n", rc=1, requests=[])
            self.check([verb, "git-builder", "--name=nope", "--source=git"], [GET_SOURCES, self.BUILDERS],
                       err="Error: Could not locate git-builder 'nope' for source 'git'.\n", rc=1,
                       requests=[SENT_SOURCES, SENT_BUILDERS])

    def test_without_waiting(self):
        for verb, word, rerun in (("run", "building", False), ("rerun", "rerun", True)):
            with self.subTest(verb):
                self.check([verb, "git-builder", "extra", "--name=pkg", "--source=git", "--no-wait"],
                           [GET_SOURCES, self.BUILDERS,
                            ("POST", "/git-builder/7", [{"json": created(builder(7, "pkg"))}])],
                           out="Git-builder 'pkg' from source 'git' scheduled for %s.\n" % word,
                           requests=[SENT_SOURCES, SENT_BUILDERS,
                                     ("POST", "/__api__/git-builder/7",
                                      {"tag": "", "sha": "", "rerun": rerun, "wait": False})])

    def test_waiting(self):
        b = builder(9, "tagged", trigger=1)
        rules = [GET_SOURCES, self.BUILDERS, ("POST", "/git-builder/9", [{"json": created(b, [("v2", "f00")])}]),
                 ("GET", "/git-package-builds", [{"json": [record(4, "f00", tag="v2")]}])]
        self.check(["rerun", "git-builder", "--name=tagged", "--source=git", "--tag=v2", "--commit-sha=f00"], rules,
                   out="Git Builds:\n- tagged (Trigger Type: tags)\n" + human_record(4, "f00", "    Tag: v2\n"),
                   err=LOGS_HINT,
                   requests=[SENT_SOURCES, SENT_BUILDERS,
                             ("POST", "/__api__/git-builder/9",
                              {"tag": "v2", "sha": "f00", "rerun": True, "wait": True}),
                             ("GET", "/__api__/git-package-builds?name=tagged&source=git&_limit=1&_page=1", None)])
        run = {"git_build_runs": [record(4, "f00", tag="v2")], "git_builder": listed(b)}
        self.check(["rerun", "git-builder", "--name=tagged", "--source=git", "--tag=v2", "-o", "json"], rules,
                   out=compact([run]), err=LOGS_HINT)

    def test_no_candidates(self):
        none = [GET_SOURCES, self.BUILDERS,
                ("POST", "/git-builder/9", [{"json": created(builder(9, "tagged", trigger=1))}])]
        self.check(["run", "git-builder", "--name=tagged", "--source=git"], none,
                   out="No package candidates found to run. Please ensure that the intended change exists in the "
                   "remote git repo.\n",
                   requests=[SENT_SOURCES, SENT_BUILDERS,
                             ("POST", "/__api__/git-builder/9", {"tag": "", "sha": "", "rerun": False, "wait": True})])
        self.check(["rerun", "git-builder", "--name=tagged", "--source=git", "--tag=v9"], none,
                   out="No package candidates found to run for tag 'v9'. Please ensure that the tag exists in the "
                   "remote git repo.\n")

    def test_a_tag_needs_a_tags_builder(self):
        self.check(["rerun", "git-builder", "--name=pkg", "--source=git", "--tag=v1"], [GET_SOURCES, self.BUILDERS],
                   err='Error: Tags can only be rerun for git-builders that use a "tags" trigger\n', rc=1,
                   requests=[SENT_SOURCES, SENT_BUILDERS])
        # A commit SHA is fine for a commits builder.
        self.check(["rerun", "git-builder", "--name=pkg", "--source=git", "--commit-sha=abc", "--no-wait"],
                   [GET_SOURCES, self.BUILDERS, ("POST", "/git-builder/7", [{"json": created(builder(7, "pkg"))}])],
                   out="Git-builder 'pkg' from source 'git' scheduled for rerun.\n")


class EditGitBuilder(Case):
    BUILDERS = builders(listed(builder(0, "ghost")), listed(builder(7, "pkg")), listed(builder(9, "tagged", trigger=1)),
                        listed(builder(4, "odd", trigger=3)))

    def edit_body(self, builder="pkg", url="", cred="", branch="", subdir="", remove_subdir=False,
                  remove_cred=False, recursion=None, depth=None):
        return {"GitBuilderName": builder, "Url": url, "CredentialName": cred, "Branch": branch, "SubDir": subdir,
                "RemoveSubDir": remove_subdir, "RemoveCredential": remove_cred,
                "update_submodule_recursion": recursion, "update_clone_depth": depth}

    def test_build_dir_alone(self):
        self.check(["edit", "git-builder", "--build-dir=/var/b", "--new-url=ignored"],
                   [("POST", "/config/git", [{"json": {"ok": True}}])],
                   out="Successfully updated git build dir to /var/b\n",
                   requests=[("POST", "/__api__/config/git", {"builder_dir": "/var/b"})])

    def test_checks_in_order(self):
        cases = [
            (["--remove-sub-dir", "--new-sub-dir=x"], [], "To edit a git-builder, please use the --name flag"),
            (["--name=pkg", "--remove-sub-dir", "--new-sub-dir=x"], [],
             "To edit a git-builder, please use the --source flag"),
            (["--name=pkg", "--source=git", "--remove-sub-dir", "--new-sub-dir=x"], [],
             "Cannot use --sub-dir and --remove-sub-dir flags together"),
            (["--name=ghost", "--source=git"], [SENT_BUILDERS],
             "Could not locate builder 'ghost' for source 'git', please use the list command to locate the correct "
             "git-builder and source."),
            (["--name=pkg", "--source=other"], [SENT_BUILDERS],
             "Could not locate builder 'pkg' for source 'other', please use the list command to locate the correct "
             "git-builder and source."),
            (["--name=tagged", "--source=git", "--new-branch=b"], [SENT_BUILDERS],
             "Cannot use --new-branch when the builder trigger type is 'tags'"),
            (["--name=pkg", "--source=git", "--new-url=u"], [SENT_BUILDERS],
             "Must use --new-branch when the --new-url flag is set and the builder trigger type is 'commits'"),
            (["--name=odd", "--source=git"], [SENT_BUILDERS], "Build trigger type '' not handled"),
        ]
        for args, sent, message in cases:
            with self.subTest(args=args):
                self.check(["edit", "git-builder"] + args, [self.BUILDERS], err="Error: %s\n" % message, rc=1,
                           requests=sent)
        self.check(["edit", "git-builder"], err=NO_TOKEN, rc=1, token=False, requests=[])

    def test_edits(self):
        ok = [self.BUILDERS, ("POST", "/sources/git/git-builder/edit", [{"status": 204}])]
        done = "Successfully updated git-builder. Please monitor future package builds to ensure they are correct.\n"
        cases = [
            (["--name=pkg", "--new-url=u2", "--new-branch=b2", "--new-ssh-key=old", "--new-credential=new"],
             self.edit_body(url="u2", branch="b2", cred="old")),
            (["--name=pkg", "--new-credential=new", "--new-sub-dir=s", "--recurse-submodules=0"],
             self.edit_body(cred="new", subdir="s", recursion=0)),
            (["--name=tagged", "--remove-sub-dir", "--remove-credential", "--clone-depth=0", "--new-url=u3"],
             self.edit_body("tagged", url="u3", remove_subdir=True, remove_cred=True, depth=0)),
            (["--name=pkg", "--clone-depth=5", "--recurse-submodules=2"], self.edit_body(recursion=2, depth=5)),
        ]
        for args, sent in cases:
            with self.subTest(args=args):
                self.check(["edit", "git-builder", "--source=git"] + args, ok, out=done,
                           requests=[SENT_BUILDERS, ("POST", "/__api__/sources/git/git-builder/edit", sent)])

    def test_failure_is_cut_before_the_command_output(self):
        failing = [self.BUILDERS, ("POST", "/sources/git/git-builder/edit",
                                   [{"status": 400, "json": {"error": "clone failed. Full command output: fatal: x"}}])]
        self.check(["edit", "git-builder", "--source=git", "--name=pkg"], failing,
                   err="Error: Could not update git-builder: clone failed. \n", rc=1)
        self.check(["edit", "git-builder", "--source=git", "--name=pkg", "-v"], failing,
                   err="Error: Could not update git-builder: clone failed. Full command output: fatal: x\n", rc=1)


class ListGitBuilders(Case):
    def test_all_and_by_source(self):
        a = listed(builder(7, "pkg", subdir="sub", recurse_submodules=1), credential="key")
        b = listed(builder(8, "other", source_id=3, trigger=1, clone_depth=0), source="local")
        rules = [GET_SOURCES, builders(a, b)]
        human_a = ("- pkg\n    Source: git\n    URL: https://h/pkg.git\n    Trigger: commits\n    Branch: main\n"
                   "    Credential Name: key\n    Recurse Submodules: 1\n    Clone Depth: 1\n    Directory: sub\n")
        human_b = ("- other\n    Source: local\n    URL: https://h/other.git\n    Trigger: tags\n"
                   "    Credential Name: \n    Recurse Submodules: 0\n    Clone Depth: 0\n")
        self.check(["list", "git-builders"], rules, out="Git Builders:\n" + human_a + human_b,
                   requests=[SENT_BUILDERS])
        self.check(["list", "git-builders", "--source=git"], rules, out="Git Builders:\n" + human_a,
                   requests=[SENT_SOURCES, SENT_BUILDERS])
        self.check(["list", "git-builders", "-o", "json"], rules, out=pretty([
            {"name": "pkg", "source_name": "git", "url": "https://h/pkg.git", "type": "commits", "credential": "key",
             "sub_dir": "sub", "ref": "main", "recurse_submodules": 1, "clone_depth": 1},
            {"name": "other", "source_name": "local", "url": "https://h/other.git", "type": "tags", "credential": "",
             "sub_dir": "", "ref": "main"}]))
        self.check(["list", "git-builders", "--source=py"], rules, out="Git Builders:\n")
        self.check(["list", "git-builders", "--source=py", "-o", "json"], rules, out="[]\n")
        self.check(["list", "git-builders", "--source=nope"], rules, err="Error: Unable to locate source 'nope'.\n",
                   rc=1)


class ListGitBuilds(Case):
    BUILDERS = builders(listed(builder(0, "ghost")), listed(builder(7, "pkg")),
                        listed(builder(9, "tagged", source_id=3, trigger=1), source="local"))

    def test_checks_in_order(self):
        page = "The --page and --count flags need to be greater than or equal to 1."
        both = "The list git-builds command requires both the --source and --name flag."
        self.check(["list", "git-builds", "--page=0", "--all"], err="Error: %s\n" % page, rc=1, token=False,
                   requests=[])
        self.check(["list", "git-builds", "--count=-1"], err="Error: %s\n" % page, rc=1, requests=[])
        self.check(["list", "git-builds", "--source=git"], err=NO_TOKEN, rc=1, token=False, requests=[])
        self.check(["list", "git-builds", "--source=git"], err="Error: %s\n" % both, rc=1, requests=[])
        self.check(["list", "git-builds", "--name=pkg"], err="Error: %s\n" % both, rc=1, requests=[])
        for fmt in ("human", "json"):
            for name in ("ghost", "nope"):
                self.check(["list", "git-builds", "--source=git", "--name=" + name, "-o", fmt], [self.BUILDERS],
                           err="Error: Could not locate git-builder '%s' for source 'git'.\n" % name, rc=1,
                           requests=[SENT_BUILDERS])

    def test_latest_build(self):
        rules = [self.BUILDERS, ("GET", "/git-package-builds", [{"json": [record(12, "abc")]}])]
        sent = [SENT_BUILDERS, ("GET", "/__api__/git-package-builds?name=pkg&source=git&_limit=1&_page=1", None)]
        self.check(["list", "git-builds", "--source=git", "--name=pkg"], rules,
                   out="Git Builds:\n- pkg (Trigger Type: commits)\n" + human_record(12, "abc", "    Branch: main\n") +
                   "Only showing latest build, for more builds use the --count and --page flags\n"
                   "For more information run: quvo logs --transaction-id=12\n", requests=sent)
        run = {"git_build_runs": [record(12, "abc")], "git_builder": listed(builder(7, "pkg"))}
        self.check(["list", "git-builds", "--source=git", "--name=pkg", "-o", "json"], rules, out=compact([run]),
                   requests=sent)

    def test_pages(self):
        rules = [self.BUILDERS, ("GET", "/git-package-builds", [{"json": [record(12, "b"), record(11, "a")]}])]
        self.check(["list", "git-builds", "--source=git", "--name=pkg", "--count=100"], rules,
                   out="Git Builds:\n- pkg (Trigger Type: commits)\n" +
                   human_record(12, "b", "    Branch: main\n") + "--------\n" +
                   human_record(11, "a", "    Branch: main\n") + "--------\n",
                   requests=[SENT_BUILDERS,
                             ("GET", "/__api__/git-package-builds?name=pkg&source=git&_limit=100&_page=1", None)])
        # A page alone keeps the default count and also leaves the hints out.
        self.check(["list", "git-builds", "--source=git", "--name=pkg", "--page=3", "--count=2"],
                   [self.BUILDERS, ("GET", "/git-package-builds", [{"json": []}])],
                   out="Git Builds:\n- pkg (Trigger Type: commits)\n",
                   requests=[SENT_BUILDERS,
                             ("GET", "/__api__/git-package-builds?name=pkg&source=git&_limit=2&_page=3", None)])
        self.check(["list", "git-builds", "--source=git", "--name=pkg", "--page=3"],
                   [self.BUILDERS, ("GET", "/git-package-builds", [{"json": []}])],
                   out="Git Builds:\n- pkg (Trigger Type: commits)\n",
                   requests=[SENT_BUILDERS,
                             ("GET", "/__api__/git-package-builds?name=pkg&source=git&_limit=100&_page=3", None)])

    def test_all(self):
        rules = [self.BUILDERS, ("GET", "/git-package-builds",
                                 [{"json": [record(12, "abc")]}, {"json": [record(20, "t1", tag="v1", failure=True)]}])]
        self.check(["list", "git-builds", "--all", "--count=5"], rules,
                   out="Git Builds:\n- pkg (Trigger Type: commits)\n" + human_record(12, "abc", "    Branch: main\n") +
                   "- tagged (Trigger Type: tags)\n" + human_record(20, "t1", "    Tag: v1\n", status="failed"),
                   requests=[SENT_BUILDERS,
                             ("GET", "/__api__/git-package-builds?name=pkg&source=git&_limit=1&_page=1", None),
                             ("GET", "/__api__/git-package-builds?name=tagged&source=local&_limit=1&_page=1", None)])
        self.check(["list", "git-builds", "--all"], [builders()], out="No builds found.\n")
        self.check(["list", "git-builds", "--all", "-o", "json"], [builders()], out="null\n")


class ImportAndEditCredentials(Case):
    def sent_one(self, method="POST"):
        reqs = self.sent()
        self.assertEqual([(m, t) for m, t, _ in reqs], [(method, "/__api__/git-credentials")])
        return reqs[0][2]

    def test_ssh_key_file_byte_for_byte_and_passphrase_trimmed(self):
        key_text = "-----BEGIN KEY-----\nsecret-key\n-----END KEY-----\n"
        key = self.write("id", key_text)
        phrase = self.write("phrase", "  \tpass phrase\n\n")
        for verb, line, method in (("import", "Key 'k' imported.\n", "POST"), ("edit", "Key 'k' updated.\n", "PUT")):
            rule = (method, "/git-credentials", [{"json": {"id": 3}}])
            with self.subTest(verb):
                self.check([verb, "ssh-key", "--name=k", "--path=" + key, "--passphrase-path=" + phrase], [rule],
                           out=line)
                self.assertEqual(self.sent_one(method), {"name": "k", "key": key_text,
                                                         "passphrase": "pass phrase", "auth_type": "ssh"})
                self.check([verb, "ssh-key", "--name=k", "--path=" + key], [rule], out=line)
                self.assertEqual(self.sent_one(method)["passphrase"], "")

    def test_ssh_key_checks(self):
        key = self.write("id", "k")
        missing = os.path.join(self.work, "missing")
        for verb in ("import", "edit"):
            with self.subTest(verb):
                self.check([verb, "ssh-key", "--name=", "--path=" + key],
                           err="Error: The %s command requires both the --name and the --path flags.\n" % verb, rc=1)
                self.check([verb, "ssh-key", "--name=k", "--path=" + missing],
                           err="Error: Unable to read key: open %s: no such file or directory\n" % missing, rc=1,
                           requests=[])
                self.check([verb, "ssh-key", "--name=k", "--path=" + key, "--passphrase-path=" + self.work],
                           err="Error: Unable to read passphrase: read %s: is a directory\n" % self.work, rc=1,
                           requests=[])
                self.check([verb, "ssh-key", "--name=k"], err='Error: required flag(s) "path" not set\n', rc=1)
        # import obtains the client first, edit checks its options and files first.
        self.check(["import", "ssh-key", "--name=k", "--path=" + missing], err=NO_TOKEN, rc=1, token=False)
        self.check(["edit", "ssh-key", "--name=k", "--path=" + missing],
                   err="Error: Unable to read key: open %s: no such file or directory\n" % missing, rc=1, token=False)

    def test_https_credential(self):
        for verb, word, method in (("import", "imported", "POST"), ("edit", "updated", "PUT")):
            with self.subTest(verb):
                rule = (method, "/git-credentials", [{"json": {"id": 1}}])
                self.check([verb, "https-credential", "--name=h", "--username= user ", "--password=\tp@ss\n"], [rule],
                           out="HTTPS credential 'h' %s.\n" % word)
                self.assertEqual(self.sent_one(method),
                                 {"name": "h", "key": "user", "passphrase": "p@ss", "auth_type": "https"})
                # Blanks pass the emptiness check and are sent trimmed.
                self.check([verb, "https-credential", "--name=h", "--username=  ", "--password= "], [rule],
                           out="HTTPS credential 'h' %s.\n" % word)
                self.assertEqual(self.sent_one(method)["key"], "")
        for verb, word in (("import", "import"), ("edit", "update")):
            for args, flag in ((["--name=", "--username=", "--password="], "name"),
                               (["--name=h", "--username=", "--password="], "username"),
                               (["--name=h", "--username=u", "--password="], "password")):
                with self.subTest(verb=verb, flag=flag):
                    self.check([verb, "https-credential"] + args,
                               err="Error: the --%s flag to %s https-credential can't be empty\n" % (flag, word), rc=1,
                               requests=[])
        self.check(["import", "https-credential", "--name=", "--username=u", "--password=p"], err=NO_TOKEN, rc=1,
                   token=False)
        self.check(["edit", "https-credential", "--name=", "--username=u", "--password=p"],
                   err="Error: the --name flag to update https-credential can't be empty\n", rc=1, token=False)

    def test_federated_credential(self):
        for verb, word, method in (("import", "imported", "POST"), ("edit", "updated", "PUT")):
            rule = (method, "/git-credentials", [{"json": {"id": 1}}])
            base = [verb, "federated-credential", "--name=f", "--token-endpoint=https://t/token", "--scope=read"]
            with self.subTest(verb):
                self.check(base + ["--client-id="], [rule], out="Federated OAuth credential 'f' %s.\n" % word)
                self.assertEqual(self.sent_one(method),
                                 {"name": "f", "key": "", "passphrase": "", "auth_type": "federated_oauth",
                                  "client_id": "", "token_endpoint": "https://t/token", "scope": "read"})
                self.check(base + ["--client-id=c", "--subject=me", "--audience=aud", "--client-secret=s3"], [rule],
                           out="Federated OAuth credential 'f' %s.\n" % word)
                self.assertEqual(self.sent_one(method),
                                 {"name": "f", "key": "", "passphrase": "s3", "auth_type": "federated_oauth",
                                  "subject": "me", "audience": "aud", "client_id": "c",
                                  "token_endpoint": "https://t/token", "scope": "read"})
                empty_name = [verb, "federated-credential", "--name=", "--client-id=c", "--token-endpoint=t",
                              "--scope=s"]
                self.check(empty_name, err="Error: the --name flag to %s federated-credential can't be empty\n" % verb,
                           rc=1, requests=[])
                self.check(empty_name, err=NO_TOKEN, rc=1, token=False)

    def test_github_app(self):
        pem = "-----BEGIN RSA PRIVATE KEY-----\nMIIsecret\n-----END RSA PRIVATE KEY-----\n"
        for verb, word, method in (("import", "imported", "POST"), ("edit", "updated", "PUT")):
            rule = (method, "/git-credentials", [{"json": {"id": 1}}])
            with self.subTest(verb):
                self.check([verb, "github-app", "--name=g", "--client-id=Iv1", "--installation-id=42",
                            "--private-key=" + pem], [rule], out="GitHub App credential 'g' %s.\n" % word)
                self.assertEqual(self.sent_one(method),
                                 {"name": "g", "key": "", "passphrase": pem, "auth_type": "github_app",
                                  "github_client_id": "Iv1", "github_install_id": "42"})
                full = ["--name=g", "--client-id=c", "--installation-id=i", "--private-key=p"]
                for i, flag in enumerate(("name", "client-id", "installation-id", "private-key")):
                    args = full[:i] + ["--%s=" % flag] + full[i + 1:]
                    self.check([verb, "github-app"] + args,
                               err="Error: the --%s flag to %s github-app can't be empty\n" % (flag, verb), rc=1,
                               requests=[])
                self.check([verb, "github-app", "--name=", "--client-id=", "--installation-id=", "--private-key="],
                           err=NO_TOKEN, rc=1, token=False)

    # (command, the other options, secret option, its file twin, what the server gets of "  secret\n")
    SECRETS = [
        ("https-credential", ["--name=h", "--username=u"], "password", "password-path", "secret"),
        ("federated-credential", ["--name=f", "--client-id=c", "--token-endpoint=t", "--scope=s"], "client-secret",
         "client-secret-path", "secret"),
        ("github-app", ["--name=g", "--client-id=c", "--installation-id=i"], "private-key", "private-key-file",
         "  secret\n"),
    ]

    def test_secrets_from_a_file_or_standard_input(self):
        path = self.write("secret", "  secret\n")
        labels = {"https-credential": "HTTPS credential 'h'", "federated-credential": "Federated OAuth credential 'f'",
                  "github-app": "GitHub App credential 'g'"}
        for verb, method, word in (("import", "POST", "imported"), ("edit", "PUT", "updated")):
            rule = (method, "/git-credentials", [{"json": {"id": 1}}])
            for command, others, flag, file_flag, sent in self.SECRETS:
                out = "%s %s.\n" % (labels[command], word)
                self.check([verb, command] + others + ["--%s=  secret\n" % flag], [rule], out=out)
                inline = self.sent_one(method)
                for args, stdin in (([("--%s=" % file_flag) + path], None), (["--" + file_flag, "-"], "  secret\n")):
                    with self.subTest(verb=verb, command=command, args=args):
                        self.check([verb, command] + others + args, [rule], out=out, stdin=stdin)
                        body = self.sent_one(method)
                        self.assertEqual(body["passphrase"], sent)
                        # Apart from the secret's trimming, the request is the one the inline form sends.
                        inline_rest = dict(inline, passphrase=None)
                        self.assertEqual(dict(body, passphrase=None), inline_rest)

    def test_secret_file_checks(self):
        missing = os.path.join(self.work, "missing")
        for verb in ("import", "edit"):
            for command, others, flag, file_flag, _ in self.SECRETS:
                with self.subTest(verb=verb, command=command):
                    self.check([verb, command] + others + ["--%s=x" % flag, "--%s=%s" % (file_flag, missing)],
                               err="Error: use only one of --%s and --%s\n" % (flag, file_flag), rc=1, requests=[])
                    what = flag.replace("-", " ")
                    self.check([verb, command] + others + ["--%s=%s" % (file_flag, missing)],
                               err="Error: Unable to read %s: open %s: no such file or directory\n" % (what, missing),
                               rc=1, requests=[])
        # The required secret is satisfied by either form; with neither the refusal names the option.
        for command, others, flag in (("https-credential", ["--name=h", "--username=u"], "password"),
                                      ("github-app", ["--name=g", "--client-id=c", "--installation-id=i"],
                                       "private-key")):
            with self.subTest(command=command):
                self.check(["import", command] + others, err='Error: required flag(s) "%s" not set\n' % flag, rc=1,
                           requests=[])
        # An empty file is an empty secret, refused as the empty option is.
        empty = self.write("empty", "\n")
        self.check(["import", "https-credential", "--name=h", "--username=u", "--password-path=" + empty],
                   err="Error: the --password flag to import https-credential can't be empty\n", rc=1, requests=[])

    def test_the_secret_stays_out_of_the_process_list(self):
        secret = "PAT-%d-SECRET" % os.getpid()
        path = self.write("secret", secret + "\n")
        for command, others, _, file_flag, _ in self.SECRETS:
            with self.subTest(command):
                # The server holds its answer, so the program is looked at while its request runs.
                self.answer([("POST", "/git-credentials", [{"json": {"id": 1}, "delay_ms": 1500}])])
                p = self.start(["import", command] + others + ["--%s=%s" % (file_flag, path)])
                self.wait_for_requests(1)
                with open("/proc/%d/cmdline" % p.pid, "rb") as f:
                    cmdline = f.read()
                out, err = p.communicate(timeout=60)
                self.assertEqual((err, p.returncode), ("", 0))
                self.assertIn(path.encode(), cmdline)
                self.assertNotIn(secret.encode(), cmdline)
                self.assertIn(secret, self.sent_one()["passphrase"])

    def test_existing_and_failing_imports_print_no_secret(self):
        key = self.write("id", "very-secret-key")
        exists = [("POST", "/git-credentials", [{"status": 422, "json": {"error": "credential exists"}}])]
        refused = [("POST", "/git-credentials", [{"status": 400, "json": {"error": "bad credential"}}])]
        cases = [
            (["ssh-key", "--name=k", "--path=" + key], "Key 'k' already exists.\n", "Unable to import SSH key"),
            (["https-credential", "--name=h", "--username=u", "--password=very-secret-key"],
             "HTTPS credential 'h' already exists.\n", "Unable to import HTTPS credential"),
            (["federated-credential", "--name=f", "--client-id=c", "--token-endpoint=t", "--scope=s",
              "--client-secret=very-secret-key"],
             "Federated OAuth credential 'f' already exists.\n", "unable to import federated OAuth credential"),
            (["github-app", "--name=g", "--client-id=c", "--installation-id=i", "--private-key=very-secret-key"],
             "GitHub App credential 'g' already exists.\n", "unable to import GitHub App credential"),
        ]
        for args, exists_line, failure in cases:
            with self.subTest(args[0]):
                self.check(["import"] + args + ["--succeed-on-existing"], exists, out=exists_line)
                self.check(["import"] + args, exists, err="Error: %s: credential exists\n" % failure, rc=1)
                self.check(["import"] + args + ["--succeed-on-existing"], refused,
                           err="Error: %s: bad credential\n" % failure, rc=1)
        edits = [
            (["ssh-key", "--name=k", "--path=" + key], "Unable to update SSH key"),
            (["https-credential", "--name=h", "--username=u", "--password=very-secret-key"],
             "Unable to update HTTPS credential"),
            (["federated-credential", "--name=f", "--client-id=c", "--token-endpoint=t", "--scope=s"],
             "unable to edit federated OAuth credential"),
            (["github-app", "--name=g", "--client-id=c", "--installation-id=i", "--private-key=very-secret-key"],
             "unable to edit GitHub App credential"),
        ]
        for args, failure in edits:
            with self.subTest("edit " + args[0]):
                self.check(["edit"] + args, [("PUT", "/git-credentials", [{"status": 422, "json": {"error": "x"}}])],
                           err="Error: %s: x\n" % failure, rc=1)


class SecretFilesWithoutEnd(Case):
    """Secret and key files that never end or never come: refused with exit status 1, or ended by a signal."""

    # (arguments before the file, the file's option, the message's subject) for every file a credential
    # command reads
    FILES = [
        (["import", "https-credential", "--name=h", "--username=u"], "--password-path", "password"),
        (["edit", "federated-credential", "--name=f", "--client-id=c", "--token-endpoint=t", "--scope=s"],
         "--client-secret-path", "client secret"),
        (["import", "github-app", "--name=g", "--client-id=c", "--installation-id=i"], "--private-key-file",
         "private key"),
        (["import", "ssh-key", "--name=k"], "--path", "key"),
    ]

    def fifo(self, name="fifo"):
        path = os.path.join(self.work, name)
        os.mkfifo(path)
        return path

    def test_endless_and_huge_files_are_refused(self):
        sparse = os.path.join(self.work, "sparse")
        with open(sparse, "w") as f:
            f.truncate(100 << 30)
        key = self.write("key", "k")
        for args, option, what in self.FILES + [(["edit", "ssh-key", "--name=k", "--path=" + key],
                                                 "--passphrase-path", "passphrase")]:
            for path in ("/dev/zero", sparse):
                with self.subTest(option=option, path=path):
                    self.check(args + [option, path], err="Error: Unable to read %s: read %s: larger than 4MB\n"
                               % (what, path), rc=1, requests=[])
        # Standard input that never ends, for the options that take "-".
        for args, option, what in self.FILES[:3]:
            with self.subTest(option=option, stdin="/dev/zero"):
                with open("/dev/zero", "rb") as zero:
                    p = self.start(args + [option, "-"], stdin=zero)
                out, err = p.communicate(timeout=60)
                self.assertEqual((out, err, p.returncode),
                                 ("", "Error: Unable to read %s: read /dev/stdin: larger than 4MB\n" % what, 1))
        self.assertEqual(self.requests(), [])

    def test_a_pipe_without_a_writer_ends_on_a_signal(self):
        for args, option, what in self.FILES:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(option=option, signal=sig.name):
                    path = self.fifo("%s-%s" % (option.strip("-"), sig.name))
                    r = self.stop_with(self.start(args + [option, path]), sig)
                    self.assertEqual((r.out, r.err, r.rc),
                                     ("", "Error: Unable to read %s: context canceled\n" % what, 1))
        self.assertEqual(self.requests(), [])

    def test_a_pipe_with_a_writer_is_read(self):
        # A writer that comes after quvo has opened the pipe, and a shell's process substitution.
        self.answer([("POST", "/git-credentials", [{"json": {"id": 1}}])])
        path = self.fifo()
        p = self.start(["import", "https-credential", "--name=h", "--username=u", "--password-path", path])
        with open(path, "w") as writer:
            writer.write("  late secret\n")
        out, err = p.communicate(timeout=60)
        self.assertEqual((out, err, p.returncode), ("HTTPS credential 'h' imported.\n", "", 0))
        self.assertEqual(self.sent()[0][2]["passphrase"], "late secret")

        self.answer([("POST", "/git-credentials", [{"json": {"id": 1}}])])
        shell = subprocess.run(["/bin/bash", "-c", '"$0" import github-app --name=g --client-id=c '
                                '--installation-id=i --private-key-file <(printf "PEM\\n")', quvo_harness.QUVO],
                               env=self.env(), cwd=self.work, capture_output=True, text=True, timeout=60)
        self.assertEqual((shell.stdout, shell.stderr, shell.returncode),
                         ("GitHub App credential 'g' imported.\n", "", 0))
        self.assertEqual(self.sent()[0][2]["passphrase"], "PEM\n")

    def test_standard_input_at_a_terminal_ends_on_ctrl_d_or_ctrl_c(self):
        args = ["import", "https-credential", "--name=h", "--username=u", "--password-path", "-"]
        self.answer([("POST", "/git-credentials", [{"json": {"id": 1}}])])
        rc, shown, echo = self.on_terminal(args, self.env(), b"typed secret\n\x04")
        self.assertTrue(echo)
        self.assertEqual((rc, shown), (0, "HTTPS credential 'h' imported.\r\n"))
        self.assertEqual(self.sent()[0][2]["passphrase"], "typed secret")

        self.answer([])
        rc, shown, echo = self.on_terminal(args, self.env(), b"half-typ\x03")
        self.assertTrue(echo)
        self.assertEqual((rc, shown), (1, "Error: Unable to read password: context canceled\r\n"))
        self.assertEqual(self.requests(), [])


class ListGitCredentials(Case):
    KEYS = [{"id": 1, "name": "s", "type": "ssh"}, {"id": 2, "name": "h", "type": "https"},
            {"id": 3, "name": "f", "type": "federated_oauth", "client_id": "c", "scope": "read"},
            {"id": 4, "name": "g", "type": "github_app", "github_install_id": "42"}]
    HUMAN = ("Git credentials:\n  SSH keys:\n    - s\n  HTTPS credentials:\n    - h\n"
             "  Federated OAuth credentials:\n    - f\n      Client ID: c\n      Scope: read\n"
             "  GitHub App credentials:\n    - g\n      Installation ID: 42\n")
    DEPRECATED = ("\nThe `ssh-keys` subcommand is deprecated in favor of the `git-credentials` subcommand. It may be "
                  "removed in a future JQD version.\n\n")

    def test_listing(self):
        rules = [("GET", "/git-credentials", [{"json": {"keys": self.KEYS}}])]
        sent = [("GET", "/__api__/git-credentials", None)]
        self.check(["list", "git-credentials"], rules, out=self.HUMAN, requests=sent)
        self.check(["list", "git-credentials", "-o", "json"], rules, out=pretty(self.KEYS), requests=sent)
        self.check(["list", "ssh-keys"], rules, out=self.HUMAN, err=self.DEPRECATED, requests=sent)
        self.check(["list", "ssh-keys", "-o", "json"], rules, out=pretty(self.KEYS), err=self.DEPRECATED)
        none = "    (None registered)\n"
        self.check(["list", "git-credentials"], [("GET", "/git-credentials", [{"json": {"keys": []}}])],
                   out="Git credentials:\n  SSH keys:\n" + none + "  HTTPS credentials:\n" + none +
                   "  Federated OAuth credentials:\n" + none + "  GitHub App credentials:\n" + none)
        self.check(["list", "git-credentials", "-o", "json"], [("GET", "/git-credentials", [{"json": {}}])],
                   out="null\n")
        self.check(["list", "git-credentials"], err=NO_TOKEN, rc=1, token=False)
        self.check(["list", "ssh-keys"], err=self.DEPRECATED + NO_TOKEN[:-1] + "\n", rc=1, token=False)


if __name__ == "__main__":
    quvo_harness.main()
