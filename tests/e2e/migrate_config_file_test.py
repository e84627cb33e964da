"""End-to-end tests of migrate's configuration file (-c, else DRAVIK_CONFIG) when it names an endless device,
a huge sparse file or a named pipe without a writer: the run ends with status 1 and says why, within a bounded
time and memory, and the wait for a writer ends on SIGINT. No database is needed.
Run: migrate_config_file_test.py PATH_TO_MIGRATE."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import quvo_harness

MIGRATE = None
MEMORY_CAP = 2 << 30
WITHIN = 30


def cap_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))


class ConfigurationFile(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qv-migrate-")
        self.addCleanup(shutil.rmtree, self.dir)
        # A build with AddressSanitizer reserves terabytes of address space and cannot start under the cap.
        self.capped = subprocess.run([MIGRATE, "--help"], preexec_fn=cap_memory, capture_output=True).returncode == 0

    def run_migrate(self, args, env, kind):
        env = dict(env, PATH="/usr/bin:/bin")
        rc, out, err = quvo_harness.run_within([MIGRATE] + args, WITHIN, interrupt=kind == "fifo",
                                               signals=(signal.SIGINT,), cwd=self.dir, env=env,
                                               preexec_fn=cap_memory if self.capped else None)
        if rc is None:
            self.fail("migrate did not end within %d s: %r" % (WITHIN, (out[-2000:], err[-2000:])))
        return rc, out, err

    def test_device_sparse_file_and_pipe(self):
        texts = {"zero": "read {p}: larger than 4MB", "sparse": "read {p}: larger than 4MB",
                 "fifo": "context canceled"}
        path = os.path.join(self.dir, "server.conf")
        for how in ("-c", "DRAVIK_CONFIG"):
            for kind, text in texts.items():
                with self.subTest(how, kind=kind):
                    quvo_harness.make_endless_input(kind, path)
                    try:
                        args = ["database", "-c", path] if how == "-c" else ["database"]
                        env = {} if how == "-c" else {"DRAVIK_CONFIG": path}
                        rc, out, err = self.run_migrate(args, env, kind)
                    finally:
                        os.remove(path)
                    self.assertEqual(rc, 1, (out[-2000:], err[-2000:]))
                    self.assertIn("The configuration file %s is not readable." % path, out)
                    self.assertIn(text.format(p=path), out)


if __name__ == "__main__":
    MIGRATE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=1)
