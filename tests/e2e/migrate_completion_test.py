"""End-to-end test of migrate's completion scripts: made with or without a configuration, they load in bash and
fish (the configuration is not read for them, so that nothing but the script reaches standard output).
Run: migrate_completion_test.py PATH_TO_MIGRATE."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import completion_scripts

MIGRATE = None


class CompletionTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv-migrate-completion-")
        self.addCleanup(shutil.rmtree, self.work)
        self.config = os.path.join(self.work, "dravik.conf")
        with open(self.config, "w") as f:
            f.write("[Server]\nDataDir = %s\n" % os.path.join(self.work, "data"))

    def test_script_loads_in_bash_and_fish(self):
        absent = os.path.join(self.work, "absent.conf")
        configurations = [
            ("a configuration named by DRAVIK_CONFIG", [], {"DRAVIK_CONFIG": self.config}),
            ("a configuration named by --config", ["--config", self.config], {}),
            ("a configuration that does not exist", [], {"DRAVIK_CONFIG": absent}),
        ]
        for name, options, env in configurations:
            for shell in completion_scripts.SHELLS:
                with self.subTest(name, shell=shell):
                    r = subprocess.run([MIGRATE, *options, "completion", shell], capture_output=True, text=True,
                                       timeout=60, cwd=self.work, env=dict(os.environ, **env))
                    self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
                    rc, out, err = completion_scripts.load(self.work, "migrate", shell, r.stdout)
                    self.assertEqual((rc, err), (0, ""), r.stdout[:300])
                    self.assertIn("migrate", out)
                    if shell == "fish":
                        self.assertIn("database", out)
        self.assertFalse(os.path.exists(os.path.join(self.work, "data")), "the configuration was acted on")


if __name__ == "__main__":
    MIGRATE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
