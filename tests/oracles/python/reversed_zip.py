#!/usr/bin/python3
"""Copies a zip archive with its central directory listing the entries in reverse order:

  reversed_zip.py SRC DEST

Each entry's bytes and compression stay as they were, and so does their place in the file; only the
directory, which gives the archive's order, is reversed. So the copy is the same distribution in
other bytes, in another order, and in an order that differs from the order of the entries' data, as
another build of a Debian package may hold it.
"""

import sys
import zipfile


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: reversed_zip.py SRC DEST")
    with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], "w") as dest:
        for info in src.infolist():
            dest.writestr(info, src.read(info))
        # The directory is written from this list when the archive closes.
        dest.filelist.reverse()


if __name__ == "__main__":
    main()
