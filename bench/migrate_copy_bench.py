#!/usr/bin/python3
"""Whole-program benchmark of migrate's table copy, side by side with its peers, in one run.

  bench/migrate_copy_bench.py [--only back] MIGRATE N [N ...]

With --only back it measures only the copy toward SQLite and its two anchors (ours back, .import, pipe):
the forward copy still runs, to fill the PostgreSQL pair that the copy back reads, but only its CPU share
is reported, and pgloader and the ceilings toward PostgreSQL are left out.

Everything it writes (the PostgreSQL cluster, the generated files, the peers' temporary files and logs)
goes into its own work folder, build/migrate-copy-bench of the source tree or $QV_BENCH_DIR, made
afresh and removed at the end.

For each N it generates server-shaped SQLite files (the main file: 100 sources and N/2 packages, whose
rows point at the sources; the metrics file: N downloads) and measures on a throw-away PostgreSQL
cluster of its own:
  ours         migrate SQLite -> PostgreSQL (copy, then verification; the copy is the difference between
               a full run and a --verify run)
  pgloader     the same rows into the same pre-created schema with its defaults, one table a run in key order
  pgloader tuned
               the same, tuned as its documentation suggests: one run a database (its tables side by side),
               workers = 8, concurrency = 4, larger batches and read-ahead (PGLOADER_TUNED); it also disables
               the target's triggers during the load, so it checks no foreign key where ours checks them all
  ceiling      sqlite3 -csv | psql \\copy, one table at a time in key order
  split        the range-split ceiling: each table as 4 parallel sqlite3 -csv | psql \\copy of quarter rowid
               ranges, the tables of the main set and then of the metrics set, one table after another in
               key order
  split 8      the same at the copy's own parallelism: each table that migrate splits (over SPLIT_ROWS rows)
               as 8 such pipes over equal rowid ranges, the others as one
  CSV COPY     the server's pure ingest limit at that parallelism: the same ranges written first as CSV
               files (not timed), then read by the server's own COPY, 8 at once for a large table
  binary COPY  the same with files in COPY's binary format (written from our copy's rows), the format ours
               sends, which the server parses more cheaply than CSV, at 4, 6 and 8 streams per large table:
               the best of the three is the anchor (more streams than cores can serve slow the server down)
  ours back    migrate PostgreSQL -> SQLite (copy and verification as above)
  .import      sqlite3 .import of the same rows as CSV into the same SQLite schema
  pipe         the pipe ceiling toward SQLite: psql \\copy (SELECT ...) TO STDOUT | sqlite3 .import, one table
               after another
with rows per second, each one's peak resident memory (/usr/bin/time -v), and the ratios of ours to each
anchor and to the strongest pgloader and the strongest ceiling. Every method's row counts are checked,
so the ratios compare equal work. The generated columns hold only types that all three load without
casts: no 16-byte GUIDs (CSV and pgloader cannot put them into uuid columns).

Not a test. Its setup installs pgloader with apt when missing. Use a release build (see README). For a
busy machine, run bench/busy_machine beside it.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MAIN_TABLES = ["sources", "packages"]  # key order: packages point at sources
METRICS_TABLES = ["downloads"]


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def ensure_tools(pgloader_needed=True):
    missing = [t for t in ("pgloader", "sqlite3", "psql") if not shutil.which(t) and (pgloader_needed or t != "pgloader")]
    if "pgloader" in missing:
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.run(["apt-get", "install", "-y", "pgloader"], check=True, env=env, stdout=subprocess.DEVNULL)
        missing.remove("pgloader")
    if missing:
        sys.exit(f"missing tools: {', '.join(missing)}")


class Cluster:
    def __init__(self, folder):
        self.folder = folder
        out = sh([os.path.join(ROOT, "scripts/pg-fixture"), "start", folder]).stdout.strip()
        self.params = dict(p.split("=", 1) for p in out.split())

    def psql(self, db, sql):
        return sh(self.psql_cmd(db) + ["-At", "-c", sql]).stdout.strip()

    def psql_cmd(self, db):
        return ["psql", "-X", "-q", "-P", "pager=off", "-v", "ON_ERROR_STOP=1", "-h", self.params["host"],
                "-p", self.params["port"], "-U", "postgres", "-d", db]

    def fresh(self, db, schema=None):
        self.psql("postgres", f"DROP DATABASE IF EXISTS {db} WITH (FORCE)")
        self.psql("postgres", f"CREATE DATABASE {db}")
        if schema:
            sh(self.psql_cmd(db) + ["-f", schema])

    def url(self, db):
        return f"postgresql://postgres@localhost:{self.params['port']}/{db}?host={self.params['host']}"

    def stop(self):
        subprocess.run([os.path.join(ROOT, "scripts/pg-fixture"), "stop", self.folder], capture_output=True)


WORK = None  # the work folder, set by main


def timed(cmd, **kw):
    """Runs cmd under /usr/bin/time -v: (seconds, peak resident kilobytes, completed process)."""
    report_path = os.path.join(WORK, "time.report")
    start = time.monotonic()
    p = subprocess.run(["/usr/bin/time", "-v", "-o", report_path] + cmd, capture_output=True, text=True, **kw)
    took = time.monotonic() - start
    with open(report_path) as t:
        report = t.read()
    os.remove(report_path)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", report).group(1))
    cpu = re.search(r"Percent of CPU this job got: (\d+)%", report)
    p.cpu = int(cpu.group(1)) if cpu else 0
    if p.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {p.stdout[-2000:]}{p.stderr[-2000:]}")
    return took, rss, p


def generate(folder, n, migrate, cluster):
    """SQLite files with the server's schema (made by migrate from an empty PostgreSQL pair), then rows."""
    site = Site(folder, migrate, cluster, "gen")
    cluster.fresh("gen_main")
    cluster.fresh("gen_metrics")
    site.run("--from", "postgres", "--to", "sqlite")
    packages = n // 2
    main_sql = f"""
PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;
DELETE FROM taskmere_jobs;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 100)
INSERT INTO sources (id, name, created, type, version, strict, no_archived)
  SELECT i, 'source-' || i, '2024-01-02 03:04:05+00:00', 1 + i % 3, 'v' || i, i % 2, 0 FROM c;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < {packages})
INSERT INTO packages (id, source_id, repository, checksum, name, version, tran_create, type, description,
                      package_date, license, url, occurred, depends, title, package_size, installed)
  SELECT i, 1 + i % 100, 'cran', hex(randomblob(16)), 'package' || i, '1.' || (i % 50) || '.0', 1 + i % 7, 'Source',
         'A package that does thing number ' || i, '2023-05-06 07:08:09+00:00', 'GPL-2', 'https://example.org/' || i,
         '2024-02-03 04:05:06+00:00', 'R (>= 4.0)', 'Package ' || i, 1000 + i, i % 2 FROM c;
"""
    metrics_sql = f"""
PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;
WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < {n})
INSERT INTO downloads (id, src, name, version, occurred, repo_id)
  SELECT i, 1 + i % 100, 'package' || (i % 5000), '1.' || (i % 50) || '.0',
         datetime(1700000000 + i, 'unixepoch') || '+00:00', CASE WHEN i % 10 = 0 THEN NULL ELSE 1 + i % 9 END FROM c;
"""
    sh(["sqlite3", site.db("dravik.db")], input=main_sql)
    sh(["sqlite3", site.db("dravik-metrics.db")], input=metrics_sql)
    return site.sqlite_dir, packages


