"""End-to-end test of scripts/pg-fixture, the throw-away PostgreSQL cluster of the tests: stop removes the
folder once its server is gone, and a stop that fails leaves the folder and its running server in place
and says so, so that no server is left running with its folder gone. It runs from a copy of the script in
a folder the postgres user cannot enter, as from a clone in root's home. Run: pg_fixture_test.py."""
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import private_checkout


def pg_ctl(*args):
    """Runs the newest installed pg_ctl as the fixture does: as the postgres user when run as root."""
    bindir = max(glob.glob("/usr/lib/postgresql/*/bin"), key=lambda d: int(d.split("/")[-2]))
    cmd = [os.path.join(bindir, "pg_ctl"), *args]
    if os.getuid() == 0:
        cmd = ["runuser", "-u", "postgres", "--"] + cmd
    # From a folder every user may enter, as the fixture runs it.
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120, cwd="/")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def wait_gone(pid, seconds=10):
    deadline = time.monotonic() + seconds
    while alive(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return not alive(pid)


class PgFixtureTest(unittest.TestCase):
    maxDiff = None
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="qv-pg-fixture-test-")
        # The server runs as the postgres user, which must reach its folder below this one.
        os.chmod(self.base, 0o711)
        self.addCleanup(shutil.rmtree, self.base, True)
        self.dir = os.path.join(self.base, "pg")
        self.checkout = private_checkout.make(self.base, ["scripts/pg-fixture"])

    def fixture(self, *args, env=None):
        return subprocess.run([os.path.join(self.checkout, "scripts", "pg-fixture"), *args], capture_output=True,
                              text=True, timeout=120, cwd=self.checkout, env=dict(os.environ, **(env or {})))

    def start(self):
        r = self.fixture("start", self.dir)
        # Nothing on standard error: PostgreSQL's programs, started in a folder their user cannot enter,
        # would say so.
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertIn("host=%s " % self.dir, r.stdout)
        with open(os.path.join(self.dir, "data", "postmaster.pid")) as f:
            pid = int(f.readline())
        self.assertTrue(alive(pid))
        return pid

    def test_stop_ends_the_server_and_removes_the_folder(self):
        # Running, or already gone by other means (stopped, or killed with its stale PID file left).
        def stopped_by_pg_ctl(pid):
            r = pg_ctl("-D", os.path.join(self.dir, "data"), "-m", "fast", "-w", "stop")
            self.assertEqual(r.returncode, 0, r.stderr)

        def killed(pid):
            os.kill(pid, signal.SIGKILL)

        for name, before in [("running", None), ("stopped", stopped_by_pg_ctl), ("killed", killed)]:
            with self.subTest(name):
                pid = self.start()
                if before:
                    before(pid)
                    self.assertTrue(wait_gone(pid))
                r = self.fixture("stop", self.dir)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertFalse(os.path.exists(self.dir))
                self.assertTrue(wait_gone(pid))

    def test_failed_stop_keeps_the_folder_and_says_so(self):
        pid = self.start()
        # A server that does not shut down within pg_ctl's wait: held stopped, so that the signal to
        # quit stays pending until it is let go.
        os.kill(pid, signal.SIGSTOP)
        try:
            r = self.fixture("stop", self.dir, env={"PGCTLTIMEOUT": "1"})
        finally:
            os.kill(pid, signal.SIGCONT)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn("pg-fixture: cannot stop the server in %s; the folder stays" % self.dir, r.stderr)
        self.assertIn("server does not shut down", r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.dir, "data", "PG_VERSION")))

        # Let go, it quits as it was told; the next stop finds it gone and clears the folder.
        self.assertTrue(wait_gone(pid))
        r = self.fixture("stop", self.dir)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertFalse(os.path.exists(self.dir))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
