#!/usr/bin/python3
"""Fixtures and golden files for the Python distribution reader, made with Debian's Python tools.

Run with Debian's /usr/bin/python3 (it needs python3-setuptools and python3-pkg-resources; nothing is
fetched from the network). It rewrites src/formats/python/testdata/:

  demo_pkg-1.0.tar.gz, demo_pkg-1.0.zip   source distributions built by setuptools' sdist command
  distributions.json   what the reader must find in those, as read_distributions.py reads them: header
                       values as Python's email parser reads them, digests by hashlib, the
                       distribution type and the Python version
  safe_names.json      pkg_resources.safe_name over a corpus of names
  wheel_tags.json      the Python tag that Python's re finds with the wheel file-name pattern

The C++ tests read these files; CI never runs this script. Debian's pip and setuptools wheels are not
frozen here: their bytes are Debian's, so the tests run read_distributions.py on them instead.
"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

import pkg_resources

from read_distributions import WHEEL_PATTERN, describe

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "src", "formats", "python", "testdata"))
WHEELS = "/usr/share/python-wheels"

SETUP_CFG = """\
[metadata]
name = demo_pkg
version = 1.0
author = Zoë Müller
author_email = zoe@example.org
description = A small demo package
long_description = file: README.rst
long_description_content_type = text/x-rst
keywords = alpha,beta,gamma
license = MIT
url = https://example.org/demo
project_urls =
    Source = https://example.org/demo/src
    Tracker = https://example.org/demo/issues
classifiers =
    Programming Language :: Python :: 3
    License :: OSI Approved :: MIT License

[options]
py_modules = demo
python_requires = >=3.8
install_requires =
    requests>=2.0
    packaging

[options.extras_require]
socks = PySocks>=1.5
"""

README = """\
Demo package
============

A café of a package, used to test the reader.

    indented block
"""


def build_sdists(work):
    src = os.path.join(work, "src")
    os.makedirs(src)
    with open(os.path.join(src, "setup.cfg"), "w", encoding="utf-8") as f:
        f.write(SETUP_CFG)
    with open(os.path.join(src, "setup.py"), "w") as f:
        f.write("from setuptools import setup\nsetup()\n")
    with open(os.path.join(src, "README.rst"), "w", encoding="utf-8") as f:
        f.write(README)
    with open(os.path.join(src, "demo.py"), "w") as f:
        f.write("VALUE = 1\n")
    # A non-ASCII entry name: UTF-8 flagged in the zip, a pax path in the tar.
    with open(os.path.join(src, "donn\u00e9es.txt"), "w") as f:
        f.write("data\n")
    with open(os.path.join(src, "MANIFEST.in"), "w", encoding="utf-8") as f:
        f.write("include donn\u00e9es.txt\n")
    dist = os.path.join(work, "dist")
    env = dict(os.environ, SOURCE_DATE_EPOCH="1700000000", PYTHONDONTWRITEBYTECODE="1")
    subprocess.run([sys.executable, "setup.py", "-q", "sdist", "--formats=gztar,zip", "-d", dist],
                   cwd=src, env=env, check=True, stdout=subprocess.DEVNULL)
    out = []
    for name in sorted(os.listdir(dist)):
        shutil.copy(os.path.join(dist, name), os.path.join(OUT, name))
        out.append(os.path.join(OUT, name))
    return out


SAFE_NAMES = [
    "demo", "my_pkg", "My.Pkg", "a__b--c", "name with spaces", "  padded  ", "", "-", "_", ".", "...",
    "a.b.c", "zope.interface", "python-dateutil", "ruamel.yaml.clib", "backports.zoneinfo[tzdata]",
    "foo~bar", "foo+bar", "foo!bar", "foo/bar", "foo\\bar", "tab\there", "new\nline", "café", "日本語",
    "naïve-pkg_2", "x--", "--x", "a\u00a0b", "1.0", "Django", "PyYAML", "A_B.C-D", "a@b#c$d",
]


def safe_name_corpus():
    rnd = random.Random(4)
    alphabet = "aZ09._- ~+!é日\t"
    names = list(SAFE_NAMES)
    for _ in range(300):
        names.append("".join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 10))))
    return [{"name": n, "safe": pkg_resources.safe_name(n)} for n in dict.fromkeys(names)]


def wheel_tag_corpus(real):
    names = [
        "demo-1.0-py3-none-any.whl", "demo-1.0-cp312-cp312-manylinux_2_17_x86_64.whl",
        "Demo_Pkg-2.0.1-1-cp39-abi3-win_amd64.whl", "demo.whl", "demo-1.0.whl", "demo-1.0-py3.whl",
        "demo-1.0-py3-none.whl", "demo-py3-none-any.whl", "demo-1.0.dist-info", "demo.dist-info",
        "demo-1.0-py2.py3-none-any.whl", "demo-1.0-1a-py3-none-any.whl", "a-b-c-d-e-f.whl",
        "demo-1.0-py3-none-any.WHL", "demo-1.0-py3-none-any.whl.asc", "demo--1.0-py3-none-any.whl",
        "-1.0-py3-none-any.whl", "demo-1.0-py3-none-any-.whl", "demo-v1.0-py3-none-any.whl",
        "démo-1.0-py3-none-any.whl", "demo-1.0-py3-none-any.whlx", "demo-1.0-py3-none-any",
        "demo-1.0-٣-py3-none-any.whl", "demo-1.0-cp311-cp311-macosx_10_9_universal2.whl",
    ] + real
    rnd = random.Random(7)
    parts = {
        "name": ["demo", "Demo_Pkg", "a.b", "x-y", "é"],
        "ver": ["", "-1.0", "-2.0.1", "-1", "-1.0rc1", "-v2"],
        "build": ["", "-1", "-2x", "-x"],
        "py": ["-py3", "-cp39", "-py2.py3", "", "-"],
        "abi": ["-none", "-abi3", "-cp39", ""],
        "plat": ["-any", "-win_amd64", "-linux_x86_64", ""],
        "ext": [".whl", ".dist-info", ".tar.gz", ""],
    }
    for _ in range(300):
        names.append("".join(rnd.choice(parts[k]) for k in ["name", "ver", "build", "py", "abi", "plat", "ext"]))
    out = []
    for n in dict.fromkeys(names):
        m = WHEEL_PATTERN.match(n)
        out.append({"file": n, "pyver": m.group("pyver") if m and m.group("pyver") is not None else None,
                    "match": bool(m)})
    return out


def write_json(name, value):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        json.dump(value, f, indent=1, ensure_ascii=False)
        f.write("\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR", "/var/tmp")) as work:
        sdists = build_sdists(work)
    wheels = sorted(os.path.join(WHEELS, n) for n in os.listdir(WHEELS)
                    if n.startswith(("pip-", "setuptools-")) and n.endswith(".whl"))
    write_json("distributions.json", [{"file": d["file"], "where": "testdata", **d} for d in map(describe, sdists)])
    write_json("safe_names.json", safe_name_corpus())
    write_json("wheel_tags.json", wheel_tag_corpus([os.path.basename(w) for w in wheels]))


if __name__ == "__main__":
    main()
