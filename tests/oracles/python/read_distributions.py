#!/usr/bin/python3
"""What Python reads in Python distribution files: the reader's tests compare their results with it.

  read_distributions.py FILE...

prints one JSON list, an object per file: its entries in archive order (zipfile, tarfile), the digests
(hashlib), the header values of its core metadata as Python's email parser reads them, the
distribution type and the Python version. make_goldens.py writes it for the source distributions it
builds; the tests run it on the wheels installed by Debian, whose bytes are not ours to freeze.
Run with Debian's /usr/bin/python3; it needs only the standard library.
"""

import email.parser
import hashlib
import json
import os
import re
import sys
import tarfile
import zipfile

# The pattern as the reader compiles it; re.ASCII keeps \d to the ASCII digits as in the reader.
WHEEL_PATTERN = re.compile(
    r"^(?P<namever>(?P<name>.+?)(-(?P<ver>\d.+?))?)(?:(-(?P<build>\d.*?))?-(?P<pyver>.+?)-(?P<abi>.+?)-(?P<plat>.+?)\.whl|\.dist-info)$",
    re.ASCII,
)


def entry_names(path):
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            return z.namelist()
    with tarfile.open(path, "r:gz") as t:
        return [m.name + ("/" if m.isdir() else "") for m in t.getmembers()]


def metadata_bytes(path):
    """The entry the reader must pick: the shallowest PKG-INFO/METADATA holding Metadata-Version."""
    marker = "METADATA" if path.endswith(".whl") else "PKG-INFO"
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            names = z.namelist()
            read = z.read
            cands = sorted((n for n in names if marker in n), key=lambda n: len(n.split("/")))
            for n in cands:
                data = read(n)
                if b"Metadata-Version" in data:
                    return n, data
    else:
        with tarfile.open(path, "r:gz") as t:
            members = [m for m in t.getmembers() if marker in m.name]
            for m in sorted(members, key=lambda m: len(m.name.split("/"))):
                data = t.extractfile(m).read()
                if b"Metadata-Version" in data:
                    return m.name, data
    raise SystemExit("no metadata in " + path)


def digests(path):
    sha256 = hashlib.sha256()
    blake2 = hashlib.blake2b(digest_size=32)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            sha256.update(block)
            blake2.update(block)
    return sha256.hexdigest(), blake2.hexdigest()


def describe(path):
    entry, data = metadata_bytes(path)
    try:
        text = data.decode("utf-8")
        if "\ufffd" in text:
            raise UnicodeError
    except UnicodeError:
        text = data.decode("latin-1")
    msg = email.parser.Parser().parsestr(text)
    body = msg.get_payload()
    base = os.path.basename(path)
    wheel = base.endswith(".whl")
    m = WHEEL_PATTERN.match(base)
    sha256, blake2_256 = digests(path)
    return {
        "file": base,
        "entry": entry,
        "names": entry_names(path),
        "filetype": "bdist_wheel" if wheel else "sdist",
        "pyversion": (m.group("pyver") if m else "any") if wheel else "source",
        "sha256": sha256,
        "blake2_256": blake2_256,
        "metadata_version": msg["Metadata-Version"],
        "name": msg["Name"],
        "version": msg["Version"],
        "summary": msg["Summary"],
        "author": msg["Author"] or "",
        "requires_python": msg["Requires-Python"] or "",
        "requires_dist": msg.get_all("Requires-Dist") or [],
        "provides_extra": msg.get_all("Provides-Extra") or [],
        "classifiers": msg.get_all("Classifier") or [],
        "project_urls": msg.get_all("Project-URL") or [],
        "description": body if body else "",
    }


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: read_distributions.py FILE...")
    json.dump([describe(p) for p in sys.argv[1:]], sys.stdout)  # ASCII, whatever the locale
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
