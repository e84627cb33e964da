#!/usr/bin/python3
"""Archives with non-ASCII entry names, written on Linux by Python's own writers.

Run with Debian's /usr/bin/python3 (standard library only). It writes into src/formats/python/testdata/
one archive for each way a name's bytes are stored:

  names-1.0-ustar.tar.gz   ustar headers: the name's UTF-8 bytes, with no character set named
  names-1.0-gnu.tar.gz     GNU headers: likewise
  names-1.0-pax.tar.gz     pax headers: each non-ASCII name in a pax "path" record, UTF-8 by that format
  names-1.0.zip            zip: the UTF-8 bytes, with the entry's UTF-8 flag set

Each holds, in this order, names-1.0/plain.txt, names-1.0/café.txt (a letter of Latin-1) and
names-1.0/π.txt (beyond Latin-1), whose content is the name's last part as UTF-8. The archive reader's
tests read them on every system; CI never runs this script.
"""

import gzip
import io
import os
import tarfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "..", "src", "formats", "python", "testdata"))
MTIME = 1700000000
NAMES = ["names-1.0/plain.txt", "names-1.0/café.txt", "names-1.0/π.txt"]


def content(name):
    return name.rsplit("/", 1)[1].encode("utf-8")


def write_tar(path, form):
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=form, encoding="utf-8") as tar:
        for name in NAMES:
            info = tarfile.TarInfo(name)
            info.size = len(content(name))
            info.mtime = MTIME
            info.mode = 0o644
            tar.addfile(info, io.BytesIO(content(name)))
    with open(path, "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", mtime=MTIME, filename="") as gz:
            gz.write(raw.getvalue())


def write_zip(path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        for name in NAMES:
            z.writestr(zipfile.ZipInfo(name, date_time=(2023, 11, 14, 22, 13, 20)), content(name))


def main():
    write_tar(os.path.join(OUT, "names-1.0-ustar.tar.gz"), tarfile.USTAR_FORMAT)
    write_tar(os.path.join(OUT, "names-1.0-gnu.tar.gz"), tarfile.GNU_FORMAT)
    write_tar(os.path.join(OUT, "names-1.0-pax.tar.gz"), tarfile.PAX_FORMAT)
    write_zip(os.path.join(OUT, "names-1.0.zip"))


if __name__ == "__main__":
    main()
