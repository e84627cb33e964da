"""End-to-end test of scripts/install-deps's choice of packages, run from a copy of the script with stand-ins
for the package system on PATH (dpkg-query reports the packages a case lacks, apt-get and npm note their
calls and install nothing): what it asks apt for, in which order, and that Debian's npm comes only when no
npm command is there once nodejs is. Run: install_deps_test.py."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import private_checkout

# The programs the script runs besides the stand-ins, taken from the system one by one, so that PATH holds
# no npm but the one a case puts there.
TOOLS = ["bash", "env", "grep", "chmod", "rm", "id", "dirname", "basename", "mkdir", "cp"]

FAKES = {
    # Every package is installed but those named in QV_FAKE_MISSING.
    "dpkg-query": """#!/bin/bash
for p in $QV_FAKE_MISSING; do [ "$p" = "${@: -1}" ] && exit 1; done
printf 'install ok installed'
""",
    # Notes its arguments; installing nodejs puts an npm on PATH when the case's Node.js bundles one.
    "apt-get": """#!/bin/bash
echo "apt-get $*" >>"$QV_FAKE_LOG"
if [ "$1" = install ] && [ -n "$QV_FAKE_BUNDLED_NPM" ]; then
  for p in "$@"; do [ "$p" = nodejs ] && cp "$QV_FAKE_NPM" "$QV_FAKE_BUNDLED_NPM/npm"; done
fi
[ "$1" != install ] || [ "${@: -1}" != npm ] || cp "$QV_FAKE_NPM" "$QV_FAKE_DEBIAN_NPM/npm"
exit 0
""",
    # apt's own folder, made in the test's folder rather than /var/tmp.
    "mktemp": """#!/bin/bash
exec /usr/bin/mktemp -d "$QV_FAKE_TMP/apt-tmp.XXXXXX"
""",
    "sudo": """#!/bin/bash
exec "$@"
""",
}
NPM = """#!/bin/bash
echo "npm $1 (from $(basename "$(dirname "$0")"))" >>"$QV_FAKE_LOG"
"""


class InstallDepsTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="qv-install-deps-test-")
        self.addCleanup(shutil.rmtree, self.work)
        self.checkout = private_checkout.make(self.work, ["scripts/install-deps"])
        self.dirs = {name: os.path.join(self.work, name) for name in ["fakes", "tools", "bundled", "debian", "tmp"]}
        for d in self.dirs.values():
            os.mkdir(d)
        for name, text in dict(FAKES, npm=NPM).items():
            path = os.path.join(self.dirs["fakes"] if name != "npm" else self.work, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        for tool in TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.dirs["tools"], tool))

    def run_script(self, *args, missing=(), npm_before=False, nodejs_bundles_npm=False):
        """The script's calls of apt-get and npm, one line each."""
        log = os.path.join(self.work, "calls.log")
        if os.path.exists(log):
            os.remove(log)
        for d in ("bundled", "debian"):
            shutil.rmtree(self.dirs[d])
            os.mkdir(self.dirs[d])
        if npm_before:
            shutil.copy2(os.path.join(self.work, "npm"), self.dirs["bundled"])
        env = {
            "PATH": ":".join(self.dirs[d] for d in ["fakes", "bundled", "debian", "tools"]),
            "QV_FAKE_MISSING": " ".join(missing), "QV_FAKE_LOG": log, "QV_FAKE_TMP": self.dirs["tmp"],
            "QV_FAKE_NPM": os.path.join(self.work, "npm"), "QV_FAKE_DEBIAN_NPM": self.dirs["debian"],
            "QV_FAKE_BUNDLED_NPM": self.dirs["bundled"] if nodejs_bundles_npm else "",
        }
        r = subprocess.run([os.path.join(self.checkout, "scripts", "install-deps"), *args], env=env,
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(os.listdir(self.dirs["tmp"]), [], "apt's folder is removed")
        if not os.path.exists(log):
            return []
        with open(log) as f:
            return [line.rstrip("\n") for line in f]

    def test_debian_npm_only_when_no_npm_is_found_once_nodejs_is_there(self):
        update = "apt-get update -q"
        install = "apt-get install -y -q --no-install-recommends "
        s3rver_from = "npm install (from %s)"
        cases = [
            ("a Node.js with its own npm", {"npm_before": True}, [s3rver_from % "bundled"]),
            ("Debian's nodejs, installed before", {}, [update, install + "npm", s3rver_from % "debian"]),
            ("Debian's nodejs, installed now", {"missing": ["nodejs"]},
             [update, install + "nodejs", install + "npm", s3rver_from % "debian"]),
            ("a Node.js that bundles npm, installed now", {"missing": ["nodejs"], "nodejs_bundles_npm": True},
             [update, install + "nodejs", s3rver_from % "bundled"]),
            ("another package and an npm already there", {"missing": ["curl"], "npm_before": True},
             [update, install + "curl", s3rver_from % "bundled"]),
        ]
        for name, kwargs, calls in cases:
            with self.subTest(name):
                self.assertEqual(self.run_script(**kwargs), calls)

    def test_build_packages_alone_need_no_npm(self):
        for missing in [(), ("cmake",)]:
            with self.subTest(missing=missing):
                calls = self.run_script("--build", missing=missing)
                expected = ["apt-get update -q", "apt-get install -y -q --no-install-recommends cmake"] if missing else []
                self.assertEqual(calls, expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
