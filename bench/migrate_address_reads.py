#!/usr/bin/python3
"""Counts how often one `migrate database` run reads its PostgreSQL addresses.

  QV_TEST_PG=CONNINFO bench/migrate_address_reads.py MIGRATE

On the cluster CONNINFO names (scripts/pg-fixture start DIR prints one) it makes a site of the end-to-end
tests (a configuration with a main and a usage-data database of its own), fills the SQLite pair with the
server's empty schema, and copies it into PostgreSQL once under gdb, with a breakpoint on our URL parser
and one on libpq's reading of a connection string. It prints each reading with the function that asked
for it, and the totals: the URL parses made on behalf of the store's connections, and libpq's readings.
Every address is meant to be read once (one URL parse and one libpq reading each); the configuration's own
URLs (the server address, the manifest locations) are counted apart. MIGRATE is best a Debug build, whose
frames gdb can name."""
import collections
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import migrate_site  # noqa: E402

GDB_SCRIPT = """set pagination off
set breakpoint pending on
break qv::url::Parse
commands
silent
bt 3
continue
end
break PQconninfoParse
commands
silent
bt 3
continue
end
run
quit
"""


def readings(gdb_output):
    """(function read, function that asked) for every stop, from the first two frames of its trace."""
    frames = []
    for line in gdb_output.splitlines():
        m = re.match(r"#(\d)\s+(?:0x[0-9a-f]+ in )?([\w:~<>\[\]]+(?:\(anonymous namespace\)::[\w]+)?)", line)
        if m:
            frames.append((int(m.group(1)), m.group(2)))
    out = []
    for i, (depth, name) in enumerate(frames):
        if depth == 0:
            callers = [n for d, n in frames[i + 1:i + 3] if d > 0]
            out.append((name, " < ".join(callers)))
    return out


def main(argv):
    if len(argv) != 2 or not os.environ.get("QV_TEST_PG"):
        print(__doc__)
        return 2
    migrate_site.MIGRATE = os.path.abspath(argv[1])
    migrate_site.PG.update(migrate_site.parse_conninfo(os.environ["QV_TEST_PG"]))
    site = migrate_site.Site()
    try:
        site.make_schema()
        script = os.path.join(site.dir, "count.gdb")
        with open(script, "w") as f:
            f.write(GDB_SCRIPT)
        run = subprocess.run(["gdb", "-batch", "-x", script, "--args", migrate_site.MIGRATE, "database", "-c",
                              site.config, "--from", "sqlite", "--to", "postgres", "--drop-all"],
                             cwd=site.dir, env=site.env({"ASAN_OPTIONS": "detect_leaks=0"}), capture_output=True,
                             text=True, timeout=900)
        if "Data migration successful." not in run.stdout + run.stderr:
            print(run.stdout[-4000:], run.stderr[-4000:])
            return 1
        seen = readings(run.stdout)
        for (name, asked), n in sorted(collections.Counter(seen).items()):
            print(f"{n:4d}  {name}  < {asked}")
        url = sum(1 for name, asked in seen if name.startswith("qv::url::Parse") and "connections::" in asked)
        libpq = sum(1 for name, _ in seen if name.startswith("PQconninfoParse"))
        print(f"PostgreSQL addresses: {url} URL parse(s), {libpq} libpq reading(s); "
              f"other URLs: {len(seen) - url - libpq}")
        return 0
    finally:
        site.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
