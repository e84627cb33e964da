"""End-to-end tests of the built migrate program against SQLite files and the throw-away PostgreSQL
cluster named in QV_TEST_PG. Run: migrate_test.py PATH_TO_MIGRATE."""
import os
import pty
import re
import socket
import sqlite3
import stat
import subprocess
import sys
import time
import unittest

import migrate_site
import terminal_output
from migrate_site import PG, messages, psql, read

SOURCE_ROWS = """
INSERT INTO sources (id,name,created,last_sync,type,guid,version,strict,no_archived) VALUES
  (1,'cran','2024-01-02 03:04:05.123456789+00:00',NULL,1,X'0123456789abcdef0123456789abcdef','',{strict},1),
  (2,'pypi','2024-02-03 04:05:06+00:00','2024-02-03 05:00:00.5+00:00',2,NULL,'v1',0,0),
  (7,'bioc','2024-02-03 04:05:06+00:00',NULL,3,NULL,'',1,0);
INSERT INTO packages (id,source_id,repository,checksum,name,version,tran_create) VALUES
  (1,1,NULL,'abc','ggplot2','3.4.0',1),(2,2,'r','','numpy','1.0',1);
INSERT INTO repos (id,name,created,type,hidden,auth) VALUES (1,'prod','2024-01-01 00:00:00+00:00','R',1,0);
INSERT INTO tokens (guid,subject,created,revoked) VALUES (X'fedcba9876543210fedcba9876543210','admin',1700000000,1);
INSERT INTO git_credentials (id,name,key,passphrase) VALUES (1,'gh','secret-key-material','pw');
INSERT INTO vsx_extensions (id,namespace,name,source_id,average_rating) VALUES (1,'ms','python',1,4.5);
INSERT INTO vsx_extension_versions (id,extension_id,version,tran_create)
  SELECT 1, 1, '2024.1', id FROM macro_transactions WHERE tag='Migration0';
INSERT INTO taskmere_jobs (guid,kind,state,created) VALUES ('g','k','s','2024-01-01 00:00:00+00:00');
"""
METRICS_ROWS = """
INSERT INTO daily_downloads (day,src,name,version,downloads) VALUES ('2024-03-01 00:00:00+00:00',1,'ggplot2','3.4.0',12);
"""


class SampleSite(migrate_site.Site):
    def make_source(self, strict=1, metrics=METRICS_ROWS):
        """An SQLite source of the server's schema holding the sample rows."""
        self.make_schema()
        self.fill_source(SOURCE_ROWS.format(strict=strict), metrics)


