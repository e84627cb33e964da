"""Test of scripts/platform-boundary, the check that only src/platform calls the operating system: on small
source trees of its own, in a folder under the test's working folder, it names FILE:LINE of a planted system
header or direct call, lets through what the rule allows, and holds the list of files not yet moved to what
is really left. Run: platform_boundary_test.py."""
import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "scripts", "platform-boundary")

CLEAN = """#include "platform/files.h"

// A comment may name ::open or getenv() freely.
Error Keep(const std::string& p) {
  const char* text = "::rename(a, b) in a string";
  stream.close();  // a member of the same name is not the system's
  file.open(p);
  reader->read(buf, 1);
  io::stat(p);  // nor is one of ours in a namespace
  int n = read(buf);  // nor one of ours called bare inside its class, under a name the system has too
#ifdef _WIN32
  std::filesystem::remove(p);  // the C++ library's own calls are not the system's on Windows either
#endif
  return platform::RenameReplacing(p, p + ".bak");
}
"""


class PlatformBoundaryTest(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp(prefix="platform-boundary-", dir=os.getcwd())
        self.write("src/commands/keep.cpp", CLEAN)

    def tearDown(self):
        shutil.rmtree(self.tree)

    def write(self, name, text):
        path = os.path.join(self.tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def check(self):
        run = subprocess.run([CHECK, self.tree], capture_output=True, text=True)
        return run.returncode, run.stdout

    def test_the_project_tree_passes(self):
        run = subprocess.run([CHECK], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout)

    def test_a_clean_tree_passes(self):
        code, out = self.check()
        self.assertEqual(code, 0, out)

    def test_planted_headers_and_calls_are_named_by_file_and_line(self):
        cases = [
            ("#include <unistd.h>\n", "includes <unistd.h>"),
            ("#include <sys/stat.h>\n", "includes <sys/stat.h>"),
            ("#include <windows.h>\n", "includes <windows.h>"),
            ("  int fd = ::open(p.c_str(), O_RDONLY);\n", "calls ::open directly"),
            ("  if (::stat(p.c_str(), &st) != 0) return;\n", "calls ::stat directly"),
            ("  (void)::unlink(p.c_str());\n", "calls ::unlink directly"),
            ("  ssize_t n = ::write(fd, b, 1);\n", "calls ::write directly"),
            ("  std::rename(a, b);\n", "calls std::rename directly"),
            ("  const char* home = getenv(\"HOME\");\n", "calls getenv directly"),
            ("  const char* home = std::getenv(\"HOME\");\n", "calls std::getenv directly"),
            # Without a qualifier, as a platform header that brings the system's headers along allows.
            ("  if (waitpid(child, &status, 0) < 0) return;\n", "calls waitpid directly"),
            ("  if (stat(p.c_str(), &st) != 0) return;\n", "calls stat directly"),
            ("  int fd = open(p.c_str(), O_RDONLY);\n", "calls open directly"),
            ("  if (rename(a, b) != 0) return;\n", "calls rename directly"),
            ("  mkdir(p.c_str(), 0700);\n", "calls mkdir directly"),
            ("  off_t end = lseek(fd, 0, SEEK_END);\n", "calls lseek directly"),
            ("  int fd = creat(p.c_str(), 0600);\n", "calls creat directly"),
            ("#include <pthread.h>\n", "includes <pthread.h>"),
            ("#include <signal.h>\n", "includes <signal.h>"),
            # Names the C++ library's own headers declare, bare and qualified.
            ("  pthread_setname_np(pthread_self(), \"qv-x\");\n", "calls pthread_setname_np directly"),
            ("  ::pthread_kill(t, SIGUSR1);\n", "calls pthread_kill directly"),
            ("  int fd = fileno(f);\n", "calls fileno directly"),
            ("  int fd = ::fileno(f);\n", "calls ::fileno directly"),
            ("  mkfifo(p.c_str(), 0600);\n", "calls mkfifo directly"),
            ("  ::utimensat(AT_FDCWD, p.c_str(), times, 0);\n", "calls ::utimensat directly"),
            ("  clock_gettime(CLOCK_MONOTONIC, &ts);\n", "calls clock_gettime directly"),
            ("  usleep(1000);\n", "calls usleep directly"),
            ("  unlink(p.c_str());\n", "calls unlink directly"),
            ("  int fd = mkstemp(name);\n", "calls mkstemp directly"),
            ("  char* r = realpath(p.c_str(), nullptr);\n", "calls realpath directly"),
            # The call's parenthesis or its name on the next line.
            ("  if (::stat\n      (p.c_str(), &st) != 0) return;\n", "calls ::stat directly"),
            ("  const char* home = std::\n      getenv(\"HOME\");\n", "calls std::getenv directly"),
            ("  clock_gettime(\n      CLOCK_MONOTONIC, &ts);\n", "calls clock_gettime directly"),
            # Windows calls, which compile only under the Windows branch of a condition.
            ("#ifdef _WIN32\n  HANDLE h = CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);\n#endif\n",
             "calls CreateFileW directly"),
            ("#if defined(_WIN32)\n  ::Sleep(10);\n#endif\n", "calls ::Sleep directly"),
            ("#ifndef _WIN32\nint x;\n#else\n  int fd = _wopen(name, _O_RDONLY);\n#endif\n", "calls _wopen directly"),
        ]
        for planted, what in cases:
            with self.subTest(planted=planted):
                self.write("src/runtime/storage/file/planted.cpp", "// planted\n\n" + planted)
                code, out = self.check()
                self.assertEqual(code, 1, out)
                # The line of the header's or the call's name.
                name = what.split()[1].split("::")[-1].strip("<>")
                line = 3 + next(i for i, text in enumerate(planted.split("\n")) if name in text)
                self.assertIn(f"src/runtime/storage/file/planted.cpp:{line}: {what} outside src/platform", out)
                self.assertNotIn("keep.cpp", out)

    def test_the_folders_the_rule_allows_keep_their_calls(self):
        call = "int f() { return ::close(0); }\n#include <unistd.h>\n"
        for allowed in ["src/platform/files_posix.cpp", "src/store/sql/handle.cpp", "src/programs/migrate/main.cpp",
                        "src/errors/os_error_posix.cpp"]:
            self.write(allowed, call)
        code, out = self.check()
        self.assertEqual(code, 0, out)
        # The errors library keeps only its system files' calls.
        self.write("src/errors/errors.cpp", call)
        code, out = self.check()
        self.assertEqual(code, 1, out)
        self.assertIn("src/errors/errors.cpp:1: calls ::close directly", out)

    def test_the_list_of_files_not_yet_moved_holds_only_what_is_left(self):
        self.write("src/config/old.cpp", "void f() { ::close(0); }\n")
        self.write("tests/boundary/not_yet_moved.txt", "src/config/old.cpp  not yet moved behind platform\n")
        code, out = self.check()
        self.assertEqual(code, 0, out)
        self.assertIn("1 file(s) not yet moved", out)
        # A file that stays may give its own reason instead.
        self.write("tests/boundary/not_yet_moved.txt", "src/config/old.cpp  keeps: a child made with fork\n")
        code, out = self.check()
        self.assertEqual(code, 0, out)
        cases = [
            ("src/config/old.cpp\n", "void f() { ::close(0); }\n",
             'tests/boundary/not_yet_moved.txt:1: src/config/old.cpp is listed without the words'),
            ("src/config/old.cpp  keeps:\n", "void f() { ::close(0); }\n",
             'tests/boundary/not_yet_moved.txt:1: src/config/old.cpp is listed without the words'),
            ("src/config/old.cpp  keeps: a child made with fork\n", "void f() { platform::Close(0, \"\"); }\n",
             "tests/boundary/not_yet_moved.txt:1: src/config/old.cpp is listed, but has nothing left to move"),
            ("src/config/old.cpp  not yet moved behind platform\n", "void f() { platform::Close(0, \"\"); }\n",
             "tests/boundary/not_yet_moved.txt:1: src/config/old.cpp is listed, but has nothing left to move"),
            ("src/config/gone.cpp  not yet moved behind platform\n", "void f() {}\n",
             "tests/boundary/not_yet_moved.txt:1: src/config/gone.cpp is listed, but is no source file"),
        ]
        for listed, source, expected in cases:
            with self.subTest(listed=listed, source=source):
                self.write("tests/boundary/not_yet_moved.txt", listed)
                self.write("src/config/old.cpp", source)
                code, out = self.check()
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