class Site:
    """A configuration naming one SQLite folder and one PostgreSQL pair (tag_main, tag_metrics)."""

    def __init__(self, folder, migrate, cluster, tag, sqlite_dir=None):
        self.dir = os.path.join(folder, tag)
        os.makedirs(self.dir, exist_ok=True)
        self.sqlite_dir = sqlite_dir or os.path.join(self.dir, "sqlite")
        os.makedirs(self.sqlite_dir, exist_ok=True)
        self.migrate, self.cluster, self.tag = migrate, cluster, tag
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.config = os.path.join(self.dir, "server.conf")
        with open(self.config, "w") as f:
            f.write(f"[Server]\nDataDir = {self.dir}/data\nUsageDataEnabled = true\n[HTTP]\nListen = 127.0.0.1:{port}\n"
                    f"[SQLite]\nDir = {self.sqlite_dir}\n[Postgres]\nURL = {cluster.url(tag + '_main')}\n"
                    f"UsageDataURL = {cluster.url(tag + '_metrics')}\n")

    def db(self, name):
        return os.path.join(self.sqlite_dir, name)

    def command(self, *args):
        return [self.migrate, "database", "-c", self.config, *args]

    def run(self, *args):
        p = subprocess.run(self.command(*args), cwd=self.dir, capture_output=True, text=True)
        if p.returncode != 0:
            raise RuntimeError(p.stdout[-3000:] + p.stderr)
        return p


