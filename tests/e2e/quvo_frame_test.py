"""End-to-end tests of quvo's frame: the root command and --version, completion, config log, logs,
hup, verify and delete, the global options, the start-up hook and the error line.
Run: quvo_frame_test.py PATH_TO_QUVO."""
import os
import re
import signal
import subprocess

import completion_scripts
import quvo_harness
from quvo_harness import answer, api_error, rule

VERSION = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "VERSION")).read().strip()
CLIENT_LINE = re.compile(r"Brenn Vantor Client Version: (\S+); Built on ([A-Z][a-z]+ [1-9]\d?, \d{4})\n")
NO_TOKEN = ("The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.")


class RootTest(quvo_harness.QuvoCase):
    def test_without_a_command(self):
        for mode in ("remote", "local", "bare"):
            with self.subTest(mode):
                self.check_error([], "Please choose a command.", mode=mode)
        self.assertEqual(self.targets(), [])

    def version_lines(self, args):
        r = self.quvo(args)
        m = CLIENT_LINE.match(r.out)
        self.assertIsNotNone(m, r)
        self.assertEqual(m.group(1), VERSION)
        return r, r.out[m.end():]

    def test_version_with_the_servers(self):
        self.serve(rule("GET", "/__api__/status", json_body={"version": "2026.04.1",
                                                             "build_date": "2026-04-17T18:31:43Z"}))
        for args in (["--version"], ["-V"], ["-V", "-o", "json"]):
            with self.subTest(args):
                r, rest = self.version_lines(args)
                self.assertEqual((rest, r.err, r.rc), ("Brenn Vantor Server Version: 2026.04.1; Built on April 17, 2026\n",
                                                       "", 0))
        self.assertEqual(self.targets(), ["GET /__api__/status"] * 3)
        self.assertEqual(self.requests()[0]["headers"].count(["Authorization", "Bearer " + quvo_harness.TOKEN]), 1)

    def test_version_without_a_build_date(self):
        self.serve(rule("GET", "/__api__/status", json_body={"version": "2026.04.1", "build_date": ""}))
        r, rest = self.version_lines(["-V"])
        self.assertEqual((rest, r.err, r.rc), ("Brenn Vantor Server Version: 2026.04.1\n", "", 0))

    def test_version_when_the_server_fails(self):
        self.serve(rule("GET", "/__api__/status", responses=[api_error(500, "status is down")]))
        r, rest = self.version_lines(["-V"])
        self.assertEqual((rest, r.err, r.rc),
                         ("", "Error: could not retrieve version information from server: status is down\n", 1))

    def test_version_without_a_server(self):
        # The local mode's socket does not exist: the client line comes first, then the error.
        r = self.quvo(["-V"], mode="bare")
        m = CLIENT_LINE.match(r.out)
        self.assertIsNotNone(m, r)
        self.assertEqual((r.out[m.end():], r.rc), ("", 1))
        self.assertEqual(r.err, "Error: could not retrieve version information from server: Could not contact the "
                                "Brenn Vantor server. Is the dravik service running? Are you using the correct "
                                "configuration?\n")

    def test_version_belongs_to_the_root_alone(self):
        self.check_error(["list", "-V"], "unknown shorthand flag: 'V' in -V")
        self.check_error(["hup", "--version"], "unknown flag: --version")
        self.assertEqual(self.targets(), [])

    def test_unknown_command(self):
        r = self.quvo(["lst"])
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith('Error: unknown command "lst" for "quvo"'), r.err)
        self.assertIn("\tlist\n", r.err)

    def test_groups_show_their_help_without_loading_the_configuration(self):
        missing = {"DRAVIK_CONFIG": os.path.join(self.work, "absent.conf")}
        for args, head in ((["create"], "Commands to create entities\n\nUsage:\n  quvo create [command]\n"),
                           (["config"], "Commands to alter server configuration\n\nUsage:\n  quvo config [command]\n"),
                           (["edit"], "Commands to edit entities\n\nUsage:\n  quvo edit [command]\n"),
                           (["hup", "--help"], "Command to refresh configuration settings that support SIGHUP\n\n"
                                               "Usage:\n  quvo hup [flags]\n\nExamples:\n  quvo hup\n")):
            with self.subTest(args):
                r = self.quvo(args, mode="bare", env=missing)
                self.assertEqual((r.err, r.rc), ("", 0))
                self.assertTrue(r.out.startswith(head), r.out)

    def test_help_lists_every_command_with_its_description(self):
        r = self.quvo(["--help"], mode="bare")
        self.assertEqual((r.err, r.rc), ("", 0))
        self.assertTrue(r.out.startswith("Brenn Vantor administrative toolset.\n\nUsage:\n  quvo [flags]\n"), r.out)
        self.assertIn("\n  offline     Command to take the service offline. Not available for remote use.\n", r.out)
        self.assertIn("\n  -o, --output-format string       Specify the output format 'human' for human-readable "
                      "output or 'json' for JSON-encoded output. (default \"human\")\n", r.out)
        self.assertIn("\n  -V, --version                    Show version number and quit\n", r.out)
        self.assertNotIn(" ashes ", r.out)

    def test_ashes_exists_only_when_enabled(self):
        self.check_error(["ashes"], 'unknown command "ashes" for "quvo"')
        self.check_error(["ashes"], 'unknown command "ashes" for "quvo"', env={"DRAVIK_CLI_ENABLE_ASHES": ""})
        r = self.quvo(["--help"], env={"DRAVIK_CLI_ENABLE_ASHES": "1"})
        self.assertIn("\n  ashes       Command to enumerate ASH values for a package\n", r.out)

    def test_a_configuration_that_fails_to_load_ends_the_run(self):
        absent = os.path.join(self.work, "absent.conf")
        expected = ("The configuration file %s does not exist. Please specify a valid configuration file with the "
                    "--config flag. Alternately, you may use the DRAVIK_CONFIG environment variable. If neither are "
                    "specified, this tool will attempt to use the system default /etc/dravik/dravik.conf\n" % absent)
        for args in (["hup", "--config", absent], ["-c", absent, "verify"], ["delete"]):
            with self.subTest(args):
                env = {"DRAVIK_CONFIG": absent} if args == ["delete"] else None
                self.check(args, err=expected, rc=1, env=env)
        self.assertEqual(self.targets(), [])


