"""End-to-end test of the build identity stamp (cmake/QvBuildIdentity.cmake), run on a scratch git tree as
every build runs it: a build with nothing changed leaves the generated file as it is (so nothing is
compiled or linked again), while a change to the tree, committed or not, stamps it again.
Run: build_identity_test.py."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "cmake", "QvBuildIdentity.cmake")


class BuildIdentityTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="qv-build-identity-")
        self.git("init", "-q")
        self.write("VERSION", "2026.12.1\n")
        self.write("main.cpp", "int main() {}\n")
        self.write(".gitignore", "/ignored/\n")
        self.git("add", ".")
        self.git("commit", "-q", "-m", "first")
        self.output = os.path.join(self.tree, "out", "build_identity_values.cpp")

    def tearDown(self):
        shutil.rmtree(self.tree)

    def git(self, *args):
        subprocess.run(["git", "-C", self.tree, "-c", "user.name=t", "-c", "user.email=t@example.com", *args],
                       check=True, stdout=subprocess.DEVNULL)

    def write(self, name, text):
        path = os.path.join(self.tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def stamp(self):
        """Runs the stamp as the build does; gives the generated text and its modification time."""
        subprocess.run(["cmake", "-DSOURCE_DIR=" + self.tree, "-DBINARY_DIR=" + os.path.dirname(self.output),
                        "-DOUTPUT=" + self.output, "-P", SCRIPT], check=True)
        with open(self.output) as f:
            return f.read(), os.stat(self.output).st_mtime_ns

    def build_date(self, text):
        return re.search(r'BuildDate = "([^"]+)"', text).group(1)

    def test_unchanged_tree_keeps_the_stamp_and_a_change_renews_it(self):
        first, first_mtime = self.stamp()
        self.assertRegex(self.build_date(first), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        time.sleep(1.1)  # a new stamp would now carry another second
        # The build folder's own files and ignored files are no change to the tree.
        self.write("out/main.o", "object")
        self.write("ignored/scratch", "x")
        again, again_mtime = self.stamp()
        self.assertEqual(again, first)
        self.assertEqual(again_mtime, first_mtime, "the file was rewritten, so its dependents are rebuilt")

        changes = [
            ("an edit not committed", lambda: self.write("main.cpp", "int main() { return 0; }\n")),
            ("a new untracked file", lambda: self.write("extra.h", "#pragma once\n")),
            ("an edit of that untracked file", lambda: self.write("extra.h", "#pragma once\nint x;\n")),
            ("a commit of it all", lambda: (self.git("add", "main.cpp", "extra.h"), self.git("commit", "-q", "-m", "second"))),
        ]
        previous = first
        for name, change in changes:
            with self.subTest(change=name):
                change()
                renewed, _ = self.stamp()
                self.assertNotEqual(self.build_date(renewed), self.build_date(previous), renewed)
                time.sleep(1.1)
                kept, _ = self.stamp()
                self.assertEqual(kept, renewed)
                previous = renewed
        self.assertIn('Build = "v2026.12.1-2-g', previous)


if __name__ == "__main__":
    unittest.main()
