"""End-to-end test of the job counts of scripts/test, scripts/tsan-test and scripts/fuzz: the compile jobs and
ctest's parallel tests come from CMAKE_BUILD_PARALLEL_LEVEL when it is set, else from the machine's cores.
Each runs from a copy of the source tree's scripts with stand-ins for cmake, ctest and wine on PATH, which note
their calls and build nothing, and, for scripts/test, for the scripts it calls. Run: build_jobs_test.py."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import private_checkout

FAKES = {
    # Notes its arguments and makes the build folder it is given, as configuring does.
    "cmake": 'echo "cmake $*" >>"$QV_FAKE_LOG"\n'
             'while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2"; shift; done',
    "ctest": 'echo "ctest $*" >>"$QV_FAKE_LOG"\necho "100% tests passed, 0 tests failed out of 1"',
    # Folders in the test's own folder rather than /var/tmp.
    "mktemp": 'exec /usr/bin/mktemp -d "$QV_FAKE_TMP/tmp.XXXXXX"',
    "wine": "exit 0", "wineboot": "exit 0", "wineserver": "exit 0",
}
# What scripts/test runs besides the build and ctest, each checked on its own.
SIBLINGS = {
    "install-deps": "exit 0", "tidy": "exit 0", "tsan-test": "exit 0", "fuzz": "exit 0",
    "pg-fixture": '[ "$1" = stop ] || echo "host=/nowhere port=1"', "s3-fixture": "exit 0",
    "windows-build": 'mkdir -p "$(dirname "$0")/../build/windows"',
}


def write_script(path, body):
    with open(path, "w") as f:
        f.write("#!/bin/bash\n%s\n" % body)
    os.chmod(path, 0o755)


class BuildJobsTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv-build-jobs-test-")
        self.addCleanup(shutil.rmtree, self.work)
        self.fakes = os.path.join(self.work, "fakes")
        self.tmp = os.path.join(self.work, "tmp")
        os.mkdir(self.fakes)
        os.mkdir(self.tmp)
        for name, body in FAKES.items():
            write_script(os.path.join(self.fakes, name), body)

    def calls(self, script, env):
        """The build and ctest calls of script (run from a fresh copy) that name a job count."""
        base = tempfile.mkdtemp(dir=self.work)
        checkout = private_checkout.make(base, ["scripts/" + script])
        if script == "test":
            for name, body in SIBLINGS.items():
                write_script(os.path.join(checkout, "scripts", name), body)
        log = os.path.join(self.work, "calls.log")
        if os.path.exists(log):
            os.remove(log)
        environment = {k: v for k, v in os.environ.items() if k not in ("CMAKE_BUILD_PARALLEL_LEVEL", "QV_TSAN_JOBS")}
        environment.update(env, PATH=self.fakes + ":/usr/bin:/bin", QV_FAKE_LOG=log, QV_FAKE_TMP=self.tmp)
        subprocess.run([os.path.join(checkout, "scripts", script)], env=environment, cwd=checkout,
                       capture_output=True, text=True, timeout=60)
        with open(log) as f:
            lines = [line.split() for line in f]
        # The build's and the Linux tests' counts (the tests under wine have their own).
        return [(words[0], words[words.index("-j") + 1]) for words in lines if "-j" in words and "windows" not in words]

    def test_jobs_follow_cmake_build_parallel_level(self):
        cores = str(len(os.sched_getaffinity(0)))
        cases = [
            ("test", {}, [("cmake", cores), ("ctest", cores)]),
            ("test", {"CMAKE_BUILD_PARALLEL_LEVEL": "3"}, [("cmake", "3"), ("ctest", "3")]),
            ("tsan-test", {}, [("cmake", cores), ("ctest", cores)]),
            ("tsan-test", {"CMAKE_BUILD_PARALLEL_LEVEL": "3"}, [("cmake", "3"), ("ctest", "3")]),
            ("tsan-test", {"CMAKE_BUILD_PARALLEL_LEVEL": "3", "QV_TSAN_JOBS": "2"}, [("cmake", "2"), ("ctest", "2")]),
            ("fuzz", {}, [("cmake", cores)]),
            ("fuzz", {"CMAKE_BUILD_PARALLEL_LEVEL": "3"}, [("cmake", "3")]),
        ]
        for script, env, expected in cases:
            with self.subTest(script=script, env=env):
                self.assertEqual(self.calls(script, env), expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