class CompletionTest(quvo_harness.QuvoCase):
    def completion(self, shell):
        # Neither a configuration nor a server: a named file that does not exist is not even looked at.
        r = self.quvo(["completion", shell], mode="bare", env={"DRAVIK_CONFIG": os.path.join(self.work, "absent")})
        self.assertEqual((r.err, r.rc), ("", 0))
        return r.out

    def complete(self, words):
        """What the bash script offers for the last of words."""
        path = os.path.join(self.work, "quvo.bash")
        with open(path, "w") as f:
            f.write(self.completion("bash"))
        script = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 )); _quvo; '
                  'printf "%s\\n" "${COMPREPLY[@]}"')
        done = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", path] + words,
                              capture_output=True, text=True, env={"PATH": "/usr/bin:/bin"})
        self.assertEqual((done.stderr, done.returncode), ("", 0))
        return [w for w in done.stdout.split("\n") if w]

    def test_bash_script_completes_commands_options_and_arguments(self):
        cases = [
            (["quvo", "create", "so"], ["source"]),
            (["quvo", "-o", "json", "create", "so"], ["source"]),
            (["quvo", "cr"], ["create"]),
            (["quvo", "list", "bl"], ["blocklist-rules", "blocklist-rule", "blocklist", "bl"]),
            (["quvo", "completion", "f"], ["fish"]),
            (["quvo", "config", "log", "--le"], ["--level"]),
            (["quvo", "delete", "--n"], ["--name"]),
            (["quvo", "--ver"], ["--version", "--verbose"]),
            (["quvo", "list", "--ver"], ["--verbose"]),
        ]
        for words, offered in cases:
            with self.subTest(words):
                self.assertEqual(self.complete(words), offered)

    def test_fish_script(self):
        out = self.completion("fish")
        self.assertTrue(out.startswith("# fish completion for quvo\n"), out[:80])
        self.assertIn("complete -c 'quvo' -n '__quvo_using \\'quvo/create\\'' -a 'source' "
                      "-d 'Command to create sources'\n", out)

    def test_scripts_load_in_bash_and_fish(self):
        for shell in completion_scripts.SHELLS:
            with self.subTest(shell):
                script = self.completion(shell)
                rc, out, err = completion_scripts.load(self.work, "quvo", shell, script)
                self.assertEqual((rc, err), (0, ""), script[:300])
                self.assertIn("quvo", out)
                if shell == "fish":
                    self.assertIn("create", out)

    def test_argument_rules(self):
        self.check_error(["completion"], "accepts 1 arg(s), received 0", mode="bare")
        self.check_error(["completion", "zsh"], 'invalid argument "zsh" for "quvo completion"', mode="bare")
        self.check_error(["completion", "bash", "fish"], "accepts 1 arg(s), received 2", mode="bare")

    def test_help_tells_how_to_load_the_script(self):
        r = self.quvo(["completion", "--help"], mode="bare")
        self.assertIn("source <(quvo completion bash)", r.out)
        self.assertIn("quvo completion fish > ~/.config/fish/completions/quvo.fish", r.out)
        self.assertIn("\nUsage:\n  quvo completion [bash|fish]\n", r.out)


