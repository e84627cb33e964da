"""What the end-to-end tests of the migrate program share: the program's path, the PostgreSQL cluster the tests
may use, and a site (a temporary folder with a server configuration, its SQLite folder and two PostgreSQL
databases of its own)."""
import os
import random
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import uuid

MIGRATE = None
PG = {}


def start():
    """Takes the program's path off the command line and the cluster from QV_TEST_PG; False when there is
    no cluster to migrate into (the caller then skips)."""
    global MIGRATE
    MIGRATE = os.path.abspath(sys.argv.pop(1))
    conninfo = os.environ.get("QV_TEST_PG", "")
    if not conninfo:
        print("QV_TEST_PG is not set: no PostgreSQL cluster to migrate into; skipped")
        return False
    PG.update(parse_conninfo(conninfo))
    return True


def parse_conninfo(conninfo):
    pg = {}
    for part in conninfo.split():
        k, _, v = part.partition("=")
        pg[k] = v
    pg.setdefault("user", "postgres")
    return pg


def free_port():
    # A port below the kernel's ephemeral range: migrate binds the address it is given later, and a port
    # the kernel handed out once can meanwhile be the local end of any test's outgoing connection.
    low = 32768
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        pass
    while True:
        port = random.randrange(max(1024, low - 12000), low)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def psql_args(db, pg=None):
    pg = pg or PG
    return ["psql", "-X", "-qAt", "-v", "ON_ERROR_STOP=1", "-h", pg["host"], "-p", pg["port"], "-U", pg["user"],
            "-d", db]


def psql(db, sql, pg=None):
    out = subprocess.run(psql_args(db, pg) + ["-c", sql], capture_output=True, text=True)
    if out.returncode != 0:
        raise AssertionError(out.stderr)
    return out.stdout.strip()


def read(path):
    with open(path) as f:
        return f.read()


def messages(stdout):
    """The standard log's lines without their date and time prefix."""
    return [re.sub(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", "", l) for l in stdout.splitlines()]


class Site:
    """A temporary folder with a configuration naming its own SQLite folder and PostgreSQL databases."""

    def __init__(self, usage=True, pg=None):
        self.pg = pg or PG
        self.dir = tempfile.mkdtemp(prefix="qv-migrate-")
        self.sqlite_dir = os.path.join(self.dir, "sqlite")
        os.mkdir(self.sqlite_dir)
        tag = uuid.uuid4().hex[:10]
        self.main_db, self.metrics_db = "m_" + tag, "u_" + tag
        for db in (self.main_db, self.metrics_db):
            self.psql("postgres", f"CREATE DATABASE {db}")
        self.listen = f"127.0.0.1:{free_port()}"
        self.config = os.path.join(self.dir, "server.conf")
        self.write_config(usage)

    def psql(self, db, sql):
        return psql(db, sql, self.pg)

    def url(self, db, user=None):
        pg = self.pg
        return f"postgresql://{user or pg['user']}@localhost:{pg['port']}/{db}?host={pg['host']}"

    def write_config(self, usage=True, sqlite_dir=None, main_url=None, listen=None, extra="", path=None):
        with open(path or self.config, "w") as f:
            f.write(f"[Server]\nDataDir = {self.dir}/data\nUsageDataEnabled = {'true' if usage else 'false'}\n"
                    f"[HTTP]\nListen = {listen or self.listen}\n[SQLite]\nDir = {sqlite_dir or self.sqlite_dir}\n"
                    f"[Postgres]\nURL = {main_url or self.url(self.main_db)}\n"
                    f"UsageDataURL = {self.url(self.metrics_db)}\n{extra}")

    def env(self, extra=None):
        e = dict(os.environ)
        e.pop("DRAVIK_CONFIG", None)
        e.pop("DRAVIK_MIGRATE_ENABLE_UNSAFE", None)
        e.update(extra or {})
        return e

    def run(self, *args, env=None):
        return subprocess.run([MIGRATE, *args], cwd=self.dir, env=self.env(env), capture_output=True, text=True,
                              timeout=300)

    def migrate(self, *args, env=None):
        return self.run("database", "-c", self.config, *args, env=env)

    def sqlite(self, name="dravik.db"):
        return sqlite3.connect(os.path.join(self.sqlite_dir, name))

    def make_schema(self):
        """Empty SQLite files of the server's schema, made by a copy from the empty PostgreSQL pair, which is
        then made afresh for the next copy."""
        r = self.migrate("--from", "postgres", "--to", "sqlite")
        assert r.returncode == 0, r.stdout + r.stderr
        self.reset_postgres()
        for f in os.listdir(self.dir):
            if f.startswith("migration"):
                os.remove(os.path.join(self.dir, f))

    def reset_postgres(self):
        for db in (self.main_db, self.metrics_db):
            self.psql("postgres", f"DROP DATABASE {db} WITH (FORCE)")
            self.psql("postgres", f"CREATE DATABASE {db}")

    def fill_source(self, main_sql, metrics_sql=""):
        for name, sql in (("dravik.db", main_sql), ("dravik-metrics.db", metrics_sql)):
            with self.sqlite(name) as c:
                c.executescript(sql)

    def migration_logs(self):
        return [os.path.join(self.dir, f) for f in os.listdir(self.dir) if re.fullmatch(r"migration\d{1,10}", f)]

    def close(self):
        for db in (self.main_db, self.metrics_db):
            subprocess.run(psql_args("postgres", self.pg) + ["-c", f"DROP DATABASE IF EXISTS {db} WITH (FORCE)"],
                           capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)