def pg_counts(cluster, tag):
    return {t: int(cluster.psql(f"{tag}_{'main' if t in MAIN_TABLES else 'metrics'}", f"SELECT count(*) FROM {t}"))
            for t in MAIN_TABLES + METRICS_TABLES}


def sqlite_counts(folder):
    out = {}
    for t in MAIN_TABLES + METRICS_TABLES:
        f = "dravik.db" if t in MAIN_TABLES else "dravik-metrics.db"
        out[t] = int(sh(["sqlite3", os.path.join(folder, f), f"SELECT count(*) FROM {t}"]).stdout)
    return out


def ours(site, direction):
    """(copy seconds, verify seconds, peak KB of the full run, peak KB of the verification alone, CPU % of
    the full run). The target's schema is made first by a --verify run (which fails on the counts), as the
    peers load into a pre-created schema; a full run and a --verify run then both open existing schemas."""
    subprocess.run(site.command(*direction, "--verify"), cwd=site.dir, capture_output=True)
    full, rss_full, p = timed(site.command(*direction), cwd=site.dir)
    verify, rss_verify, _ = timed(site.command(*direction, "--verify"), cwd=site.dir)
    return full - verify, verify, rss_full, rss_verify, p.cpu


# pgloader as its documentation suggests for speed: one run per database, so that its tables go side by
# side, with more workers and writers than its defaults (workers = 4, concurrency = 1 from a database) and
# batches and reads larger than its defaults (25 000 rows or 20 MB a batch, 100 000 rows read ahead). Of the
# sizes tried at a million rows, twice the defaults ran fastest and steadiest: batches of 100 000 rows and
# 400 000 read ahead took from 7 to 79 seconds where these took 8 to 12 (29 under a load twice the CPUs).
# One run loads the referencing table beside the one it references, in an order of its own, so its option
# for loading pre-existing tables turns their triggers off during the load: it then checks no foreign key
# where ours does, which favours it.
PGLOADER_TUNED = ("workers = 8, concurrency = 4, batch rows = 50000, batch size = 50 MB, prefetch rows = 200000, "
                  "disable triggers")


def pgloader(cluster, src_dir, tag, tuned=False):
    """pgloader into the pre-created schema: with its defaults, one run a table in key order; tuned, one run
    a database with PGLOADER_TUNED."""
    cluster.fresh(f"{tag}_main", os.path.join(ROOT, "schema/main/dravik-db.pg.sql"))
    cluster.fresh(f"{tag}_metrics", os.path.join(ROOT, "schema/metrics/dravik-db.pg.sql"))
    runs = [("main", MAIN_TABLES), ("metrics", METRICS_TABLES)] if tuned else \
        [("main" if t in MAIN_TABLES else "metrics", [t]) for t in MAIN_TABLES + METRICS_TABLES]
    # Its default heap of 1 GB runs out on a few million rows. Its root folder and log would go to the
    # system temporary folder.
    root = os.path.join(os.path.dirname(src_dir), "pgloader")
    total, peak = 0.0, 0
    for kind, tables in runs:
        src = os.path.join(src_dir, "dravik.db" if kind == "main" else "dravik-metrics.db")
        name = f"{kind}-tuned" if tuned else tables[0]
        load = os.path.join(os.path.dirname(src_dir), f"{name}.load")
        target = f"postgresql://postgres@unix:{cluster.params['host']}:{cluster.params['port']}/{tag}_{kind}"
        with open(load, "w") as f:
            f.write(f"LOAD DATABASE FROM sqlite://{src}\n"
                    f"  INTO {target}\n"
                    f"  WITH data only, create no tables, create no indexes, reset no sequences, no foreign keys"
                    f"{', ' + PGLOADER_TUNED if tuned else ''}\n"
                    f"  INCLUDING ONLY TABLE NAMES LIKE {', '.join(repr(t) for t in tables)};\n")
        took, rss, _ = timed(["pgloader", "--dynamic-space-size", "8192", "--quiet", "--root-dir", root,
                              "--logfile", os.path.join(root, f"{name}.log"), load])
        total, peak = total + took, max(peak, rss)
    return total, peak