class ConfigLogTest(quvo_harness.QuvoCase):
    def setUp(self):
        super().setUp()
        self.serve(rule("POST", "/__api__/config/logger", status=204))

    def test_sends_the_level_upper_cased(self):
        for value, sent in (("warn", "WARN"), ("Debug", "DEBUG"), ("ERROR", "ERROR")):
            with self.subTest(value):
                open(self.log, "w").close()
                self.check(["config", "log", "--level=" + value])
                self.check(["config", "log", "--level", value, "-o", "json"])
                self.assertEqual(self.targets(), ["POST /__api__/config/logger"] * 2)
                self.assertEqual(self.bodies(), [{"level": sent}] * 2)

    def test_option_checks_in_order(self):
        # A missing option is the command tree's own check, before the client; an empty or unknown value is
        # the handler's, after it.
        self.check_error(["config", "log"], 'required flag(s) "level" not set')
        self.check_error(["config", "log"], 'required flag(s) "level" not set', env={"VANTOR_TOKEN": ""})
        self.check_error(["config", "log", "--level="], NO_TOKEN, env={"VANTOR_TOKEN": ""})
        self.check_error(["config", "log", "--level="], 'required flag(s) "level" not set')
        self.check_error(["config", "log", "--level=verbose"], NO_TOKEN, env={"VANTOR_TOKEN": ""})
        self.check_error(["config", "log", "--level=verbose"],
                         "Invalid log level 'verbose', must be one of 'TRACE', 'DEBUG', 'INFO', 'WARN', 'ERROR'.")
        self.assertEqual(self.targets(), [])

    def test_server_refusal(self):
        self.serve(rule("POST", "/__api__/config/logger", responses=[api_error(403, "not allowed")]))
        self.check_error(["config", "log", "--level=info"], "not allowed")

    def test_over_the_local_socket(self):
        self.check(["config", "log", "--level=trace"], mode="local")
        self.assertEqual([(r["transport"], r["target"]) for r in self.requests()],
                         [("unix", "/__api__/config/logger")])


class LogsTest(quvo_harness.QuvoCase):
    OUTPUT = {"StdOut": "built <ok>", "StdErr": "warning: x", "OtherError": ""}
    REPORT = "Job STDOUT:\nbuilt <ok>\n\nJob STDERR:\nwarning: x\n"

    def serve_run(self, body):
        self.serve(rule("GET", "/__api__/git-package-build/6677", json_body=body))

    def test_report_on_screen_in_either_format(self):
        self.serve_run(self.OUTPUT)
        self.check(["logs", "--transaction-id=6677"], out=self.REPORT)
        self.check(["logs", "--transaction-id", "6677", "-o", "json"], out=self.REPORT)
        self.assertEqual(self.targets(), ["GET /__api__/git-package-build/6677"] * 2)

    def test_report_with_job_errors(self):
        self.serve_run(dict(self.OUTPUT, OtherError="clone failed"))
        self.check(["logs", "--transaction-id=6677"], out="Job Errors:\nclone failed\n\n" + self.REPORT)

    def test_report_appended_to_a_file(self):
        self.serve_run(self.OUTPUT)
        path = os.path.join(self.work, "output.log")
        for _ in range(2):
            self.check(["logs", "--transaction-id=6677", "--file-out=" + path], out="Recorded job logs in %s\n" % path)
        with open(path) as f:
            self.assertEqual(f.read(), self.REPORT * 2)
        umask = os.umask(0)
        os.umask(umask)
        self.assertModes((path,), (0o666 & ~umask,))

    def test_nothing_to_report_writes_no_file(self):
        path = os.path.join(self.work, "output.log")
        for body in ({"StdOut": "", "StdErr": "", "OtherError": ""}, None):
            with self.subTest(body):
                self.serve_run(body if body is not None else {})
                self.check(["logs", "--transaction-id=6677", "--file-out=" + path], out="Nothing to report.\n")
                self.assertFalse(os.path.exists(path))

    def test_unwritable_file(self):
        self.serve_run(self.OUTPUT)
        path = os.path.join(self.work, "no-such-folder", "output.log")
        self.check_error(["logs", "--transaction-id=6677", "--file-out=" + path],
                         "open %s: no such file or directory" % path)

    def test_option_checks_in_order(self):
        self.check_error(["logs"], NO_TOKEN, env={"VANTOR_TOKEN": ""})
        self.check_error(["logs"], "To retrieve logs, use the --transaction-id flag with a non-zero value.")
        self.check_error(["logs", "--transaction-id=0"],
                         "To retrieve logs, use the --transaction-id flag with a non-zero value.")
        r = self.quvo(["logs", "--transaction-id=-1"])
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith('Error: invalid argument "-1" for "--transaction-id" flag'), r.err)
        self.assertEqual(self.targets(), [])

    def test_server_refusal(self):
        self.serve(rule("GET", "/__api__/git-package-build/5", responses=[api_error(404, "no such build")]))
        self.check_error(["logs", "--transaction-id=5"], "no such build")


