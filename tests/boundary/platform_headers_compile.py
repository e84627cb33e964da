#!/usr/bin/python3
"""The compiler keeps the platform boundary: a file outside src/platform that includes every public header
of platform and the C++ library's usual headers must not be able to call the system's file, process and
signal calls, since none of those headers declares them. For each planted call a small file is compiled
and must fail with the call's name undeclared (a failure of another kind, such as a wrong argument, would
show nothing); the same file without a planted call must compile, so the check cannot pass on a file that
is broken anyway. The calls that the C++ library's own headers declare (rename, unlink, getenv, mkstemp,
realpath, usleep, fileno, clock_gettime, pthread_*, and with <unistd.h>, which libstdc++ brings along, fork,
access, chdir, getuid, lseek, ...) are left to scripts/platform-boundary, which looks for them by name.

Usage: platform_headers_compile.py COMPILER SOURCE_ROOT PARENT_FOLDER  (the files are written into a new
folder under PARENT_FOLDER, removed at the end)
Prints each planted call that compiles and exits 1 when one does or when the control fails."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Headers of src/platform that only platform's own files include.
INTERNAL = {"files_internal.h", "folder_names.h", "windows_text.h"}
CXX_HEADERS = ("string string_view thread cstdio cstdlib cstring cerrno chrono fstream iostream sstream "
               "filesystem mutex condition_variable atomic functional memory vector map optional").split()
# A call and arguments it would accept where it is declared.
PLANTED = {
    "stat": '::stat("f", nullptr)',
    "lstat": '::lstat("f", nullptr)',
    "fstat": "::fstat(0, nullptr)",
    "open": '::open("f", 0)',
    "openat": '::openat(0, "f", 0)',
    "mkdir": '::mkdir("f", 0700)',
    "mkfifo": '::mkfifo("f", 0600)',
    "chmod": '::chmod("f", 0600)',
    "fchmod": "::fchmod(0, 0600)",
    "umask": "::umask(0)",
    "utimensat": '::utimensat(0, "f", nullptr, 0)',
    "futimens": "::futimens(0, nullptr)",
    "opendir": '::opendir("f")',
    "readdir": "::readdir(nullptr)",
    "fcntl": "::fcntl(0, 0)",
    "kill": "::kill(0, 0)",
    "sigaction": "::sigaction(0, nullptr, nullptr)",
    "sigprocmask": "::sigprocmask(0, nullptr, nullptr)",
    "raise": "::raise(0)",
    "socket": "::socket(0, 0, 0)",
    "connect": "::connect(0, nullptr, 0)",
    "poll": "::poll(nullptr, 0, 0)",
    "waitpid": "::waitpid(0, nullptr, 0)",
    "mmap": "::mmap(nullptr, 0, 0, 0, 0, 0)",
    "statvfs": '::statvfs("f", nullptr)',
}


def source(call):
    lines = ['#include "platform/%s"' % h for h in public_headers()]
    lines += ["#include <%s>" % h for h in CXX_HEADERS]
    lines += ["", "void Planted() {", "  (void)%s;" % (call or "0"), "}", ""]
    return "\n".join(lines)


def public_headers():
    folder = os.path.join(ROOT, "src", "platform")
    return sorted(f for f in os.listdir(folder) if f.endswith(".h") and f not in INTERNAL)


def compile_file(name, text):
    path = os.path.join(WORK, name + ".cpp")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    run = subprocess.run([COMPILER, "-std=c++20", "-fsyntax-only", "-I", os.path.join(ROOT, "src"), path],
                         capture_output=True, text=True, check=False, env=dict(os.environ, LC_ALL="C"))
    return run.returncode, run.stderr


def undeclared(name, diagnostics):
    # g++: "'::stat' has not been declared"; clang: "no member named 'stat' in the global namespace".
    return re.search(r"'(::)?%s' has not been declared|no member named '%s'|'%s' was not declared"
                     % (name, name, name), diagnostics) is not None


def main():
    code, diagnostics = compile_file("control", source(None))
    if code != 0:
        print("the control file without a planted call does not compile:\n" + diagnostics)
        return 1
    found = 0
    # The files are compiled four at a time, as the build's own jobs are.
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        runs = list(pool.map(lambda item: compile_file("planted_" + item[0], source(item[1])), PLANTED.items()))
    for (name, call), (code, diagnostics) in zip(PLANTED.items(), runs):
        if code == 0:
            print("%s compiles outside platform" % call)
            found += 1
        elif not undeclared(name, diagnostics):
            print("%s fails for another reason than an undeclared name:\n%s" % (call, diagnostics))
            found += 1
    return 1 if found else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    COMPILER, ROOT = sys.argv[1], os.path.abspath(sys.argv[2])
    os.makedirs(sys.argv[3], exist_ok=True)
    WORK = tempfile.mkdtemp(prefix="platform_headers.", dir=sys.argv[3])
    try:
        sys.exit(main())
    finally:
        shutil.rmtree(WORK)
