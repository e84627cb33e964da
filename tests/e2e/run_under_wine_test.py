"""Test of cmake/windows/run-under-wine, put before wine when ctest runs the Windows build's test programs: a
run that ends with status 1 having written nothing (wine's failed start) is run once more, and only such a
run; everything else is passed on as it was. Stand-ins for the emulator count their runs.
Run: run_under_wine_test.py."""
import os
import shutil
import subprocess
import tempfile
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "windows", "run-under-wine")


class RunUnderWine(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv-run-under-wine-")
        self.addCleanup(shutil.rmtree, self.work)

    def test_only_a_silent_status_1_is_run_again_and_only_once(self):
        again = "run-under-wine: the run ended with status 1 before it wrote anything, as when wine fails to " \
                "start it; running it once more\n"
        # (name, what the stand-in does on its run N (bash), runs, status, output, error)
        cases = [
            ("a failed start, then the program", '[ "$n" = 1 ] && exit 1; echo "[ RUN ]"; exit 0', 2, 0,
             "[ RUN ]\n", again),
            ("two failed starts end it", "exit 1", 2, 1, "", again),
            ("the program's own failure", 'echo "[  FAILED  ] x"; exit 1', 1, 1, "[  FAILED  ] x\n", ""),
            ("a failure that wrote on standard error", "echo oops >&2; exit 1", 1, 1, "oops\n", ""),
            ("a silent end with another status", "exit 3", 1, 3, "", ""),
            ("a silent success", "exit 0", 1, 0, "", ""),
            # The shell's word for a program its signal ended.
            ("a signal", "kill -TERM $$", 1, 128 + 15, "", "Terminated\n"),
        ]
        for name, body, runs, rc, out, err in cases:
            with self.subTest(name):
                count = os.path.join(self.work, name.replace(" ", "_") + ".runs")
                script = 'n=$(($(cat "%s" 2>/dev/null || echo 0) + 1)); echo $n >"%s"; %s' % (count, count, body)
                scratch = os.path.join(self.work, "scratch")
                done = subprocess.run([RUNNER, scratch, "bash", "-c", script], capture_output=True, text=True,
                                      timeout=60)
                with open(count) as f:
                    self.assertEqual((int(f.read()), done.returncode, done.stdout, done.stderr),
                                     (runs, rc, out, err))
                self.assertEqual(os.listdir(scratch), [], "what the runs wrote is removed")


if __name__ == "__main__":
    unittest.main()