class HupVerifyTest(quvo_harness.QuvoCase):
    def test_hup(self):
        self.serve(rule("POST", "/__api__/hup", status=204))
        for mode in ("remote", "local"):
            with self.subTest(mode):
                self.check(["hup"], out="Initiated configuration reload.\n", mode=mode)
                self.check(["hup", "-o", "json"], out="Initiated configuration reload.\n", mode=mode)
        self.assertEqual([(r["transport"], r["method"], r["target"]) for r in self.requests()],
                         [("tcp", "POST", "/__api__/hup")] * 2 + [("unix", "POST", "/__api__/hup")] * 2)

    def test_hup_refused(self):
        self.serve(rule("POST", "/__api__/hup", responses=[api_error(500, "reload failed")]))
        self.check_error(["hup"], "reload failed")
        self.check_error(["hup"], NO_TOKEN, env={"VANTOR_TOKEN": ""})

    def test_verify(self):
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "Token <admin> is valid."}))
        self.check(["verify"], out="Token <admin> is valid.\n")
        self.check(["verify", "--output-format=json"], out="Token <admin> is valid.\n")
        self.check(["verify"], out="Token <admin> is valid.\n", mode="local")
        self.assertEqual(self.targets(), ["GET /__api__/verify-auth"] * 3)

    def test_verify_refused(self):
        self.serve(rule("GET", "/__api__/verify-auth", responses=[api_error(401, "invalid token", code=37)]))
        self.check_error(["verify"], "invalid token. Please update the `VANTOR_TOKEN` variable or log in with "
                                     "`quvo login`.")

    def test_address_option_wins_over_the_environment(self):
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "ok"}))
        self.check(["verify", "-a", self.address + "/"], out="ok\n", env={"VANTOR_ADDRESS": "http://127.0.0.1:9"})
        self.check(["--address=" + self.address, "verify"], out="ok\n", mode="local",
                   env={"VANTOR_TOKEN": quvo_harness.TOKEN})
        self.assertEqual([r["transport"] for r in self.requests()], ["tcp", "tcp"])

    def test_certificate_checks(self):
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "ok"}))
        tls = {"VANTOR_ADDRESS": self.tls_address}
        r = self.quvo(["verify"], env=tls)
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertRegex(r.err, r"^Error: .*certificate")
        self.check(["verify", "--insecure-ssl-skip-verify"], out="ok\n", env=tls)
        self.assertEqual([(r["transport"], r["target"]) for r in self.requests()], [("tls", "/__api__/verify-auth")])

    def test_a_signal_cancels_the_request_in_progress(self):
        for signo in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signo):
                open(self.log, "w").close()
                self.serve(rule("GET", "/__api__/verify-auth", responses=[{"action": "hold"}]))
                proc = self.start(["verify"])
                self.wait_for_requests(1)
                proc.send_signal(signo)
                out, err = proc.communicate(timeout=20)
                self.assertEqual((out, proc.returncode), ("", 1))
                self.assertRegex(err, r"^Error: .*context canceled\n$")


SOURCES = {"sources": [{"id": 4, "name": "my src", "type": 1}, {"id": 7, "name": "git", "type": 3}]}
REPOS = [{"id": 1, "name": "prod", "type": "R"}, {"id": 2, "name": "dev", "type": "Python"}]


