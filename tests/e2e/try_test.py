"""End-to-end test of scripts/try with the built programs in place of its own build: what it shows of
migrate and quvo, and that it leaves no process and no folder behind, whether it ends normally, a step
fails or it is interrupted as Ctrl-C interrupts it, once or again while it cleans up; a failed step is
named, and an interrupt ends it with one line, whatever the programs it cut short were writing. It runs a
copy of the script and the files it uses in a folder the postgres user cannot enter, as from a clone in root's
home. Run: try_test.py PATH_TO_QUVO PATH_TO_MIGRATE."""
import fcntl
import os
import pty
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import private_checkout
import terminal_output

ROOT = private_checkout.ROOT
QUVO = MIGRATE = None


class TryTest(unittest.TestCase):
    def setUp(self):
        # try's own temporary folder goes in here ($TMPDIR), which its PostgreSQL server must pass through.
        self.tmp = tempfile.mkdtemp(prefix="qv-try-test-")
        os.chmod(self.tmp, 0o711)
        self.aux = tempfile.mkdtemp(prefix="qv-try-aux-")
        self.checkout = private_checkout.make(self.aux, [
            "scripts/try", "scripts/install-deps", "scripts/pg-fixture", "tests/support/fake_server", "VERSION"])

    def tearDown(self):
        shutil.rmtree(self.tmp)
        shutil.rmtree(self.aux)

    def start(self, quvo=None, terminal=None, env=None):
        env = dict(os.environ, TMPDIR=self.tmp, QV_TRY_QUVO=quvo or QUVO, QV_TRY_MIGRATE=MIGRATE, **(env or {}))
        # A session of its own: the processes it starts are found by it, and a signal reaches them all
        # as the terminal's Ctrl-C does.
        return subprocess.Popen([os.path.join(self.checkout, "scripts", "try")], cwd=self.checkout, env=env,
                                stdin=subprocess.DEVNULL if terminal is None else terminal,
                                stdout=subprocess.PIPE if terminal is None else terminal, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)

    def stand_in(self, name, body):
        """A shell script of that body in the test's own folder, for try to run in place of a program."""
        path = os.path.join(self.aux, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n%s\n" % body)
        os.chmod(path, 0o755)
        return path

    def left_behind(self, sid):
        """Processes of try's session or that work in or name its folder, and what is left in $TMPDIR."""
        processes = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    session = int(f.read().rsplit(")", 1)[1].split()[4])
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmdline = f.read().replace(b"\0", b" ").decode(errors="replace")
                cwd = os.readlink("/proc/%s/cwd" % pid)
            except OSError:
                continue  # gone meanwhile, or not ours to read
            if session == sid or self.tmp in cwd or self.tmp in cmdline:
                processes.append((int(pid), cmdline))
        return processes, os.listdir(self.tmp)

    def assert_nothing_left(self, proc):
        # The servers it stopped may take a moment to exit after their folder is gone.
        deadline = time.monotonic() + 10
        while self.left_behind(proc.pid) != ([], []) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(self.left_behind(proc.pid), ([], []))

    def test_shows_both_programs_and_leaves_nothing(self):
        proc = self.start()
        out, err = proc.communicate(timeout=600)
        self.assertEqual(proc.returncode, 0, err)
        for shown in [
                "try: starting a throw-away PostgreSQL server\n",
                "== migrate database -c server.conf   (SQLite -> PostgreSQL, verified)\n",
                "1|cran|1|t|3f1c2a9e-5b7d-4e0a-8c6f-1b2d3e4f5a6b\n",
                "ggplot2|3.5.1|cran\n",
                "next source id: 3\n",
                "try: starting the fake repository server (tests/support/fake_server)\n",
                "== quvo verify\nToken <try> is valid.\n",
                "== quvo create source --name=internal --type=local-python\nSource 'internal':\n  Type:  Local Python\n",
                "== quvo create repo --name=prod --type=python\nRepository: prod - Python\n",
                "== quvo subscribe --repo=prod --source=internal\nRepository: prod\nSources:\n - internal (Local Python)\n",
                '== quvo -o json list sources\n[\n  {\n    "id": 1,\n    "name": "internal",\n',
                "== quvo add --source=internal --path=dist\nAdded package 'hello_try-0.1.0-py3-none-any.whl'\n"
                "Successfully added 1 package.\n",
                "POST /__api__/sources/internal/packages   (multipart: content, overwrite, ",
        ]:
            self.assertIn(shown, out)
        # What nobody needs to read: psql's notices, migrate's statement of each sequence it sets.
        self.assertNotIn("NOTICE", out + err)
        self.assertNotIn("SETVAL", out + err)
        self.assertIn(" Done resetting sequences.\n", out)
        self.assertRegex(out, r"== quvo -V\nBrenn Vantor Client Version: \S+; Built on .*\n"
                              r"Brenn Vantor Server Version: \S+; Built on .*\n")
        self.assert_nothing_left(proc)

    def test_shows_tables_on_a_short_terminal_without_a_pager(self):
        # Run from a terminal (psql pages only when both its input and its output are one), a pager would
        # wait for a key on a terminal shorter than what psql shows, or one that gives no size; this one notes
        # that it ran.
        mark = os.path.join(self.aux, "paged")
        pager = self.stand_in("pager", "touch %s\nexec cat" % mark)
        for rows in [2, 0]:
            with self.subTest(rows=rows):
                if os.path.exists(mark):
                    os.remove(mark)
                master, terminal = pty.openpty()
                fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80 if rows else 0, 0, 0))
                proc = self.start(terminal=terminal, env={"PAGER": pager, "PSQL_PAGER": pager})
                os.close(terminal)
                shown = terminal_output.read_to_end(master)
                _, err = proc.communicate(timeout=600)
                self.assertEqual(proc.returncode, 0, err)
                self.assertIn(b"ggplot2|3.5.1|cran", shown)
                self.assertFalse(os.path.exists(mark), "psql ran the pager")
                self.assert_nothing_left(proc)

    def test_failed_step_leaves_nothing(self):
        proc = self.start(quvo="/bin/false")
        out, err = proc.communicate(timeout=600)
        self.assertEqual(proc.returncode, 1, err)
        self.assertTrue(out.endswith("== quvo verify\n"), out)
        self.assertTrue(err.endswith("try: the step 'quvo verify' failed (exit status 1)\n"), err)
        self.assert_nothing_left(proc)

    def test_failed_step_shows_what_it_wrote(self):
        failing = self.stand_in("failing-quvo", "echo 'Error: the server said no' >&2\nexit 3")
        proc = self.start(quvo=failing)
        out, err = proc.communicate(timeout=600)
        self.assertEqual(proc.returncode, 3, err)
        self.assertTrue(err.endswith("Error: the server said no\ntry: the step 'quvo verify' failed (exit status 3)\n"),
                        err)
        self.assert_nothing_left(proc)

    def start_waiting(self):
        """try with a quvo that waits, started once both servers run, so that an interrupt comes then."""
        mark = os.path.join(self.aux, "waiting")
        slow = self.stand_in("slow-quvo", "touch %s\nexec sleep 120" % mark)
        if os.path.exists(mark):
            os.remove(mark)
        proc = self.start(quvo=slow)
        deadline = time.monotonic() + 600
        while not os.path.exists(mark) and proc.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(mark), proc.poll())
        return proc

    INTERRUPTED = "try: interrupted; stopping what it started and removing its files\n"

    def test_interrupt_leaves_nothing_and_says_one_line(self):
        # While quvo runs against both servers, and while PostgreSQL starts, when the server and its
        # fixture have their own things to say.
        for moment in ["quvo runs", "PostgreSQL starts"]:
            with self.subTest(moment=moment):
                try:
                    if moment == "quvo runs":
                        proc = self.start_waiting()
                    else:
                        proc = self.start()
                        deadline = time.monotonic() + 60
                        while not self.running(b"/pg_ctl", "start") and proc.poll() is None and \
                                time.monotonic() < deadline:
                            time.sleep(0.002)
                        self.assertIsNone(proc.poll(), "try ended before PostgreSQL started")
                    os.killpg(proc.pid, signal.SIGINT)
                    out, err = proc.communicate(timeout=60)
                    self.assertEqual(proc.returncode, 130, err)
                    self.assertEqual(err, self.INTERRUPTED)
                    self.assertNotIn("Traceback", out)
                    self.assert_nothing_left(proc)
                finally:
                    self.stop_left_servers()

    def test_second_signal_during_clean_up_leaves_nothing(self):
        # A second Ctrl-C, or the terminal closing, while the clean-up stops PostgreSQL: it reaches the
        # whole session again, the clean-up's own commands included.
        for second in [signal.SIGINT, signal.SIGHUP]:
            with self.subTest(second=second.name):
                try:
                    proc = self.start_waiting()
                    os.killpg(proc.pid, signal.SIGINT)
                    deadline = time.monotonic() + 60
                    while not self.running(b"/pg-fixture", "stop") and proc.poll() is None and time.monotonic() < deadline:
                        time.sleep(0.002)
                    self.assertIsNone(proc.poll(), "the clean-up ended before it stopped PostgreSQL")
                    os.killpg(proc.pid, second)
                    out, err = proc.communicate(timeout=60)
                    self.assert_nothing_left(proc)
                    self.assertEqual(proc.returncode, 130, err)
                    self.assertEqual(err, self.INTERRUPTED)
                finally:
                    self.stop_left_servers()

    def running(self, program, command):
        """Whether try runs that program (the end of its path) with that command on a folder of its own:
        scripts/pg-fixture stop in its clean-up, or pg_ctl start as the fixture starts the server."""
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            if command.encode() in argv and any(a.endswith(program) for a in argv) and \
                    any(a.startswith(self.tmp.encode()) for a in argv):
                return True
        return False

    def stop_left_servers(self):
        # A clean-up cut short leaves try's folder with its PostgreSQL server running in it.
        for name in os.listdir(self.tmp):
            pg = os.path.join(self.tmp, name, "pg")
            if os.path.isdir(pg):
                subprocess.run([os.path.join(ROOT, "scripts", "pg-fixture"), "stop", pg],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(os.path.join(self.tmp, name), ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: %s PATH_TO_QUVO PATH_TO_MIGRATE [unittest options]" % sys.argv[0])
    QUVO, MIGRATE = os.path.abspath(sys.argv.pop(1)), os.path.abspath(sys.argv.pop(1))
    unittest.main()
