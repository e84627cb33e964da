#!/usr/bin/python3
"""Fixtures and goldens for long metadata texts folded over several header lines.

Run with Debian's /usr/bin/python3 and python3-pkginfo installed (nothing is fetched). It writes into
src/formats/python/testdata/:

  folded-1.0.tar.gz                 a source distribution whose PKG-INFO folds its long description
                                    into the Description header, as distutils' rfc822_escape writes it
  licensed-2.0-py3-none-any.whl     a wheel whose METADATA folds a License text over several lines
  folded_metadata.json              what the reader must give for them: the description as pkginfo
                                    reads it; the licence as Python's email parser gives the folded
                                    value, stripped, with eight leading spaces taken off every line
                                    that has them (pkginfo 1.8 folds License into one line, which
                                    upload tools after it no longer do, so it is no oracle there)

The C++ tests read these files; CI never runs this script.
"""

import email.parser
import gzip
import io
import json
import os
import tarfile
import zipfile

import pkginfo

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "src", "formats", "python", "testdata"))
MTIME = 1700000000

LONG_DESCRIPTION = """\
Title
=====

Paragraph one.

    indented code

End."""

LICENSE = """\
Copyright (c) 2024 Example Authors

Permission is hereby granted, free of charge,
  to any person obtaining a copy.

THE SOFTWARE IS PROVIDED "AS IS"."""


def rfc822_escape(text):
    """distutils.util.rfc822_escape: the lines after the first indented by eight spaces."""
    return ("\n" + 8 * " ").join(text.split("\n"))


PKG_INFO = (
    "Metadata-Version: 1.1\n"
    "Name: folded\n"
    "Version: 1.0\n"
    "Summary: A source distribution with a folded description\n"
    "Home-page: https://example.org/folded\n"
    "Author: Zoë Müller\n"
    "License: MIT\n"
    "Description: " + rfc822_escape(LONG_DESCRIPTION) + "\n"
    "Platform: UNKNOWN\n"
)

METADATA = (
    "Metadata-Version: 2.1\n"
    "Name: licensed\n"
    "Version: 2.0\n"
    "Summary: A wheel whose licence spans lines\n"
    "License: " + rfc822_escape(LICENSE) + "\n"
    "Requires-Dist: requests\n"
    "\n"
    "The long description, in the body.\n"
)


def add(tar, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mtime = MTIME
    info.mode = 0o644
    tar.addfile(info, io.BytesIO(data))


def write_sdist(path):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        add(tar, "folded-1.0/PKG-INFO", PKG_INFO.encode("utf-8"))
        add(tar, "folded-1.0/setup.py", b"from distutils.core import setup\nsetup()\n")
    with open(path, "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", mtime=MTIME, filename="") as gz:
            gz.write(raw.getvalue())


def write_wheel(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        def put(name, data):
            z.writestr(zipfile.ZipInfo(name, date_time=(2023, 11, 14, 22, 13, 20)), data)
        put("licensed/__init__.py", "VALUE = 1\n")
        put("licensed-2.0.dist-info/METADATA", METADATA)
        put("licensed-2.0.dist-info/WHEEL", "Wheel-Version: 1.0\nRoot-Is-Purelib: true\nTag: py3-none-any\n")
        put("licensed-2.0.dist-info/RECORD", "")


def deindented(value):
    return "\n".join(x[8:] if x.startswith(8 * " ") else x for x in value.strip().splitlines())


def main():
    sdist = os.path.join(OUT, "folded-1.0.tar.gz")
    wheel = os.path.join(OUT, "licensed-2.0-py3-none-any.whl")
    write_sdist(sdist)
    write_wheel(wheel)
    with zipfile.ZipFile(wheel) as z:
        wheel_msg = email.parser.Parser().parsestr(z.read("licensed-2.0.dist-info/METADATA").decode("utf-8"))
    golden = [
        {"file": os.path.basename(sdist), "description": pkginfo.SDist(sdist).description,
         "license": pkginfo.SDist(sdist).license, "summary": pkginfo.SDist(sdist).summary},
        {"file": os.path.basename(wheel), "description": pkginfo.Wheel(wheel).description,
         "license": deindented(wheel_msg["License"]), "summary": pkginfo.Wheel(wheel).summary},
    ]
    with open(os.path.join(OUT, "folded_metadata.json"), "w", encoding="utf-8") as f:
        json.dump(golden, f, indent=1, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