class TokenFileTest(quvo_harness.QuvoCase):
    def test_a_token_file_that_is_not_a_small_regular_file_is_refused(self):
        folder = os.path.join(self.home, ".jqd")
        os.mkdir(folder, 0o700)
        path = os.path.join(folder, "tokens.toml")
        self.serve(rule("GET", "/__api__/verify-auth", json_body={"message": "ok"}))
        saved = "Token already exists in VANTOR_TOKEN environment variable. Storing this token.\n"

        def sparse():
            with open(path, "w") as f:
                f.truncate(100 << 30)

        cases = [
            (lambda: os.symlink("/dev/zero", path), "not a regular file"),
            (lambda: os.mkfifo(path), "not a regular file"),
            (sparse, "larger than 4MB"),
        ]
        for make, reason in cases:
            make()
            with self.subTest(reason=reason, kind=os.stat(path).st_mode):
                # Both readers of the file: a remote command looking for its token, and login updating it.
                self.check_error(["verify"], "unable to read token file: read %s: %s" % (path, reason), mode="bare",
                                 env={"VANTOR_ADDRESS": self.address}, timeout=20)
                self.check_error(["login"], "unable to read token file: read %s: %s" % (path, reason), out=saved,
                                 mode="bare", env={"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": "t"}, timeout=20)
            os.unlink(path)


