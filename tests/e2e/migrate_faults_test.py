"""End-to-end tests of the built migrate program under faults injected from outside: the process killed or
interrupted in the middle of a large table, the PostgreSQL server stopped under it, a full or read-only file
system, a corrupted source, targets that must not be touched; and the verification's power to find single
changed, missing or extra cells and rows. A fault must end in exit status 1 with the cause in the text, never
in a success line, and a rerun must leave no row lost. Run: migrate_faults_test.py PATH_TO_MIGRATE."""
import collections
import contextlib
import hashlib
import os
import random
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import uuid
from concurrent.futures import ThreadPoolExecutor

import migrate_site
from migrate_site import messages, read

# The large table: enough rows that a fault lands while it is being copied, on the row-by-row path and on
# a bulk one alike; the fault is injected once THRESHOLD rows have arrived. Its name sorts before the
# schema-version table's, so that one table after another toward SQLite reaches it first.
BIG = "macro_transaction_aliases"
BIG_COLUMNS = ["id", "source_id", "name", "macro_transaction_id"]
BIG_ROWS = 40_000
THRESHOLD = 2_000
WAIT_SECONDS = 180

SMALL_ROWS = """
INSERT INTO sources (id,name,created,last_sync,type,guid,version,strict,no_archived) VALUES
  (1,'cran','2024-01-02 03:04:05.5+00:00',NULL,1,X'8123456789abcdef0123456789abcdef','',1,0),
  (2,'pypi','2024-02-03 04:05:06+00:00','2024-02-03 05:00:00+00:00',2,NULL,'v1',0,1);
INSERT INTO packages (id,source_id,name,version,tran_create,installed) VALUES
  (1,1,'ggplot2','3.4.0',1,1),(2,2,'numpy','1.0',1,0),(3,1,'dplyr','1.1.0',1,0);
"""


def big_sql(rows):
    return f"""
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows})
INSERT INTO {BIG} (id,source_id,name,macro_transaction_id) SELECT i, i % 7, 'alias-' || i, i % 997 FROM n;
"""


BIG_SQL = big_sql(BIG_ROWS)
# Past the row count above which a table is copied toward PostgreSQL as several rowid ranges at once.
SPLIT_ROWS = 210_000
WRAPPER = "Error: The database migration has failed; do not use the target database: "
SUCCESS = "Data migration successful."

MATRIX = []  # (fault, exit status, text, rows lost after the rerun), printed at the end


def note(fault, status, text, lost="-"):
    MATRIX.append((fault, str(status), text.strip().replace("\n", " | ")[:300], str(lost)))


def as_postgres(args):
    """args run as the postgres user when root runs the tests; run them from "/", which that user may enter
    wherever the clone is."""
    return (["runuser", "-u", "postgres", "--"] if os.geteuid() == 0 else []) + args


def pg_bin(name):
    bindir = sorted(os.listdir("/usr/lib/postgresql"), key=lambda v: [int(x) for x in v.split(".")])[-1]
    return f"/usr/lib/postgresql/{bindir}/bin/{name}"


def wait_until(what, cond, run=None):
    """Polls cond until it holds; fails when the program ended first or after WAIT_SECONDS."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        value = cond()
        if value:
            return value
        if run is not None and run.proc.poll() is not None:
            raise AssertionError(f"migrate ended (status {run.proc.returncode}) before {what}:\n{run.output()}")
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.002)


class Background:
    """migrate started without waiting, its output in files."""

    def __init__(self, site, *args):
        self.out_path = os.path.join(site.dir, f"out-{uuid.uuid4().hex[:6]}")
        self.out, self.err = open(self.out_path + ".stdout", "w"), open(self.out_path + ".stderr", "w")
        self.proc = subprocess.Popen([migrate_site.MIGRATE, "database", "-c", site.config, *args], cwd=site.dir,
                                     env=site.env(), stdout=self.out, stderr=self.err)

    def finish(self):
        try:
            self.proc.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("migrate did not end after the fault:\n" + self.output())
        self.out.close()
        self.err.close()
        self.returncode = self.proc.returncode
        self.stdout, self.stderr = read(self.out_path + ".stdout"), read(self.out_path + ".stderr")
        return self

    def output(self):
        return read(self.out_path + ".stdout")[-3000:] + read(self.out_path + ".stderr")


class PgPoller:
    """One psql session kept open, so that polling a count costs a round trip, not a program start."""

    def __init__(self, site, db):
        self.proc = subprocess.Popen(migrate_site.psql_args(db, site.pg), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def rows(self, table):
        # Rows committed, or rows a running COPY has taken in so far.
        self.proc.stdin.write(f"SELECT (SELECT count(*) FROM {table}) + coalesce((SELECT max(tuples_processed) "
                              f"FROM pg_stat_progress_copy WHERE relid = '{table}'::regclass), 0);\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        return int(line) if line.strip() else 0

    def copies(self, table):
        """COPY commands into the table running now."""
        self.proc.stdin.write(f"SELECT count(*) FROM pg_stat_progress_copy WHERE relid = '{table}'::regclass;\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        return int(line) if line.strip() else 0

    def close(self):
        with contextlib.suppress(Exception):
            self.proc.stdin.close()
        self.proc.wait()
        self.proc.stdout.close()


def sqlite_rows(path, table):
    if not os.path.exists(path):
        return 0
    try:
        with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=0.05)) as c:
            return c.execute(f"SELECT count(*) FROM {table}").fetchone()[0]
    except sqlite3.Error:
        return 0  # not created yet, or locked for a moment


def wait_mid_copy(site, run, count):
    """Waits for the large table's copy to start and pass THRESHOLD rows; returns the rows seen."""
    def started():
        return any(f"Starting migration for table {BIG}\n" in read(p) for p in site.migration_logs())
    wait_until(f"the copy of {BIG} to start", started, run)
    seen = wait_until(f"{THRESHOLD} rows of {BIG} in the target", lambda: (n := count()) >= THRESHOLD and n, run)
    if seen >= BIG_ROWS:
        raise AssertionError(f"the copy of {BIG} ended before the fault could land; raise BIG_ROWS")
    return seen