# migrate splits a table of more rows than this into up to 8 ranges, each over a connection of its own.
SPLIT_ROWS = 200000
SPLIT_PARTS = 8
# The stream counts of the binary COPY anchor, whose best is the server's measured ingest limit.
BINARY_STREAMS = (4, 6, 8)


def range_queries(src, table, rows, parts):
    """SELECTs of the table's rows in that many contiguous rowid ranges holding equal numbers of rows, as
    migrate splits a table."""
    if parts == 1:
        return [f"SELECT * FROM {table}"]
    starts = [int(sh(["sqlite3", src, f"SELECT rowid FROM {table} ORDER BY rowid LIMIT 1 OFFSET {k * rows // parts}"])
                  .stdout) for k in range(1, parts)]
    queries = []
    for k in range(parts):
        where = []
        if k > 0:
            where.append(f"rowid >= {starts[k - 1]}")
        if k + 1 < parts:
            where.append(f"rowid < {starts[k]}")
        queries.append(f"SELECT * FROM {table} WHERE {' AND '.join(where)}")
    return queries


def ceiling(cluster, src_dir, tag, parts=1, min_rows=0, files=None, binary_from=None):
    """sqlite3 -csv | psql \\copy, one table after another in key order; with parts above 1 each table of
    more than min_rows rows as that many such pipes side by side over contiguous rowid ranges (the
    range-split ceiling). With files (a folder), each range is first written there as a file (not timed)
    and the server's own COPY reads those files at the same parallelism: the server's pure ingest limit.
    The files are CSV from the SQLite source, or with binary_from (the tag of a filled PostgreSQL pair)
    the binary COPY format, which ours sends and which the server parses more cheaply than CSV."""
    cluster.fresh(f"{tag}_main", os.path.join(ROOT, "schema/main/dravik-db.pg.sql"))
    cluster.fresh(f"{tag}_metrics", os.path.join(ROOT, "schema/metrics/dravik-db.pg.sql"))
    total, peak = 0.0, 0
    for t in MAIN_TABLES + METRICS_TABLES:
        kind = "main" if t in MAIN_TABLES else "metrics"
        src = os.path.join(src_dir, "dravik.db" if kind == "main" else "dravik-metrics.db")
        psql = " ".join(cluster.psql_cmd(f"{tag}_{kind}"))
        rows = int(sh(["sqlite3", src, f"SELECT count(*) FROM {t}"]).stdout)
        queries = range_queries(src, t, rows, parts if rows > min_rows else 1)
        # Readers opening the file at one moment can find it busy while the first sets up its shared
        # memory: each waits for it rather than failing its part.
        read = lambda q: f"sqlite3 -csv -cmd '.timeout 10000' {src} '{q}'"
        loads = []
        for k, q in enumerate(queries):
            if not files:
                loads.append(f"{read(q)} | {psql} -c '\\copy {t} FROM STDIN (FORMAT csv)'")
                continue
            path = os.path.join(files, f"{t}.{k}")
            if binary_from:
                # The same range by its key (the rowid), the columns named in the target's order.
                cols = cluster.psql(f"{tag}_{kind}", "SELECT string_agg(quote_ident(column_name), ', ' ORDER BY "
                                    f"ordinal_position) FROM information_schema.columns WHERE table_schema = 'public' "
                                    f"AND table_name = '{t}'")
                select = q.replace("SELECT *", f"SELECT {cols}").replace("rowid", "id")
                sh(cluster.psql_cmd(f"{binary_from}_{kind}") +
                   ["-c", f"\\copy ({select}) TO '{path}' (FORMAT binary)"])
                loads.append(f"{psql} -c \"COPY {t} ({cols}) FROM '{path}' (FORMAT binary)\"")
            else:
                sh(["bash", "-o", "pipefail", "-c", f"{read(q)} > {path}"])
                loads.append(f"{psql} -c \"COPY {t} FROM '{path}' (FORMAT csv)\"")
            os.chmod(path, 0o644)
        if len(loads) == 1:
            script = loads[0]
        else:
            # Each pipeline's status is checked: a failed part must not pass for a fast one.
            script = "".join(f"( {c} ) & p{k}=$!; " for k, c in enumerate(loads)) + \
                " ".join(f"wait $p{k} || exit 1;" for k in range(len(loads)))
        took, rss, _ = timed(["bash", "-o", "pipefail", "-c", script])
        total, peak = total + took, max(peak, rss)
        if files:
            for k in range(len(queries)):
                os.remove(os.path.join(files, f"{t}.{k}"))
    return total, peak


