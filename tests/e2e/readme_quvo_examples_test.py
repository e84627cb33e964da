"""End-to-end test of the README's quvo examples against scripts/example-server, run the way the README tells a
reader without a server: the lines the script prints in place of the examples' `export` lines, then every
command of the examples as written (those of the local socket without sudo and with the server's
configuration in place of /srv/dravik/dravik.conf), and the lines that load the completion scripts, in bash
and fish. Run: readme_quvo_examples_test.py PATH_TO_QUVO."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
QUVO = None


def readme():
    with open(os.path.join(ROOT, "README.md")) as f:
        return f.read()


def block_with(line):
    """The README's fenced block that holds line, as its lines."""
    for block in re.findall(r"^```\n(.*?)^```\n", readme(), re.S | re.M):
        if line in block.splitlines():
            return block.splitlines()
    raise AssertionError("no block of the README holds %r" % line)


class ReadmeQuvoExamplesTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv-readme-quvo-")
        self.addCleanup(shutil.rmtree, self.work)
        self.bin = os.path.join(self.work, "bin")
        os.mkdir(self.bin)
        os.symlink(QUVO, os.path.join(self.bin, "quvo"))
        self.home = os.path.join(self.work, "home")
        os.mkdir(self.home)
        self.server = os.path.join(self.work, "example-server")
        script = os.path.join(ROOT, "scripts", "example-server")
        r = subprocess.run([script, "start", self.server], capture_output=True, text=True, timeout=60)
        self.addCleanup(subprocess.run, [script, "stop", self.server], capture_output=True, timeout=60)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.exports = r.stdout

    def shell(self, shell, line, before=""):
        """Runs line in shell, in a fresh folder, after the lines the server's script printed."""
        cwd = tempfile.mkdtemp(dir=self.work)
        script = 'eval "$QV_EXPORTS"; ' + before + line if shell == "bash" else line
        args = ["bash", "--norc", "--noprofile", "-c", script] if shell == "bash" else ["fish", "--no-config", "-c",
                                                                                       script]
        return subprocess.run(args, capture_output=True, text=True, timeout=60, cwd=cwd,
                              env={"PATH": self.bin + ":/usr/bin:/bin", "HOME": self.home, "QV_EXPORTS": self.exports})

    def requests(self):
        path = os.path.join(self.server, "requests.jsonl")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f]

    def run_examples(self, lines, transport, before=""):
        for line in lines:
            with self.subTest(line):
                seen = len(self.requests())
                r = self.shell("bash", line, before)
                self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
                # It reached the server, the way the example does.
                self.assertEqual({q["transport"] for q in self.requests()[seen:]}, {transport}, r.stdout)

    def test_the_script_prints_what_the_readme_shows(self):
        shown = block_with('$ scripts/example-server start "$PWD/build/example-server"')[1:]
        folder = "/home/me/quvo/build/example-server"
        pattern = "\n".join(re.escape(line).replace("40321", r"\d+").replace(re.escape(folder), re.escape(self.server))
                            for line in shown) + "\n"
        self.assertRegex(self.exports, "^" + pattern + "$")

    def test_remote_examples(self):
        block = block_with("quvo verify                          # checks that the token is accepted")
        self.assertEqual([line.split("=")[0] for line in block if line.startswith("export ")],
                         ["export VANTOR_ADDRESS", "export VANTOR_TOKEN"])
        self.run_examples([line for line in block if not line.startswith("export ")], "tcp")

    def test_examples_over_the_local_socket(self):
        block = block_with("sudo quvo hup                        # the server rereads the settings it can reload")
        lines = [line.replace("sudo ", "", 1).replace("/srv/dravik/dravik.conf", '"$DRAVIK_CONFIG"') for line in block]
        self.run_examples(lines, "unix", before="unset VANTOR_ADDRESS; ")

    def test_completion_lines_load(self):
        lines = re.findall(r"`(source <\(quvo completion bash\)|quvo completion fish \| source)`", readme())
        self.assertEqual(len(lines), 2, lines)
        for line in lines:
            shell = "bash" if "bash" in line else "fish"
            with self.subTest(line):
                listed = " && complete -p quvo" if shell == "bash" else "; and complete -c quvo"
                r = self.shell(shell, line + listed)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertIn("quvo", r.stdout)


if __name__ == "__main__":
    QUVO = os.path.abspath(sys.argv.pop(1))
    unittest.main()