def pg_fingerprint(site, db, table, columns, where="true"):
    return site.psql(db, f"SELECT count(*) || ' ' || coalesce(md5(string_agg(concat_ws('|', {', '.join(columns)}), "
                         f"',' ORDER BY id)), '') FROM {table} WHERE {where}")


def sqlite_fingerprint(path, table, columns, where="true"):
    with contextlib.closing(sqlite3.connect(path)) as c:
        rows = c.execute(f"SELECT {', '.join(columns)} FROM {table} WHERE {where} ORDER BY id").fetchall()
    text = ",".join("|".join(str(v) for v in r if v is not None) for r in rows)
    return f"{len(rows)} {hashlib.md5(text.encode()).hexdigest() if rows else ''}"


def pg_tables(site, db):
    return site.psql(db, "SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables "
                         "WHERE table_schema = 'public'").split(",")


def rows_lost(site, sqlite_path, db, sample="true"):
    """Rows of the SQLite side missing from the PostgreSQL side or different, table by table (the job table
    is never copied); the large table is compared by content as well, its rows that match sample."""
    lost = 0
    with contextlib.closing(sqlite3.connect(sqlite_path)) as c:
        tables = [t for (t,) in c.execute("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                          "'sqlite_%' AND name != 'taskmere_jobs'")]
        counts = {t: c.execute(f"SELECT count(*) FROM {t}").fetchone()[0] for t in tables}
    for t in tables:
        lost += abs(counts[t] - int(site.psql(db, f"SELECT count(*) FROM {t}")))
    if pg_fingerprint(site, db, BIG, BIG_COLUMNS, sample) != sqlite_fingerprint(sqlite_path, BIG, BIG_COLUMNS, sample):
        lost += 1
    return lost


def pg_dump(site, db):
    out = subprocess.run(["pg_dump", "--data-only", "-h", site.pg["host"], "-p", site.pg["port"], "-U",
                          site.pg["user"], db], capture_output=True, text=True, check=True).stdout
    # Newer pg_dump fences its output with a key of its own, new on every run.
    return re.sub(r"(?m)^\\(un)?restrict .*$", "", out)


def sqlite_dump(path):
    with contextlib.closing(sqlite3.connect(path)) as c:
        return "\n".join(c.iterdump())


@contextlib.contextmanager
def mounted_tmpfs(test, options):
    """A tmpfs of our own, unmounted afterwards; the test is skipped where mounting is not permitted."""
    where = tempfile.mkdtemp(prefix="qv-tmpfs-")
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", where], capture_output=True, text=True)
    if r.returncode != 0:
        os.rmdir(where)
        test.skipTest(f"cannot mount a tmpfs here ({r.stderr.strip() or r.returncode}); run as root to include this case")
    try:
        yield where
    finally:
        subprocess.run(["umount", "-l", where], capture_output=True)
        os.rmdir(where)


class FaultSite(migrate_site.Site):
    def sqlite_path(self, name="dravik.db"):
        return os.path.join(self.sqlite_dir, name)


def copy_sqlite(src_dir, dst_dir):
    for name in ("dravik.db", "dravik-metrics.db"):
        with contextlib.closing(sqlite3.connect(os.path.join(src_dir, name))) as a, \
                contextlib.closing(sqlite3.connect(os.path.join(dst_dir, name))) as b:
            a.backup(b)


class FaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One SQLite source of the server's schema with the large table, copied into each test's site.
        cls.template = migrate_site.Site()
        cls.template.make_schema()
        cls.template.fill_source(SMALL_ROWS + BIG_SQL)

    @classmethod
    def tearDownClass(cls):
        cls.template.close()

    def site(self, pg=None, source=True):
        s = FaultSite(pg=pg)
        self.addCleanup(s.close)
        if source:
            copy_sqlite(self.template.sqlite_dir, s.sqlite_dir)
        return s

    def assert_failed(self, r, cause_pattern):
        self.assertEqual(r.returncode, 1, r.stdout[-2000:] + r.stderr)
        self.assertTrue(r.stderr.startswith(WRAPPER), r.stderr)
        self.assertRegex(r.stderr[len(WRAPPER):], cause_pattern)
        self.assertNotIn(SUCCESS, r.stdout)

    def assert_clean(self, r):
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout[-3000:])
        self.assertIn(SUCCESS, messages(r.stdout))

    def assert_refused_untouched(self, s, dump, *args):
        before = dump()
        r = s.migrate(*args)
        self.assertEqual(r.returncode, 1, r.stdout[-2000:] + r.stderr)
        self.assertRegex(r.stderr, r"^Error: Migration cancelled: table \w+ exists with data in destination database\. "
                                   r"Use the --drop-all flag to proceed anyway\.\n$")
        self.assertNotIn(SUCCESS, r.stdout)
        self.assertEqual(dump(), before, "a refused run changed the target")
        return r

    def test_killed_mid_copy_then_rerun(self):
        s = self.site()
        source = s.sqlite_path()
        poll = PgPoller(s, s.main_db)
        self.addCleanup(poll.close)
        run = Background(s)
        wait_mid_copy(s, run, lambda: poll.rows(BIG))
        run.proc.send_signal(signal.SIGKILL)
        run.finish()
        self.assertEqual(run.returncode, -signal.SIGKILL)
        self.assertNotIn(SUCCESS, run.stdout)
        partial = int(s.psql(s.main_db, f"SELECT count(*) FROM {BIG}"))
        self.assertLess(partial, BIG_ROWS)

        refused = self.assert_refused_untouched(s, lambda: pg_dump(s, s.main_db))
        r = s.migrate("--drop-all")
        self.assert_clean(r)
        lost = rows_lost(s, source, s.main_db)
        self.assertEqual(lost, 0)
        note("SIGKILL mid-copy toward PostgreSQL, rerun", f"-9; rerun 1, then 0 with --drop-all",
             refused.stderr, lost)

        # The other way: killed while filling a new SQLite folder, whose write-ahead log is left behind.
        s.sqlite_dir = os.path.join(s.dir, "sqlite-back")
        os.mkdir(s.sqlite_dir)
        s.write_config()
        target = s.sqlite_path()
        run = Background(s, "--from", "postgres", "--to", "sqlite")
        wait_mid_copy(s, run, lambda: sqlite_rows(target, BIG))
        run.proc.send_signal(signal.SIGKILL)
        run.finish()
        self.assertEqual(run.returncode, -signal.SIGKILL)
        self.assertLess(sqlite_rows(target, BIG), BIG_ROWS)
        self.assertEqual(sqlite3.connect(target).execute("PRAGMA integrity_check").fetchone(), ("ok",))
        refused = self.assert_refused_untouched(s, lambda: sqlite_dump(target), "--from", "postgres", "--to", "sqlite")
        self.assert_clean(s.migrate("--from", "postgres", "--to", "sqlite", "--drop-all"))
        lost = rows_lost(s, target, s.main_db)
        self.assertEqual(lost, 0)
        note("SIGKILL mid-copy toward SQLite, rerun", "-9; rerun 1, then 0 with --drop-all", refused.stderr, lost)

    def test_interrupted_mid_copy(self):
        s = self.site()
        poll = PgPoller(s, s.main_db)
        self.addCleanup(poll.close)
        run = Background(s)
        wait_mid_copy(s, run, lambda: poll.rows(BIG))
        run.proc.send_signal(signal.SIGINT)
        r = run.finish()
        self.assert_failed(r, rf"^while attempting to (save|scan) record \d+/{BIG_ROWS} in table {BIG}: context canceled\n$")
        self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
        stopped_at = int(re.search(r" record (\d+)/", r.stderr).group(1))
        self.assertLess(stopped_at, BIG_ROWS)
        self.assertLessEqual(int(s.psql(s.main_db, f"SELECT count(*) FROM {BIG}")), stopped_at)
        self.assertNotIn("Resetting primary key sequences...", messages(r.stdout))
        # The migration log tells where it stopped: the large table started and never finished, the rest did.
        (log,) = s.migration_logs()
        notes = read(log).splitlines()
        self.assertIn(f"Starting migration for table {BIG}", notes)
        self.assertNotIn(f"Finished migration for table {BIG}", notes)
        self.assertIn("Finished migration for table packages", notes)

        self.assert_clean(s.migrate("--drop-all"))
        lost = rows_lost(s, s.sqlite_path(), s.main_db)
        self.assertEqual(lost, 0)
        note("SIGINT mid-copy toward PostgreSQL", r.returncode, r.stderr, lost)

        # The same toward SQLite, from the copy just made.
        s.sqlite_dir = os.path.join(s.dir, "sqlite-back")
        os.mkdir(s.sqlite_dir)
        s.write_config()
        run = Background(s, "--from", "postgres", "--to", "sqlite")
        wait_mid_copy(s, run, lambda: sqlite_rows(s.sqlite_path(), BIG))
        run.proc.send_signal(signal.SIGINT)
        r = run.finish()
        self.assert_failed(r, rf"^while attempting to (save|scan) record \d+/{BIG_ROWS} in table {BIG}: context canceled\n$")
        stopped_at = int(re.search(r" record (\d+)/", r.stderr).group(1))
        self.assertLessEqual(sqlite_rows(s.sqlite_path(), BIG), stopped_at)
        note("SIGINT mid-copy toward SQLite", r.returncode, r.stderr)

    def test_postgres_stopped_mid_copy_then_started(self):
        # A cluster of this test's own, since it is stopped under the program.
        pg_dir = tempfile.mkdtemp(prefix="qv-fault-pg-", dir="/var/tmp")
        os.rmdir(pg_dir)
        fixture = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "pg-fixture")
        conninfo = subprocess.run([fixture, "start", pg_dir], capture_output=True, text=True, check=True).stdout
        self.addCleanup(subprocess.run, [fixture, "stop", pg_dir], capture_output=True)
        pg = migrate_site.parse_conninfo(conninfo)
        s = self.site(pg=pg)
        poll = PgPoller(s, s.main_db)
        run = Background(s)
        wait_mid_copy(s, run, lambda: poll.rows(BIG))
        poll.close()
        data = os.path.join(pg_dir, "data")
        subprocess.run(as_postgres([pg_bin("pg_ctl"), "-D", data, "-m", "fast", "-w", "stop"]), check=True,
                       capture_output=True, cwd="/")
        r = run.finish()
        self.assert_failed(r, r"(terminating connection due to administrator command|server closed the connection "
                              r"unexpectedly|no connection to the server|connection to server .* failed)")
        # The server comes back with the options it was started with.
        subprocess.run(as_postgres([pg_bin("pg_ctl"), "-D", data, "-l", os.path.join(pg_dir, "server.log"), "-w",
                                    "restart"]), check=True, capture_output=True, cwd="/")
        self.assert_clean(s.migrate("--drop-all"))
        lost = rows_lost(s, s.sqlite_path(), s.main_db)
        self.assertEqual(lost, 0)
        note("PostgreSQL fast shutdown mid-copy, restart, rerun", f"{r.returncode}; rerun 0 with --drop-all",
             r.stderr, lost)

    def test_sqlite_target_on_full_file_system(self):
        s = self.site(source=False)
        s.make_schema()
        # Rows wide enough to fill the small file system long before the last one.
        s.fill_source("INSERT INTO sources (id,name,created,type) VALUES (1,'cran','2024-01-02 03:04:05+00:00',1);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                      "INSERT INTO packages (id,source_id,name,version,tran_create,description) "
                      "SELECT i, 1, 'pkg-' || i, '1.0', 1, hex(randomblob(2000)) FROM n;")
        self.assert_clean(s.migrate())
        with mounted_tmpfs(self, "size=3m") as small:
            s.sqlite_dir = small
            s.write_config()
            r = s.migrate("--from", "postgres", "--to", "sqlite")
            self.assert_failed(r, r"database or disk is full")
            self.assertIn("Migrating postgresql data to sqlite. This may take a few minutes...", messages(r.stdout))
            self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
            subprocess.run(["mount", "-o", "remount,size=256m", small], check=True)
            with contextlib.closing(sqlite3.connect(s.sqlite_path())) as c:
                self.assertEqual(c.execute("PRAGMA integrity_check").fetchone(), ("ok",))
                self.assertLess(c.execute("SELECT count(*) FROM packages").fetchone()[0], 1500)
            self.assert_clean(s.migrate("--from", "postgres", "--to", "sqlite", "--drop-all"))
            cols = ["id", "name", "description"]
            lost = abs(int(pg_fingerprint(s, s.main_db, "packages", cols).split()[0]) -
                       int(sqlite_fingerprint(s.sqlite_path(), "packages", cols).split()[0]))
            self.assertEqual(pg_fingerprint(s, s.main_db, "packages", cols),
                             sqlite_fingerprint(s.sqlite_path(), "packages", cols))
            note("SQLite target on a full file system, rerun on space", f"{r.returncode}; rerun 0 with --drop-all",
                 r.stderr, lost)

    def test_corrupted_sqlite_source(self):
        # Bytes overwritten in a leaf page of the large table, a quarter of the way in: its header (found
        # when the rows are counted, before the copy) or its cell pointers (found only when the copy reads
        # that page, with the rows before it already in the target).
        for name, offset, garbage in [("page header", 0, b"\xff" * 8), ("cell pointers", 8, b"\xff\xff" * 4)]:
            with self.subTest(name):
                s = self.site()
                path = s.sqlite_path()
                with contextlib.closing(sqlite3.connect(path)) as c:
                    c.execute("PRAGMA wal_checkpoint(TRUNCATE)")
                    page_size = c.execute("PRAGMA page_size").fetchone()[0]
                    leaves = [p for (p,) in c.execute("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = "
                                                      "'leaf' ORDER BY pageno", (BIG,))]
                with open(path, "r+b") as f:
                    f.seek((leaves[len(leaves) // 4] - 1) * page_size + offset)
                    f.write(garbage)
                r = s.migrate()
                self.assert_failed(r, r"database disk image is malformed\n$")
                self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
                self.assertNotIn("Verifying row counts...", messages(r.stdout))
                note(f"corrupted SQLite source ({name} of a leaf page of the large table)", r.returncode, r.stderr)

    def test_server_listening_is_refused_before_anything_is_opened(self):
        s = self.site(source=False)
        for section in ("HTTP", "HTTPS"):
            with self.subTest(section), socket.socket() as held:
                held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                held.bind(("127.0.0.1", 0))
                held.listen(1)
                address = "127.0.0.1:%d" % held.getsockname()[1]
                if section == "HTTP":
                    s.write_config(listen=address)
                else:
                    s.write_config(extra=f"[HTTPS]\nListen = {address}\n")
                r = s.migrate("--from", "postgres", "--to", "sqlite")
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, f"Error: Error: Could not listen on {address}; please stop Vantor if it is "
                                           f"running: listen tcp {address}: bind: address already in use\n")
                self.assertNotIn("Success. Vantor does not appear to be running.", messages(r.stdout))
                # Neither database was opened: no schema on the PostgreSQL source, no SQLite file, no log.
                self.assertEqual(pg_tables(s, s.main_db), [""])
                self.assertEqual(os.listdir(s.sqlite_dir), [])
                self.assertEqual(s.migration_logs(), [])
                note(f"a server listening on the {section} address", r.returncode, r.stderr)

    def test_target_with_data_is_refused_unchanged(self):
        s = self.site(source=False)
        s.make_schema()
        s.fill_source(SMALL_ROWS)
        self.assert_clean(s.migrate())
        r = self.assert_refused_untouched(s, lambda: pg_dump(s, s.main_db))
        note("PostgreSQL target holding the server's data, no --drop-all", r.returncode, r.stderr, 0)
        s.sqlite_dir = os.path.join(s.dir, "sqlite-back")
        os.mkdir(s.sqlite_dir)
        s.write_config()
        self.assert_clean(s.migrate("--from", "postgres", "--to", "sqlite"))
        r = self.assert_refused_untouched(s, lambda: sqlite_dump(s.sqlite_path()), "--from", "postgres", "--to",
                                          "sqlite")
        note("SQLite target holding the server's data, no --drop-all", r.returncode, r.stderr, 0)

    def small_site(self):
        s = self.site(source=False)
        s.make_schema()
        s.fill_source(SMALL_ROWS)
        return s

    def test_unwritable_working_folder_leaves_the_target_usable(self):
        s = self.small_site()
        for direction in ([], ["--from", "postgres", "--to", "sqlite"]):
            if direction:
                s.sqlite_dir = os.path.join(s.dir, "sqlite-back")
                os.mkdir(s.sqlite_dir)
                s.write_config()
            for extra in ([], ["--drop-all"]):
                # The migration log cannot be made in /proc; the run must fail before the target changes.
                r = subprocess.run([migrate_site.MIGRATE, "database", "-c", s.config, *direction, *extra], cwd="/proc",
                                   env=s.env(), capture_output=True, text=True, timeout=WAIT_SECONDS)
                self.assert_failed(r, r"^open migration\d+: no such file or directory\n$")
            r = s.migrate(*direction)
            self.assert_clean(r)
            note(f"unwritable working folder ({' '.join(direction) or 'toward PostgreSQL'}), rerun", 1, r.stderr or "0")

    def test_killed_or_interrupted_while_emptying_then_rerun(self):
        s = self.small_site()
        self.assert_clean(s.migrate())
        pg_slow = ("CREATE OR REPLACE FUNCTION qv_slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(60); RETURN OLD; "
                   "END $$ LANGUAGE plpgsql; CREATE OR REPLACE TRIGGER qv_slow BEFORE DELETE ON tokens FOR EACH ROW "
                   "EXECUTE FUNCTION qv_slow(); INSERT INTO tokens (guid, subject, created) "
                   "VALUES (gen_random_uuid(), 'x', 0)")
        pg_fast = ("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE 'DELETE FROM%' "
                   "AND pid != pg_backend_pid(); DROP TRIGGER qv_slow ON tokens")
        # SQLite has no sleep: the trigger counts a large cross join of a table the copy never touches.
        lite_slow = ("CREATE TABLE qv_slow_rows (i INTEGER); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                     "FROM c WHERE i < 40000) INSERT INTO qv_slow_rows SELECT i FROM c; CREATE TRIGGER qv_slow BEFORE "
                     "DELETE ON tokens BEGIN SELECT count(*) FROM qv_slow_rows a, qv_slow_rows b, qv_slow_rows c; END; "
                     "INSERT INTO tokens (guid, subject, created) VALUES (X'00112233445566778899aabbccddeeff', 'x', 0)")
        lite_fast = "DROP TRIGGER qv_slow; DROP TABLE qv_slow_rows"
        for direction in ("toward PostgreSQL", "toward SQLite"):
            if direction == "toward SQLite":
                s.sqlite_dir = os.path.join(s.dir, "sqlite-back")
                os.mkdir(s.sqlite_dir)
                s.write_config()
                self.assert_clean(s.migrate("--from", "postgres", "--to", "sqlite"))
                args = ["--from", "postgres", "--to", "sqlite", "--drop-all"]
            else:
                args = ["--drop-all"]
            for sig in (signal.SIGKILL, signal.SIGINT):
                with self.subTest(direction=direction, signal=sig.name):
                    if direction == "toward SQLite":
                        with contextlib.closing(sqlite3.connect(s.sqlite_path())) as c:
                            c.executescript(lite_slow)
                    else:
                        s.psql(s.main_db, pg_slow)
                    run = Background(s, *args)
                    emptying = lambda: "Dropping all data..." in read(run.out_path + ".stdout")
                    wait_until("the emptying to start", emptying, run)
                    time.sleep(1.0)  # the other tables are emptied; the slow one holds the run
                    run.proc.send_signal(sig)
                    r = run.finish()
                    if sig == signal.SIGKILL:
                        self.assertEqual(r.returncode, -signal.SIGKILL)
                    else:
                        self.assert_failed(r, r"context canceled\n$")
                    if direction == "toward SQLite":
                        with contextlib.closing(sqlite3.connect(s.sqlite_path())) as c:
                            c.executescript(lite_fast)
                    else:
                        s.psql(s.main_db, pg_fast)
                    rerun = s.migrate(*args)
                    self.assert_clean(rerun)
                    note(f"{sig.name} while emptying {direction}, rerun with --drop-all", r.returncode, r.stderr, 0)

    def test_unusable_targets(self):
        s = self.site(source=False)
        s.make_schema()
        s.fill_source(SMALL_ROWS)
        tag = uuid.uuid4().hex[:8]
        owner, weak = f"qv_owner_{tag}", f"qv_weak_{tag}"
        for role in (owner, weak):
            s.psql("postgres", f"CREATE ROLE {role} LOGIN")
            self.addCleanup(s.psql, "postgres", f"DROP ROLE IF EXISTS {role}")
        empty, made = f"o_{tag}", f"p_{tag}"
        for db in (empty, made):
            s.psql("postgres", f"CREATE DATABASE {db} OWNER {owner}")
            self.addCleanup(s.psql, "postgres", f"DROP DATABASE IF EXISTS {db} WITH (FORCE)")
        # The schema of one of them made by its owner, as a server running as that role would; the other
        # role may create in its schema but holds no right on the tables.
        s.write_config(main_url=s.url(made, owner), usage=False)
        self.assert_clean(s.migrate())
        s.psql(made, f"GRANT CREATE ON SCHEMA public TO {weak}")
        a_file = os.path.join(s.dir, "a-file")
        open(a_file, "w").close()

        cases = [
            ("PostgreSQL target database of another role, empty", dict(main_url=s.url(empty, weak)),
             r"^load schema error: ERROR: permission denied for schema public \(SQLSTATE 42501\): migration error\n$"),
            # The tables it may not read look absent to it, so it takes the database for a new one.
            ("PostgreSQL target database of another role, with its schema", dict(main_url=s.url(made, weak)),
             r"^load schema error: ERROR: (must be owner of|permission denied for) .* \(SQLSTATE 42501\): "
             r"migration error\n$"),
        ]
        for name, config, cause in cases:
            with self.subTest(name):
                s.write_config(usage=False, **config)
                to_sqlite = "sqlite_dir" in config
                r = s.migrate(*(["--from", "postgres", "--to", "sqlite"] if to_sqlite else []))
                self.assert_failed(r, cause)
                note(name, r.returncode, r.stderr)
        # The folders are made (or found unusable) by the configuration's start-up, before any database.
        below_file = os.path.join(a_file, "sqlite")
        s.write_config(usage=False, sqlite_dir=below_file)
        r = s.migrate("--from", "postgres", "--to", "sqlite")
        self.assertEqual((r.returncode, r.stderr), (1, ""))
        self.assertEqual(messages(r.stdout)[-1], f"Error initializing the configuration: stat {below_file}: "
                                                 f"not a directory")
        note("SQLite target folder below a file", r.returncode, messages(r.stdout)[-1])
        # A missing folder is made, as the server itself would make it.
        missing = os.path.join(s.dir, "missing", "folder")
        s.write_config(usage=False, sqlite_dir=missing)
        self.assert_clean(s.migrate("--from", "postgres", "--to", "sqlite"))
        note("missing SQLite target folder (made, then copied)", 0, "")
        with mounted_tmpfs(self, "ro,size=1m") as readonly:
            s.write_config(usage=False, sqlite_dir=readonly)
            r = s.migrate("--from", "postgres", "--to", "sqlite")
            self.assert_failed(r, r"unable to open database file")
            note("read-only SQLite target folder", r.returncode, r.stderr)


# ---------------------------------------------------------------------------------------------------------
# The verification's power: single-cell changes of a correct target, each of a kind the equality rules count
# as different, must each come back as one warning; deleted and duplicated rows through the row counts.

MUTATIONS = 1000
ROW_MUTATIONS = 40


def guid_bytes(rng):
    b = bytearray(rng.randbytes(16))
    b[0] |= 0x80  # never reads as a number
    return bytes(b)


def uuid_text(b):
    return str(uuid.UUID(bytes=b))


def go_bytes(b):
    return "[" + " ".join(str(x) for x in b) + "]"


def go_float(v):
    return str(int(v)) if v == int(v) else repr(v)


def rich_source(rng):
    """Rows of several tables and every kind of value, each cell distinct within its column."""
    base = 1704164645  # 2024-01-02 03:04:05 UTC
    rows = collections.OrderedDict()
    sources = []
    for i in range(1, 121):
        sources.append(dict(id=i, name=f"src-{i}", created=base + 60 * i, type=i % 5, guid=guid_bytes(rng),
                            version=f"v-{i}", tran_create=i, strict=i % 2, no_archived=(i + 1) % 2,
                            include=f"inc-{i}", last_sync=base + 3600 + i))
    rows["sources"] = sources
    rows["packages"] = [dict(id=i, source_id=1 + i % 120, name=f"pkg-{i}", version=f"ver-{i}", tran_create=i,
                             repository=f"repo-{i}", checksum=f"sum-{i}", installed=i % 2, package_size=1000 + i,
                             title=f"title-{i}", package_date=base + 86400 + i) for i in range(1, 301)]
    rows["repos"] = [dict(id=i, name=f"repo-{i}", created=base + i, type="R", description=f"desc-{i}",
                          hidden=i % 2, auth=(i // 2) % 2) for i in range(1, 61)]
    rows["vsx_extensions"] = [dict(id=i, namespace=f"ns-{i}", name=f"ext-{i}", source_id=1 + i % 120,
                                   average_rating=0.5 + i * 0.25, download_count=10 * i, verified=i % 2,
                                   description=f"about-{i}") for i in range(1, 61)]
    rows["git_credentials"] = [dict(id=i, name=f"cred-{i}", key=f"key-material-{i}", passphrase=f"phrase-{i}",
                                    subject=f"subject-{i}") for i in range(1, 41)]
    rows["tokens"] = [dict(guid=guid_bytes(rng), subject=f"user-{i}", created=1700000000 + 10 * i,
                           description=f"token-{i}", revoked=i % 2) for i in range(1, 31)]
    return rows


# Columns open to mutation: kind, nullable. Keys and columns that decide the order of rows without an id
# are left alone, so that a change moves no row.
MUTABLE = {
    "sources": dict(name="text", created="time", last_sync="time?", type="int", guid="guid?", version="text",
                    tran_create="int?", strict="bool", no_archived="bool", include="text?"),
    "packages": dict(name="text", version="text", repository="text?", checksum="text", installed="bool",
                     package_size="int?", title="text?", package_date="time?"),
    "repos": dict(name="text", created="time", description="text?", hidden="bool", auth="bool"),
    "vsx_extensions": dict(namespace="text", name="text", average_rating="real", download_count="int",
                           verified="bool", description="text?"),
    "git_credentials": dict(name="text", key="text", passphrase="text", subject="text?"),
    "tokens": dict(guid="guid", subject="text", description="text", revoked="bool"),
}
SECRET = {("git_credentials", "key"), ("git_credentials", "passphrase"), ("tokens", "guid")}
KEY = {"tokens": "created"}  # how a row without an id is found


def sqlite_literal(kind, v):
    if v is None:
        return "NULL"
    if kind.startswith("time"):
        return "'" + time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(v)) + ".25+00:00'"
    if kind.startswith("guid"):
        return "X'" + v.hex() + "'"
    if isinstance(v, str):
        return "'" + v.replace("'", "''") + "'"
    return repr(v)


def pg_literal(kind, v):
    if v is None:
        return "NULL"
    if kind.startswith("time"):
        return "'" + time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(v)) + ".25+00'"
    if kind.startswith("guid"):
        return "'" + uuid_text(v) + "'"
    if kind.startswith("bool"):
        return "true" if v else "false"
    if isinstance(v, str):
        return "'" + v.replace("'", "''") + "'"
    return repr(v)


def shown(table, column, kind, v):
    """The text of a value in a warning, the way the program prints each kind it reads."""
    if v is None:
        return "<nil>"
    if (table, column) in SECRET:
        return "<masked>"
    if kind.startswith("time"):
        return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(v)) + ".25 +0000 UTC"
    if kind.startswith("guid"):
        return go_bytes(v)
    if kind.startswith("bool"):
        return "true" if v else "false"
    if kind == "real":
        return go_float(v)
    return str(v)


KIND_NAMES = {"text": "changed text", "int": "changed integer", "real": "changed real", "bool": "flipped boolean",
              "time": "shifted time", "guid": "altered GUID byte"}


def mutated(kind, v, rng, serial):
    """A new value of the column's kind that the equality rules count as different; None NULL-ifies."""
    nullable = kind.endswith("?")
    if v is not None and nullable and rng.random() < 0.2:
        return None
    base = kind.rstrip("?")
    if base == "text":
        return f"changed-{serial}"
    if base == "int":
        return (v or 0) + 1 + serial
    if base == "bool":
        return 1 - v
    if base == "real":
        return v + 0.125
    if base == "time":
        return v + rng.choice([1, -1, 2, 59, 3600, 86400])  # whole seconds: never within the same second
    if base == "guid":
        b = bytearray(v)
        b[rng.randrange(1, 16)] ^= 1 << rng.randrange(8)
        return bytes(b)
    raise AssertionError(kind)


class SplitTableFaultTest(unittest.TestCase):
    """The large table past the split threshold: a fault lands while several of its ranges are being written."""

    @classmethod
    def setUpClass(cls):
        cls.template = migrate_site.Site()
        cls.template.make_schema()
        cls.template.fill_source(SMALL_ROWS + big_sql(SPLIT_ROWS))

    @classmethod
    def tearDownClass(cls):
        cls.template.close()

    site = FaultTest.site
    assert_failed = FaultTest.assert_failed
    assert_clean = FaultTest.assert_clean
    assert_refused_untouched = FaultTest.assert_refused_untouched

    def fault_then_rerun(self, sig):
        s = self.site()
        poll = PgPoller(s, s.main_db)
        self.addCleanup(poll.close)
        run = Background(s)
        started = lambda: any(f"Starting migration for table {BIG}\n" in read(p) for p in s.migration_logs())
        wait_until(f"the copy of {BIG} to start", started, run)
        wait_until(f"two ranges of {BIG} copying at once", lambda: poll.copies(BIG) >= 2, run)
        wait_until(f"{THRESHOLD} rows of {BIG} in the target", lambda: poll.rows(BIG) >= THRESHOLD, run)
        run.proc.send_signal(sig)
        r = run.finish()
        self.assertNotIn(SUCCESS, r.stdout)
        text = r.stderr
        if sig == signal.SIGKILL:
            self.assertEqual(r.returncode, -signal.SIGKILL)
        else:
            self.assert_failed(r, rf"^while attempting to (save|scan) record \d+/{SPLIT_ROWS} in table {BIG}: "
                                  r"context canceled\n$")
            self.assertEqual(r.stderr.count("\n"), 1, r.stderr)
            self.assertNotIn("Resetting primary key sequences...", messages(r.stdout))
        (log,) = s.migration_logs()
        self.assertNotIn(f"Finished migration for table {BIG}", read(log).splitlines())
        self.assertLess(int(s.psql(s.main_db, f"SELECT count(*) FROM {BIG}")), SPLIT_ROWS)
        if sig == signal.SIGKILL:
            text = self.assert_refused_untouched(s, lambda: pg_dump(s, s.main_db)).stderr

        # The rerun's verification compares every value; the sample here checks it from outside.
        self.assert_clean(s.migrate("--drop-all"))
        lost = rows_lost(s, s.sqlite_path(), s.main_db, sample="id % 1000 = 7")
        self.assertEqual(lost, 0)
        note(f"{sig.name} mid-copy of a split table toward PostgreSQL, rerun with --drop-all", r.returncode, text, lost)

    def test_killed_or_interrupted_mid_copy_then_rerun(self):
        # Side by side: the rerun's verification of the large table is most of each case's time.
        with ThreadPoolExecutor(2) as pool:
            runs = {sig: pool.submit(self.fault_then_rerun, sig) for sig in (signal.SIGKILL, signal.SIGINT)}
        for sig, done in runs.items():
            with self.subTest(signal=sig.name):
                done.result()


class VerificationPowerTest(unittest.TestCase):
    """A correct copy each way of one source; each test changes copies of one of them."""

    @classmethod
    def setUpClass(cls):
        cls.data = rich_source(random.Random(19))
        s = cls.s = FaultSite()
        s.write_config(usage=False)
        s.make_schema()
        sql = []
        for table, rows in cls.data.items():
            for row in rows:
                cols = list(row)
                vals = [sqlite_literal(MUTABLE[table].get(c, "int"), row[c]) for c in cols]
                sql.append(f"INSERT INTO {table} ({','.join(cols)}) VALUES ({','.join(vals)});")
        s.fill_source("\n".join(sql))
        # SQLite to PostgreSQL, then back into a second SQLite folder.
        for args in ([], ["--verify"]):
            r = s.migrate(*args)
            assert (r.returncode, r.stderr) == (0, ""), r.stdout[-3000:]
        cls.source_dir, cls.copy_dir = s.sqlite_dir, os.path.join(s.dir, "sqlite-copy")
        os.mkdir(cls.copy_dir)
        s.write_config(usage=False, sqlite_dir=cls.copy_dir)
        r = s.migrate("--from", "postgres", "--to", "sqlite")
        assert (r.returncode, r.stderr) == (0, ""), r.stdout[-3000:]

    @classmethod
    def tearDownClass(cls):
        cls.s.close()

    def plan(self, rng, literal):
        """Single-cell changes (by table) and row cases; each with the warnings or the error it must give."""
        data = self.data
        cells = [(t, c, i) for t, rows in data.items() for i in range(len(rows)) for c in MUTABLE[t]]
        rng.shuffle(cells)
        self.assertGreaterEqual(len(cells), MUTATIONS - ROW_MUTATIONS)
        cells = cells[:MUTATIONS - ROW_MUTATIONS]
        by_table = collections.defaultdict(list)
        kinds = collections.Counter()
        for serial, (t, c, i) in enumerate(cells):
            row = data[t][i]
            kind = MUTABLE[t][c]
            new = mutated(kind, row[c], rng, serial)
            kinds["NULL-ified" if new is None else KIND_NAMES[kind.rstrip("?")]] += 1
            kinds["masked"] += (t, c) in SECRET
            where = f"{KEY[t]} = {row[KEY[t]]}" if t in KEY else f"id = {row['id']}"
            by_table[t].append((f"UPDATE {t} SET {c} = {literal(kind, new)} WHERE {where}",
                                f"Warning: possible data mismatch in table {t}, column {c}: "
                                f"{shown(t, c, kind, row[c])} does not match {shown(t, c, kind, new)}"))

        # Half the row cases delete a row (of tables nothing else points to, so no cascade reaches another
        # table), half duplicate one under a new id.
        row_cases = []
        for n in range(ROW_MUTATIONS):
            deleting = n % 2 == 1
            tables = ["packages", "repos", "vsx_extensions", "git_credentials"] if deleting else \
                [t for t in data if t not in KEY]
            t = tables[(n // 2) % len(tables)]
            count = len(data[t])
            victim = data[t][rng.randrange(count)]["id"]
            if deleting:
                stmt, seen = f"DELETE FROM {t} WHERE id = {victim}", count - 1
            else:
                cols = [c for c in data[t][0] if c != "id"]
                values = [f"{c} || '-again'" if c == "name" else c for c in cols]
                stmt = (f"INSERT INTO {t} (id, {', '.join(cols)}) SELECT 100000 + id, {', '.join(values)} "
                        f"FROM {t} WHERE id = {victim}")
                seen = count + 1
            row_cases.append((stmt, f"Incomplete data migration for table: {t} ({seen}/{count})"))
            kinds["deleted row" if deleting else "duplicated row"] += 1
        for k in list(KIND_NAMES.values()) + ["NULL-ified", "masked", "deleted row", "duplicated row"]:
            self.assertGreater(kinds[k], 0, f"no mutation of the kind {k}")

        jobs = [([u for u, _ in changes], [w for _, w in changes], None) for changes in by_table.values()]
        jobs += [([stmt], [], err) for stmt, err in row_cases]
        return jobs, kinds

    def check_all(self, jobs, kinds, verify, direction):
        """verify(statements) changes a copy of the correct target and runs --verify on it."""
        caught = collections.Counter()
        lock = threading.Lock()

        def check(job):
            stmts, warnings, error = job
            r = verify(stmts)
            got = [l for l in messages(r.stdout) if l.startswith("Warning: possible data mismatch")]
            final = error or "data mismatch between old and new database"
            with lock:
                self.assertEqual(r.returncode, 1, r.stdout[-2000:])
                self.assertEqual(r.stderr, WRAPPER + final + "\n")
                self.assertNotIn(SUCCESS, r.stdout)
                self.assertEqual(collections.Counter(got), collections.Counter(warnings))
                caught["cells" if warnings else "rows"] += len(warnings) or 1
                for secret in ("key-material-", "phrase-"):
                    self.assertNotIn(secret, r.stdout + r.stderr)

        with ThreadPoolExecutor(max_workers=4) as pool:
            for f in [pool.submit(check, j) for j in jobs]:
                f.result()
        total = caught["cells"] + caught["rows"]
        self.assertEqual(total, MUTATIONS)
        note(f"verification toward {direction}: {MUTATIONS} seeded mutations", 1,
             f"caught {total} of {MUTATIONS} ({caught['cells']} cells as warnings, {caught['rows']} rows by count; "
             + ", ".join(f"{k} {n}" for k, n in sorted(kinds.items())) + ")")

    def verify_run(self, config_args, *args):
        s = self.s
        config = os.path.join(s.dir, uuid.uuid4().hex[:12] + ".conf")
        s.write_config(usage=False, listen=f"127.0.0.1:{migrate_site.free_port()}", path=config, **config_args)
        return s.run("database", "-c", config, "--verify", *args, env={"TZ": "UTC"})

    def test_verify_toward_postgresql_reports_every_seeded_mutation(self):
        s = self.s

        def verify(stmts):
            clone = "c_" + uuid.uuid4().hex[:12]
            s.psql("postgres", f"CREATE DATABASE {clone} TEMPLATE {s.main_db}")
            try:
                s.psql(clone, "; ".join(stmts))
                return self.verify_run(dict(main_url=s.url(clone), sqlite_dir=self.source_dir))
            finally:
                s.psql("postgres", f"DROP DATABASE {clone} WITH (FORCE)")

        jobs, kinds = self.plan(random.Random(1901), pg_literal)
        self.check_all(jobs, kinds, verify, "PostgreSQL")

    def test_verify_toward_sqlite_reports_every_seeded_mutation(self):
        s = self.s

        def verify(stmts):
            folder = tempfile.mkdtemp(dir=s.dir)
            copy_sqlite(self.copy_dir, folder)
            with contextlib.closing(sqlite3.connect(os.path.join(folder, "dravik.db"))) as c, c:
                for stmt in stmts:
                    c.execute(stmt)
            r = self.verify_run(dict(sqlite_dir=folder), "--from", "postgres", "--to", "sqlite")
            shutil.rmtree(folder)
            return r

        jobs, kinds = self.plan(random.Random(1902), sqlite_literal)
        self.check_all(jobs, kinds, verify, "SQLite")


def tearDownModule():
    if MATRIX:
        width = max(len(f) for f, *_ in MATRIX)
        print("\nfault matrix:", file=sys.stderr)
        for fault, status, text, lost in MATRIX:
            print(f"  {fault:<{width}}  exit {status}  lost {lost}  {text}", file=sys.stderr)


def main():
    if not migrate_site.start():
        sys.exit(0)
    unittest.main(verbosity=2)


if __name__ == "__main__":
    main()