class DeleteTest(quvo_harness.QuvoCase):
    def test_repo(self):
        self.serve(rule("GET", "/__api__/repos", json_body=REPOS), rule("DELETE", "/__api__/repos/dev", status=204))
        self.check(["delete", "repo", "--name=dev"], out="Repo 'dev' deleted.\n")
        self.check(["delete", "repo", "extra", "--name", "dev", "-o", "json"], out="Repo 'dev' deleted.\n")
        self.assertEqual(self.targets(), ["GET /__api__/repos", "DELETE /__api__/repos/dev"] * 2)

    def test_missing_repo_sends_no_delete(self):
        self.serve(rule("GET", "/__api__/repos", json_body=REPOS))
        self.check_error(["delete", "repo", "--name=r"], "Unable to locate repo 'r'.")
        self.assertEqual(self.targets(), ["GET /__api__/repos"])

    def test_source(self):
        self.serve(rule("GET", "/__api__/sources", json_body=SOURCES),
                   rule("DELETE", "/__api__/sources/my+src", status=204))
        self.check(["delete", "source", "--name=my src"], out="Source 'my src' deleted.\n", mode="local")
        self.assertEqual(self.targets(), ["GET /__api__/sources", "DELETE /__api__/sources/my+src"])

    def test_source_errors(self):
        self.serve(rule("GET", "/__api__/sources", json_body=SOURCES),
                   rule("DELETE", "/__api__/sources/git", responses=[api_error(409, "source is subscribed")]))
        self.check_error(["delete", "source", "--name=none"], "Unable to locate source 'none'.")
        self.check_error(["delete", "source", "--name=git"], "source is subscribed")
        self.assertEqual(self.targets(), ["GET /__api__/sources", "GET /__api__/sources", "DELETE /__api__/sources/git"])

    def test_option_checks_in_order(self):
        self.check_error(["delete"], "requires at least 1 arg(s), only received 0")
        self.check_error(["delete", "foo"], NO_TOKEN, env={"VANTOR_TOKEN": ""})
        self.check_error(["delete", "foo"], "To delete please use the --name flag.")
        self.check_error(["delete", "repo", "--name="], "To delete please use the --name flag.")
        self.check_error(["delete", "foo", "--name=x"],
                         "Delete requires a type of 'repo', 'source', 'git-builder' or 'git-credential'.")
        self.check_error(["delete", "Repo", "--name=x"],
                         "Delete requires a type of 'repo', 'source', 'git-builder' or 'git-credential'.")
        self.check_error(["delete", "git-builder", "--name=b"], "To delete a git-builder please use the --source flag.")
        self.assertEqual(self.targets(), [])

    def test_git_builder(self):
        builders = {"git_builders": [{"id": 11, "name": "b", "source_id": 7}, {"id": 12, "name": "b", "source_id": 4},
                                     {"id": 13, "name": "c", "source_id": 7}, {"id": 14, "name": "b", "source_id": 7}]}
        self.serve(rule("GET", "/__api__/sources", json_body=SOURCES),
                   rule("GET", "/__api__/git-builders", json_body=builders),
                   rule("DELETE", "/__api__/git-builder/11", status=204),
                   rule("DELETE", "/__api__/git-builder/14", status=204))
        self.check(["delete", "git-builder", "--name=b", "--source=git"], out="Git-builder 'b' deleted from source 'git'.\n")
        self.assertEqual(self.targets(), ["GET /__api__/sources", "GET /__api__/git-builders",
                                          "DELETE /__api__/git-builder/11", "DELETE /__api__/git-builder/14"])
        open(self.log, "w").close()
        self.check_error(["delete", "git-builder", "--name=z", "--source=git"],
                         "Could not locate git-builder 'z' for source 'git'.")
        self.check_error(["delete", "git-builder", "--name=b", "--source=nope"], "Unable to locate source 'nope'.")
        self.assertEqual(self.targets(), ["GET /__api__/sources", "GET /__api__/git-builders", "GET /__api__/sources"])

    def test_git_builder_stops_at_the_first_failed_deletion(self):
        builders = {"git_builders": [{"id": 11, "name": "b", "source_id": 7}, {"id": 14, "name": "b", "source_id": 7}]}
        self.serve(rule("GET", "/__api__/sources", json_body=SOURCES),
                   rule("GET", "/__api__/git-builders", json_body=builders),
                   rule("DELETE", "/__api__/git-builder/11", responses=[api_error(500, "busy")]))
        self.check_error(["delete", "git-builder", "--name=b", "--source=git"], "busy")
        self.assertEqual(self.targets()[-1], "DELETE /__api__/git-builder/11")

    CREDENTIALS = {"keys": [{"id": 1, "name": "gh", "type": "ssh"}, {"id": 2, "name": "dup", "type": "ssh"},
                            {"id": 3, "name": "dup", "type": "https"}]}

    def serve_credentials(self):
        self.serve(rule("GET", "/__api__/git-credentials", json_body=self.CREDENTIALS),
                   *[rule("DELETE", "/__api__/git-credentials/%d" % i, status=204) for i in (1, 2, 3)])

    def test_git_credential(self):
        self.serve_credentials()
        cases = [
            (["--name=gh"], "Git credential 'gh' deleted.\n", None, 1),
            (["--name=gh", "--type=ssh"], "Git credential 'gh' deleted.\n", None, 1),
            (["--name=dup", "--type=https"], "Git credential 'dup' deleted.\n", None, 3),
            (["--name=gh", "--type=https"], "",
             "Matched key name 'gh', but specified type 'https' does not match existing key type ('ssh').", None),
            (["--name=dup"], "",
             "You have two keys with name 'dup'. Please specify the key type (https or ssh) with the --type flag.", None),
            (["--name=dup", "--type=github_app"], "",
             "Matched key name 'dup', but specified type 'github_app' does not match existing key types "
             "('[ssh https]').", None),
            (["--name=none"], "", "Could not locate git credential with name 'none'.", None),
        ]
        for options, out, err, deleted in cases:
            with self.subTest(options):
                open(self.log, "w").close()
                r = self.quvo(["delete", "git-credential"] + options)
                self.assertEqual((r.out, r.err, r.rc), (out, "Error: %s\n" % err if err else "", 1 if err else 0))
                expected = ["GET /__api__/git-credentials"]
                if deleted:
                    expected.append("DELETE /__api__/git-credentials/%d" % deleted)
                self.assertEqual(self.targets(), expected)

    def test_ssh_key_is_deprecated(self):
        note = ("The 'quvo delete ssh-key' command is deprecated in favor of the 'quvo delete git-credential' and "
                "may be removed in a future JQD version.\n")
        self.serve_credentials()
        self.check(["delete", "ssh-key", "--name=gh"], out="Git credential 'gh' deleted.\n", err=note)
        self.serve(rule("GET", "/__api__/git-credentials", responses=[api_error(500, "list failed")]))
        self.check(["delete", "ssh-key", "--name=gh"], err=note + "Error: list failed\n", rc=1)

    def test_help(self):
        r = self.quvo(["delete", "--help"], mode="bare")
        self.assertIn("Usage:\n  quvo delete [source|repo|git-builder|git-credential|ssh-key|blocklist-rule] [flags]\n"
                      "  quvo delete [command]\n", r.out)
        self.assertIn("  quvo delete git-builder --name=[git-builder name] --source=[source name]\n", r.out)


if __name__ == "__main__":
    quvo_harness.main()