def fresh_sqlite_pair(out):
    """Empty SQLite files with the server's schema, for the loads that go through CSV."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    for f, schema in (("dravik.db", "main"), ("dravik-metrics.db", "metrics")):
        script = open(os.path.join(ROOT, f"schema/{schema}/dravik-db.lite.sql")).read()
        # .import writes NULL as empty text, which the GUID length check refuses.
        script = re.sub(r",\n\s*CHECK \(guid IS NULL OR length\(guid\) = 16\)", "", script)
        sh(["sqlite3", os.path.join(out, f)], input=script)


def sqlite_import(cluster, tag, folder, piped=False):
    """sqlite3 .import of the rows of our PostgreSQL copy into fresh SQLite files, one table after another:
    from CSV files written first (only the import is timed), or piped, the pipe ceiling toward SQLite
    (psql \\copy (SELECT ...) TO STDOUT | sqlite3 .import, all of it timed)."""
    out = os.path.join(folder, "pipe" if piped else "import")
    fresh_sqlite_pair(out)
    total, peak = 0.0, 0
    for t in MAIN_TABLES + METRICS_TABLES:
        main = t in MAIN_TABLES
        psql = cluster.psql_cmd(f"{tag}_{'main' if main else 'metrics'}")
        db = os.path.join(out, "dravik.db" if main else "dravik-metrics.db")
        if piped:
            pipe = (f"{' '.join(psql)} -c '\\copy (SELECT * FROM {t}) TO STDOUT (FORMAT csv)' | "
                    f"sqlite3 {db} '.import --csv /dev/stdin {t}'")
            took, rss, _ = timed(["bash", "-o", "pipefail", "-c", pipe])
        else:
            csv = os.path.join(folder, f"{t}.csv")
            sh(psql + ["-c", f"\\copy {t} TO '{csv}' (FORMAT csv)"])
            took, rss, _ = timed(["sqlite3", db, ".import --csv " + csv + " " + t])
            os.remove(csv)
        total, peak = total + took, max(peak, rss)
    return total, peak, out


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def forward_anchors(cluster, src_dir, folder, want):
    """The peers of the copy toward PostgreSQL: (pgloader runs, ceilings, binary COPY runs by stream count,
    the best stream count), each a (name, seconds, peak KB), the binary runs (streams, seconds, peak KB)."""
    pgl_s, pgl_rss = pgloader(cluster, src_dir, "pgl")
    assert pg_counts(cluster, "pgl") == want, pg_counts(cluster, "pgl")
    tuned_s, tuned_rss = pgloader(cluster, src_dir, "tuned", tuned=True)
    assert pg_counts(cluster, "tuned") == want, pg_counts(cluster, "tuned")
    ceil_s, ceil_rss = ceiling(cluster, src_dir, "ceil")
    assert pg_counts(cluster, "ceil") == want, pg_counts(cluster, "ceil")
    split_s, split_rss = ceiling(cluster, src_dir, "split", parts=4)
    assert pg_counts(cluster, "split") == want, pg_counts(cluster, "split")
    split8_s, split8_rss = ceiling(cluster, src_dir, "split8", parts=SPLIT_PARTS, min_rows=SPLIT_ROWS)
    assert pg_counts(cluster, "split8") == want, pg_counts(cluster, "split8")
    # The server reads the files itself, as another user.
    files = os.path.join(folder, "copy-files")
    os.makedirs(files)
    for d in (folder, files):
        os.chmod(d, 0o755)
    csvcopy_s, csvcopy_rss = ceiling(cluster, src_dir, "csvcopy", parts=SPLIT_PARTS, min_rows=SPLIT_ROWS, files=files)
    assert pg_counts(cluster, "csvcopy") == want, pg_counts(cluster, "csvcopy")
    bincopies = []
    for streams in BINARY_STREAMS:
        s, rss = ceiling(cluster, src_dir, "bincopy", parts=streams, min_rows=SPLIT_ROWS, files=files, binary_from="ours")
        assert pg_counts(cluster, "bincopy") == want, pg_counts(cluster, "bincopy")
        bincopies.append((streams, s, rss))
    bin_streams, bincopy_s, bincopy_rss = min(bincopies, key=lambda m: m[1])
    pgloaders = [("pgloader, defaults, a run a table", pgl_s, pgl_rss),
                 ("pgloader tuned, a run a database", tuned_s, tuned_rss)]
    ceilings = [("ceiling sqlite3 -csv | psql \\copy", ceil_s, ceil_rss),
                ("split ceiling, 4 ranges per table", split_s, split_rss),
                (f"split ceiling, {SPLIT_PARTS} per large table", split8_s, split8_rss),
                (f"COPY of CSV files, {SPLIT_PARTS} per large table", csvcopy_s, csvcopy_rss),
                (f"COPY of binary files, best: {bin_streams} per large", bincopy_s, bincopy_rss)]
    return pgloaders, ceilings, bincopies, bin_streams


def bench(migrate, n, cluster, top, only_back=False):
    folder = os.path.join(top, str(n))
    os.makedirs(folder)
    print(f"\n== N = {n:,} (load average before: {load_average()}, {os.cpu_count()} CPUs)", flush=True)
    src_dir, packages = generate(folder, n, migrate, cluster)
    want = {"sources": 100, "packages": packages, "downloads": n}
    rows = sum(want.values())

    fwd = Site(folder, migrate, cluster, "ours", sqlite_dir=src_dir)
    cluster.fresh("ours_main")
    cluster.fresh("ours_metrics")
    copy_s, verify_s, rss_full, rss_verify, cpu = ours(fwd, ("--from", "sqlite", "--to", "postgres"))
    assert pg_counts(cluster, "ours") == want, pg_counts(cluster, "ours")

    back = Site(folder, migrate, cluster, "back")
    # The reverse copy reads the PostgreSQL pair the forward copy filled.
    with open(back.config, "w") as f:
        f.write(open(fwd.config).read().replace(f"Dir = {src_dir}", f"Dir = {back.sqlite_dir}"))
    bcopy_s, bverify_s, brss_full, brss_verify, bcpu = ours(back, ("--from", "postgres", "--to", "sqlite"))
    assert sqlite_counts(back.sqlite_dir) == want, sqlite_counts(back.sqlite_dir)

    if not only_back:
        pgloaders, ceilings, bincopies, bin_streams = forward_anchors(cluster, src_dir, folder, want)
    imp_s, imp_rss, imp_dir = sqlite_import(cluster, "ours", folder)
    assert sqlite_counts(imp_dir) == want, sqlite_counts(imp_dir)
    pipe_s, pipe_rss, pipe_dir = sqlite_import(cluster, "ours", folder, piped=True)
    assert sqlite_counts(pipe_dir) == want, sqlite_counts(pipe_dir)

    rate = lambda s: rows / s
    print(f"rows per method: {rows:,} (sources 100, packages {packages:,}, downloads {n:,}); all counts checked")
    forward_rows = []
    if not only_back:
        print(f"large tables (over {SPLIT_ROWS:,} rows, which migrate splits): "
              f"{', '.join(t for t, c in want.items() if c > SPLIT_ROWS) or 'none'}")
        forward_rows = [("ours SQLite->PG copy", copy_s, rss_full), ("ours SQLite->PG verify", verify_s, rss_verify),
                        *pgloaders, *ceilings[:-1],
                        *((f"COPY of binary files, {k} per large table", t, r) for k, t, r in bincopies)]
    print(f"{'method':42} {'seconds':>8} {'rows/s':>10} {'peak MB':>8}")
    for name, s, rss in [*forward_rows,
                         ("ours PG->SQLite copy", bcopy_s, brss_full), ("ours PG->SQLite verify", bverify_s, brss_verify),
                         ("sqlite3 .import", imp_s, imp_rss), ("pipe psql \\copy | sqlite3 .import", pipe_s, pipe_rss)]:
        print(f"{name:42} {s:8.1f} {rate(s):10,.0f} {rss / 1024:8.1f}")
    if not only_back:
        # Each anchor's time over ours: pgloader's as a factor, the ceilings' as a share (over 100%: ours is faster).
        best_pgl, best_ceil = min(pgloaders, key=lambda m: m[1]), min(ceilings, key=lambda m: m[1])
        print("ours / pgloader: " + ", ".join(f"{short} {s / copy_s:.2f}x" for short, (_, s, _) in
                                             zip(("defaults", "tuned"), pgloaders)) +
              f"; best ({best_pgl[0]}): {best_pgl[1] / copy_s:.2f}x")
        print("pgloader tuned disables the target's triggers while it loads: it checks no foreign key, ours checks "
              "every one")
        shorts = ("one pipe", "4 ranges", f"{SPLIT_PARTS} ranges", "CSV COPY", f"binary COPY ({bin_streams} streams)")
        print("ours / ceiling: " + ", ".join(f"{short} {s / copy_s:.0%}" for short, (_, s, _) in zip(shorts, ceilings)) +
              f"; best ({best_ceil[0]}): {best_ceil[1] / copy_s:.0%}")
        print(f"verify / copy: {verify_s / copy_s:.2f}")
    print(f"back / .import: {imp_s / bcopy_s:.0%}   back / pipe ceiling: {pipe_s / bcopy_s:.0%}   "
          f"back verify / back copy: {bverify_s / bcopy_s:.2f}")
    print(f"CPU of migrate's full runs: {cpu}% toward PostgreSQL, {bcpu}% toward SQLite")
    print(f"load average after: {load_average()}", flush=True)
    shutil.rmtree(folder, ignore_errors=True)
    return max(rss_full, rss_verify, brss_full, brss_verify)


def main():
    args = sys.argv[1:]
    only_back = args[:2] == ["--only", "back"]
    if only_back:
        args = args[2:]
    if len(args) < 2:
        sys.exit(__doc__)
    migrate = os.path.abspath(args[0])
    ensure_tools(pgloader_needed=not only_back)
    global WORK
    WORK = os.path.abspath(os.environ.get("QV_BENCH_DIR") or os.path.join(ROOT, "build", "migrate-copy-bench"))
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    os.chmod(WORK, 0o755)  # the cluster's server runs as another user
    # The peers' own temporary files (sqlite3's sorts, pgloader's) stay in the work folder too.
    tmp = os.path.join(WORK, "tmp")
    os.makedirs(tmp)
    os.environ["TMPDIR"] = os.environ["SQLITE_TMPDIR"] = tmp
    cluster = Cluster(os.path.join(WORK, "pg"))
    peaks = []
    try:
        for n in args[1:]:
            peaks.append((int(n), bench(migrate, int(n), cluster, WORK, only_back)))
    finally:
        cluster.stop()
        shutil.rmtree(WORK, ignore_errors=True)
    if len(peaks) > 1:
        print("\npeak resident memory of migrate's runs: " +
              ", ".join(f"{rss / 1024:.1f} MB at N = {n:,}" for n, rss in peaks) +
              f"; largest / smallest: {max(r for _, r in peaks) / min(r for _, r in peaks):.2f}")


if __name__ == "__main__":
    main()