class MigrateTest(unittest.TestCase):
    def setUp(self):
        self.site = SampleSite()
        self.addCleanup(self.site.close)

    def test_round_trip_sqlite_postgres_sqlite(self):
        s = self.site
        s.make_source()
        r = s.migrate("--from", "SQLite3", "--to", " Postgres ")
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        lines = messages(r.stdout)
        for want in ["Checking to make sure Vantor isn't running...", "Success. Vantor does not appear to be running.",
                     "Migrating sqlite data to postgresql. This may take a few minutes...",
                     "Resetting primary key sequences...", "Done resetting sequences.", "Verifying row counts...",
                     "Verified Table Count: sources (3/3)", "Verified Table Count: taskmere_jobs (0/0)",
                     "Verifying data integrity...", "Data migration successful."]:
            if want == "Verified Table Count: taskmere_jobs (0/0)":
                self.assertNotIn(want, lines)
            else:
                self.assertIn(want, lines)
        self.assertFalse(any("\x1b[" in l for l in lines), "no terminal drawing into a pipe")

        # Two logs: main and metrics; owner-only; per-table notes.
        logs = s.migration_logs()
        self.assertEqual(len(logs), 2)
        notes = ""
        for p in logs:
            self.assertEqual(stat.S_IMODE(os.stat(p).st_mode), 0o600)
            with open(p) as f:
                notes += f.read()
        # Notes of tables copied side by side interleave; each table's own notes keep their order, and a
        # table starts only after the tables its keys point to have finished.
        note_lines = notes.splitlines()
        order = [note_lines.index(l) for l in [
            "Table packages is waiting for 1 dependencies:", "Table packages is waiting for sources to complete.",
            "Dependency sources for table packages is complete.", "Table packages dependencies are complete.",
            "Starting migration for table packages", "Finished migration for table packages"]]
        self.assertEqual(order, sorted(order))
        self.assertLess(note_lines.index("Finished migration for table sources"),
                        note_lines.index("Starting migration for table packages"))
        self.assertIn("Table vsx_extension_versions is waiting for 2 dependencies:", note_lines)
        self.assertIn("Some migration logs will be written to ./" + os.path.basename(logs[0]), r.stdout + "")
        self.assertNotIn("taskmere_jobs", notes)

        db = s.main_db
        self.assertEqual(psql(db, "SELECT id, strict, no_archived, guid, created, last_sync IS NULL FROM sources ORDER BY id"),
                         "1|t|t|01234567-89ab-cdef-0123-456789abcdef|2024-01-02 03:04:05.123456+00|t\n"
                         "2|f|f||2024-02-03 04:05:06+00|f\n7|t|f||2024-02-03 04:05:06+00|t")
        self.assertEqual(psql(db, "SELECT guid, revoked FROM tokens"), "fedcba98-7654-3210-fedc-ba9876543210|t")
        self.assertEqual(psql(db, "SELECT count(*) FROM taskmere_jobs"), "0")
        self.assertEqual(psql(db, "SELECT nextval('sources_id_seq')"), "8")
        self.assertEqual(psql(db, "SELECT nextval('packages_id_seq')"), "3")
        self.assertEqual(psql(s.metrics_db, "SELECT name, downloads FROM daily_downloads"), "ggplot2|12")
        dump = subprocess.run(["pg_dump", "--data-only", "-h", PG["host"], "-p", PG["port"], "-U", PG["user"],
                               "-t", "packages", db], capture_output=True, text=True).stdout
        self.assertIn("1\t1\t\\N\tabc\tggplot2\t3.4.0\t1\t\\N", dump)

        # Back into a fresh SQLite folder; then the two SQLite files differ only where the copy must change them.
        first = s.sqlite_dir
        s.sqlite_dir = os.path.join(s.dir, "sqlite2")
        os.mkdir(s.sqlite_dir)
        s.write_config(sqlite_dir=s.sqlite_dir)
        r = s.migrate("--from", "postgresql", "--to", "sqlite3")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("Table sources is waiting for 0 dependencies:", "".join(read(p) for p in s.migration_logs()))
        with s.sqlite() as c:
            self.assertEqual(c.execute("SELECT typeof(guid), length(guid) FROM sources WHERE id=1").fetchone(), ("blob", 16))
            self.assertEqual(c.execute("SELECT typeof(guid) FROM tokens").fetchone(), ("blob",))
            self.assertEqual(c.execute("SELECT typeof(guid) FROM macro_transactions LIMIT 1").fetchone(), ("text",))
        # The copy may write in a journal of its own; the files end in the mode their address asks for.
        for name in ("dravik.db", "dravik-metrics.db"):
            path = os.path.join(s.sqlite_dir, name)
            c = sqlite3.connect(path)
            self.assertEqual(c.execute("PRAGMA journal_mode").fetchone(), ("wal",), name)
            c.close()
            self.assertFalse(os.path.exists(path + "-journal"), name)
        diff = subprocess.run(["sqldiff", os.path.join(first, "dravik.db"), os.path.join(s.sqlite_dir, "dravik.db")],
                              capture_output=True, text=True)
        self.assertEqual(diff.returncode, 0, diff.stderr)
        # sqlite_sequence (SQLite's own key counters) lists tables in the order of their first insert; its
        # contents are compared apart below.
        self.assertEqual([l for l in diff.stdout.splitlines()
                          if l and not re.match(r"(DELETE FROM taskmere_jobs|(UPDATE|DELETE FROM|INSERT INTO) sqlite_sequence)", l)],
                         ["UPDATE sources SET created='2024-01-02 03:04:05.123456+00:00' WHERE id=1;"])
        counters = []
        for d in (first, s.sqlite_dir):
            c = sqlite3.connect(os.path.join(d, "dravik.db"))
            counters.append(sorted(c.execute("SELECT name, seq FROM sqlite_sequence WHERE name != 'taskmere_jobs'")))
            c.close()
        self.assertEqual(counters[0], counters[1])
        diff = subprocess.run(["sqldiff", os.path.join(first, "dravik-metrics.db"),
                               os.path.join(s.sqlite_dir, "dravik-metrics.db")], capture_output=True, text=True)
        self.assertEqual(diff.stdout, "")

    def test_times_of_the_whole_range_in_both_directions(self):
        s = self.site
        s.make_source()
        # The zero time of unset fields, the far-future limit, and times on either side of 64-bit nanoseconds.
        times = {1: "0001-01-01 00:00:00+00:00", 2: "9999-12-31 23:59:59+00:00", 7: "1600-02-29 12:30:00.25+00:00"}
        with s.sqlite() as c:
            for i, t in times.items():
                c.execute("UPDATE sources SET created=?, last_sync=? WHERE id=?", (t, "2262-04-12 00:00:00+00:00", i))
        r = s.migrate()
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        self.assertEqual(psql(s.main_db, "SELECT id, created AT TIME ZONE 'UTC', last_sync AT TIME ZONE 'UTC' "
                                         "FROM sources ORDER BY id"),
                         "1|0001-01-01 00:00:00|2262-04-12 00:00:00\n2|9999-12-31 23:59:59|2262-04-12 00:00:00\n"
                         "7|1600-02-29 12:30:00.25|2262-04-12 00:00:00")

        # Back into SQLite: the texts are those the first file held.
        first = s.sqlite_dir
        for name in ("sqlite2", "sqlite3"):
            os.mkdir(os.path.join(s.dir, name))
        s.write_config(sqlite_dir=os.path.join(s.dir, "sqlite2"))
        r = s.migrate("--from", "postgres", "--to", "sqlite")
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        query = "SELECT id, created, last_sync FROM sources ORDER BY id"
        rows = []
        for d in (first, os.path.join(s.dir, "sqlite2")):
            c = sqlite3.connect(os.path.join(d, "dravik.db"))
            rows.append(c.execute(query).fetchall())
            c.close()
        self.assertEqual(rows[0], rows[1])

        # PostgreSQL times SQLite's layout cannot write fail the copy at their record, naming column and value.
        s.write_config(sqlite_dir=os.path.join(s.dir, "sqlite3"))
        for pg_text, shown in [("10000-01-01 00:00:00+00", "10000-01-01 00:00:00 +0000 UTC"),
                               ("0044-03-15 00:00:00+00 BC", "-0043-03-15 00:00:00 +0000 UTC")]:
            psql(s.main_db, f"UPDATE sources SET created='{pg_text}' WHERE id=2")
            r = s.migrate("--from", "postgres", "--to", "sqlite", "--drop-all")
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertRegex(r.stderr, r"^Error: The database migration has failed; do not use the target database: "
                                       r"while attempting to save record [0-2]/3 in table sources: column created "
                                       r"holds the time " + re.escape(shown) + r", outside the years 1 to 9999 that "
                                       r"SQLite's time layout can hold\n$")

    def test_integer_times_are_unix_seconds_or_milliseconds(self):
        s = self.site
        s.make_source()
        with s.sqlite() as c:
            c.execute("UPDATE repos SET created=1507600409 WHERE id=1")  # ten digits: seconds
            c.execute("UPDATE sources SET created=1412156424000, last_sync=-1000 WHERE id=2")  # thirteen: milliseconds
        r = s.migrate()
        self.assertEqual((r.returncode, r.stderr), (0, ""), r.stdout)
        self.assertEqual(psql(s.main_db, "SELECT created AT TIME ZONE 'UTC' FROM repos"), "2017-10-10 01:53:29")
        self.assertEqual(psql(s.main_db, "SELECT created AT TIME ZONE 'UTC', last_sync AT TIME ZONE 'UTC' "
                                         "FROM sources WHERE id=2"), "2014-10-01 09:40:24|1969-12-31 23:43:20")

    def test_text_booleans_are_copied_and_verified_as_postgresql_reads_them(self):
        s = self.site
        s.make_source()
        stored = [1, 0, 2, "true", "TRUE", "t", "yes", "false", "f", " On "]
        arrived = ["t", "f", "f", "t", "t", "t", "t", "f", "f", "t"]
        with s.sqlite() as c:
            for i, v in enumerate(stored):
                c.execute("INSERT INTO repos (id,name,created,type,hidden) VALUES (?,?,?,?,?)",
                          (10 + i, f"r{i}", "2024-01-01 00:00:00+00:00", "R", v))
        r = s.migrate()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        # Only the integer 2 is not what its copy says: the copy turns every integer but 1 into false (the
        # SQLite side reads it as true).
        self.assertEqual([l for l in messages(r.stdout) if l.startswith("Warning")],
                         ["Warning: possible data mismatch in table repos, column hidden: true does not match false"],
                         r.stdout + r.stderr)
        self.assertEqual(psql(s.main_db, "SELECT hidden FROM repos WHERE id >= 10 ORDER BY id").split("\n"), arrived)

        # A flipped value is found whichever text the SQLite side holds.
        psql(s.main_db, "UPDATE repos SET hidden = NOT hidden WHERE id IN (15, 18)")
        r = s.migrate("--verify")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(sorted(l for l in messages(r.stdout) if l.startswith("Warning")),
                         ["Warning: possible data mismatch in table repos, column hidden: f does not match true",
                          "Warning: possible data mismatch in table repos, column hidden: t does not match false",
                          "Warning: possible data mismatch in table repos, column hidden: true does not match false"])

    def test_names_read_from_the_source_are_quoted(self):
        s = self.site
        s.make_source()
        self.assertEqual(s.migrate().returncode, 0)
        # Unquoted, the INSERT would read: INSERT INTO blocklist_version (version) VALUES (7); DELETE FROM ...
        psql(s.main_db, 'INSERT INTO blocklist_version VALUES (7); ALTER TABLE blocklist_version RENAME COLUMN version '
                        'TO "version) VALUES (7); DELETE FROM store_metadata; --"')
        s.sqlite_dir = os.path.join(s.dir, "sqlite2")
        os.mkdir(s.sqlite_dir)
        s.write_config(sqlite_dir=s.sqlite_dir)
        r = s.migrate("--from", "postgres", "--to", "sqlite")
        self.assertEqual(r.returncode, 1, r.stdout)
        with s.sqlite() as c:
            self.assertGreater(c.execute("SELECT count(*) FROM store_metadata").fetchone()[0], 0)
        self.assertRegex(r.stderr, r"while attempting to save record 0/1 in table blocklist_version: table "
                                   r"blocklist_version has no column named version\) VALUES \(7\); DELETE")

    def test_text_with_a_zero_byte_is_refused_toward_postgresql(self):
        s = self.site
        s.make_source()
        with s.sqlite() as c:
            c.execute("UPDATE packages SET name = CAST(X'610062' AS TEXT) WHERE id=2")
        r = s.migrate()
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertEqual(r.stderr, "Error: The database migration has failed; do not use the target database: while "
                                   "attempting to save record 1/2 in table packages: text value holds a zero byte, "
                                   "which PostgreSQL cannot store\n")
        self.assertEqual(psql(s.main_db, "SELECT name FROM packages"), "ggplot2")

    def test_boolean_two_becomes_false_and_is_reported(self):
        s = self.site
        s.make_source(strict=2)
        r = s.migrate()
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stderr, "Error: The database migration has failed; do not use the target database: "
                                   "data mismatch between old and new database\n")
        self.assertEqual([l for l in messages(r.stdout) if l.startswith("Warning")],
                         ["Warning: possible data mismatch in table sources, column strict: true does not match false"])
        self.assertEqual(psql(s.main_db, "SELECT strict FROM sources WHERE id=1"), "f")

    def test_non_empty_target_is_refused_untouched_and_drop_all_proceeds(self):
        s = self.site
        s.make_source()
        self.assertEqual(s.migrate().returncode, 0)
        before = psql(s.main_db, "SELECT (SELECT count(*) FROM macro_transactions WHERE tag='Migration0'),"
                                 " (SELECT count(*) FROM scheduler WHERE name='default'), (SELECT count(*) FROM sources),"
                                 " (SELECT count(*) FROM vsx_extension_versions)")
        r = s.migrate()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "Error: Migration cancelled: table git_credentials exists with data in destination "
                                   "database. Use the --drop-all flag to proceed anyway.\n")
        after = psql(s.main_db, "SELECT (SELECT count(*) FROM macro_transactions WHERE tag='Migration0'),"
                                " (SELECT count(*) FROM scheduler WHERE name='default'), (SELECT count(*) FROM sources),"
                                 " (SELECT count(*) FROM vsx_extension_versions)")
        self.assertEqual(before, after)
        # The seeded Migration0 row is referenced (with ON DELETE CASCADE) by a copied row; neither is lost.
        self.assertEqual(before, "1|1|3|1")
        for _ in range(2):
            r = s.migrate("--drop-all")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertIn("Dropping all data...", messages(r.stdout))

        # The same toward SQLite: a second copy is refused with the file unchanged, then --drop-all works.
        with s.sqlite() as c:
            c.execute("DELETE FROM taskmere_jobs")
        path = os.path.join(s.sqlite_dir, "dravik.db")
        snapshot = path + ".before"
        with s.sqlite() as live, sqlite3.connect(snapshot) as copy:
            live.backup(copy)  # the file alone would miss what is still in the write-ahead log
        r = s.migrate("--from", "postgresql", "--to", "sqlite")
        self.assertEqual(r.returncode, 1)
        self.assertIn("Migration cancelled: table git_credentials exists", r.stderr)
        self.assertEqual(subprocess.run(["sqldiff", snapshot, path], capture_output=True, text=True).stdout, "")
        for _ in range(2):
            r = s.migrate("--from", "postgresql", "--to", "sqlite", "--drop-all")
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_verify_reports_tampered_rows_with_secrets_masked(self):
        s = self.site
        s.make_source()
        self.assertEqual(s.migrate().returncode, 0)
        psql(s.main_db, "UPDATE packages SET version='9.9' WHERE id=2; UPDATE git_credentials SET key='other-secret'")
        r = s.migrate("--verify")
        self.assertEqual(r.returncode, 1)
        lines = messages(r.stdout)
        self.assertIn("Warning: possible data mismatch in table packages, column version: 1.0 does not match 9.9", lines)
        self.assertIn("Warning: possible data mismatch in table git_credentials, column key: <masked> does not match "
                      "<masked>", lines)
        self.assertNotIn("secret", r.stdout + r.stderr)
        self.assertEqual(r.stderr, "Error: The database migration has failed; do not use the target database: "
                                   "data mismatch between old and new database\n")
        self.assertNotIn("Migrating", r.stdout)
        self.assertEqual(s.migration_logs().__len__(), 2, "verify copies nothing")

    def test_failed_row_is_reported_by_index(self):
        s = self.site
        s.make_source()
        with s.sqlite() as c:
            c.execute("UPDATE packages SET tran_create='not a number' WHERE id=2")
        r = s.migrate()
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"^Error: The database migration has failed; do not use the target database: "
                                   r"while attempting to save record 1/2 in table packages: ")
        self.assertNotIn("Resetting primary key sequences...", r.stdout)

    def test_usage_data_off_skips_metrics(self):
        s = self.site
        s.make_source()
        s.write_config(usage=False)
        r = s.migrate()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertNotIn("Verified Table Count: daily_downloads (1/1)", messages(r.stdout))
        self.assertEqual(len(s.migration_logs()), 1)

    def test_refusals_before_any_database_work(self):
        s = self.site
        cases = [
            (["database", "-c", s.config, "--from", "sqlite", "--to", "sqlite3"], {},
             "Error: The 'from' and 'to' arguments must not match.\n"),
            (["database", "-c", s.config, "--to", "mysql"], {},
             "Error: The 'to' argument must be one of: sqlite3,sqlite,postgresql.\n"),
            (["database", "-c", s.config, "--unsafe"], {}, "Error: unknown flag: --unsafe\n"),
            (["-c", s.config], {}, "Error: Please choose a command.\n"),
        ]
        for args, env, err in cases:
            r = s.run(*args, env=env)
            self.assertEqual((r.returncode, r.stderr), (1, err), args)

        with socket.socket() as held:
            held.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            host, port = s.listen.split(":")
            held.bind((host, int(port)))
            held.listen(1)
            r = s.migrate()
            self.assertEqual(r.returncode, 1)
            self.assertRegex(r.stderr, rf"^Error: Error: Could not listen on {re.escape(s.listen)}; please stop Vantor "
                                       r"if it is running: listen tcp .*address already in use\n$")
            # --unsafe exists only with its variable, and skips the check.
            r = s.migrate("--unsafe", "--from", "postgres", "--to", "sqlite", env={"DRAVIK_MIGRATE_ENABLE_UNSAFE": "1"})
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
            self.assertNotIn("Checking to make sure Vantor isn't running...", messages(r.stdout))

    def test_key_value_connection_string_is_refused_without_echo(self):
        s = self.site
        s.make_source()
        pg = PG
        s.write_config(main_url=f"host={pg['host']} port={pg['port']} user=mig password=plainsecret dbname=nope")
        for direction in ([], ["--from", "postgres", "--to", "sqlite"]):
            r = s.migrate(*direction)
            self.assertEqual(r.returncode, 1, r.stdout)
            self.assertEqual(r.stderr, "Error: The database migration has failed; do not use the target database: "
                                       "Unable to connect to DB: Postgres.URL must be a postgres:// or postgresql:// "
                                       "address\n")
            self.assertNotIn("plainsecret", r.stdout + r.stderr)

    def test_progress_bars_move_on_a_terminal(self):
        s = self.site
        s.make_source()
        rows = 45000  # more than one batch of the copy
        with s.sqlite() as c:
            c.executescript(f"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {rows}) "
                            "INSERT INTO macro_transaction_aliases (id,source_id,name,macro_transaction_id) "
                            "SELECT i, i % 7, 'alias-' || i, i % 997 FROM n;")
        master, slave = pty.openpty()
        proc = subprocess.Popen([migrate_site.MIGRATE, "database", "-c", s.config], cwd=s.dir, env=s.env(),
                                stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.PIPE)
        os.close(slave)
        out = terminal_output.read_to_end(master)
        self.assertEqual(proc.wait(timeout=300), 0, proc.stderr.read())
        proc.stderr.close()
        text = out.decode(errors="replace")
        copy = text[:text.index("Verifying row counts...")]  # the copy's bars, not the verification's
        counts = {int(n) for n in re.findall(rf"macro_transaction_aliases +(\d+) / {rows}", copy)}
        self.assertTrue({n for n in counts if 0 < n < rows}, counts)

    def test_database_help_says_how_to_run_a_migration(self):
        r = self.site.run("database", "--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(r.stdout.startswith("Migrate Brenn Vantor data from one database to another\n"), r.stdout)
        for told in [
                "--config, else DRAVIK_CONFIG, else /etc/dravik/dravik.conf",
                "[SQLite] Dir", "[Postgres] URL", "UsageDataURL", "UsageDataPassword", "[HTTP] Listen",
                "[HTTPS] Listen", "[Server] DataDir", "UsageDataEnabled",
                "sqlite3 (or sqlite) and postgresql (or postgres)",
                "CREATE DATABASE vantor OWNER vantor",
                "--drop-all", "--verify", "migrationNNNN", "mode 0600",
                "rerun it with --drop-all",
                "  migrate database --from=sqlite3 --to=postgresql --drop-all --config=/tmp/config\n",
        ]:
            self.assertIn(told, r.stdout)

    def test_configuration_hook_exits(self):
        s = self.site
        missing = os.path.join(s.dir, "nope.conf")
        r = s.run("database", "-c", missing)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(messages(r.stdout)[0], r"^The configuration file " + re.escape(missing) +
                         r" does not exist\. Please specify a valid configuration file with the --config flag\. "
                         r"Alternately, you may use the DRAVIK_CONFIG environment variable\. If neither are "
                         r"specified, this tool will attempt to use the system default /etc/dravik/dravik\.\w+$")
        bad = os.path.join(s.dir, "bad.conf")
        with open(bad, "w") as f:
            f.write("[Server\nthis is not a configuration\n")
        r = s.run("database", env={"DRAVIK_CONFIG": bad})
        self.assertEqual(r.returncode, 1)
        self.assertRegex(messages(r.stdout)[0], r"^The configuration file " + re.escape(bad) + r" is not readable\. ")


    def test_closed_standard_descriptors_are_the_null_device(self):
        # Held at the read of its configuration (a named pipe without a writer), with its signal descriptor
        # made: the closed standard descriptors are the null device, and its own descriptors come after them.
        fifo = os.path.join(self.site.dir, "waiting.conf")
        os.mkfifo(fifo)
        p = subprocess.Popen([migrate_site.MIGRATE, "database", "-c", fifo], cwd=self.site.dir, env=self.site.env(),
                             preexec_fn=lambda: (os.close(0), os.close(1), os.close(2)))
        try:
            def links():
                folder = "/proc/%d/fd" % p.pid
                found = {}
                for name in os.listdir(folder):
                    try:
                        found[int(name)] = os.readlink(os.path.join(folder, name))
                    except FileNotFoundError:
                        pass
                return found
            deadline = time.monotonic() + 20
            while "anon_inode:[signalfd]" not in links().values():
                self.assertLess(time.monotonic(), deadline, links())
                time.sleep(0.01)
            fds = links()
            self.assertEqual([fds.get(fd) for fd in (0, 1, 2)], ["/dev/null"] * 3, fds)
        finally:
            p.kill()
            p.wait()


def main():
    if not migrate_site.start():
        sys.exit(0)
    unittest.main(verbosity=1)


if __name__ == "__main__":
    main()
