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
import time
import unittest

MIGRATE = None
MEMORY_CAP = 2 << 30
WITHIN = 30


def blocks_sigint(pid):
    """Whether the process blocks SIGINT, as migrate does once its signal thread takes it."""
    with open("/proc/%d/status" % pid) as f:
        blocked = next(int(line.split()[1], 16) for line in f if line.startswith("SigBlk:"))
    return blocked & (1 << (signal.SIGINT - 1)) != 0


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
        p = subprocess.Popen([MIGRATE] + args, cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             preexec_fn=cap_memory if self.capped else None)
        start = time.monotonic()
        if kind == "fifo":
            while p.poll() is None and not blocks_sigint(p.pid) and time.monotonic() - start < WITHIN:
                time.sleep(0.01)
            time.sleep(0.3)
            if p.poll() is None:
                p.send_signal(signal.SIGINT)
        try:
            out, err = p.communicate(timeout=max(1, WITHIN - (time.monotonic() - start)))
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.fail("migrate did not end within %d s: %r" % (WITHIN, (out[-2000:], err[-2000:])))
        return p.returncode, out, err

    def test_device_sparse_file_and_pipe(self):
        texts = {"zero": "read {p}: larger than 4MB", "sparse": "read {p}: larger than 4MB",
                 "fifo": "context canceled"}
        path = os.path.join(self.dir, "server.conf")
        for how in ("-c", "DRAVIK_CONFIG"):
            for kind, text in texts.items():
                with self.subTest(how, kind=kind):
                    if kind == "zero":
                        os.symlink("/dev/zero", path)
                    elif kind == "sparse":
                        with open(path, "w") as f:
                            f.truncate(100 << 30)
                    else:
                        os.mkfifo(path)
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
