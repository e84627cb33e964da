"""What end-to-end tests of the built quvo share: a fake repository server (TCP and the local socket),
runs of quvo with a clean environment, and the requests the server saw.

A test module subclasses QuvoCase and calls main(); it is run as `python3 MODULE.py PATH_TO_QUVO`:

    class SourceTest(quvo_harness.QuvoCase):
        def test_delete(self):
            self.serve(quvo_harness.rule("GET", "/__api__/sources/s", json={"id": 1, "name": "s"}), ...)
            self.check(["delete", "source", "--name=s"], out="Source 's' deleted.\\n")
            self.assertEqual(self.targets(), ["GET /__api__/sources/s", "DELETE /__api__/sources/s"])

    if __name__ == "__main__":
        quvo_harness.main()

QV_E2E_RUNNER, when set, holds the words put before the program in every run (a runner such as wine for a
Windows build). A program ending in .exe is a Windows build: the tests listed in windows_skips.txt are
skipped with their reasons, and, when QV_E2E_WINEPREFIX names the run's wine prefix, each test module gets a
prefix of its own cloned from it, whose user profile is every test's fresh home folder.
"""
import atexit
import fcntl
import json
import os
import pty
import pwd
import re
import select
import shlex
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import termios
import time
import unittest

QUVO = None
RUNNER = []
WINE = None  # the module's WinePrefix when the program runs under wine
FAKE_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "fake_server",
                           "fake_server.py")
TOKEN = "e2e-token"
# How long a run that should end on a signal or a typed Ctrl-C may take to do so. Without that ending it
# would wait for good (a pipe without a writer, a terminal nobody types at), so the bound only tells a run
# that ended from one that never will; it is not a measure of speed, which a loaded machine running the
# sanitizer build would not keep.
ENDS_WITHIN = 30
# What wine's loader prints, on either stream, when the program ends while a thread it has just started is
# still announcing itself to the wineserver; it is wine's line, not the program's.
WINE_EXIT_RACE = re.compile(r"wine client error:[0-9a-f]+: [^\n]*\n?")
# Now and then, on a loaded machine, wine's loader ends with status 1 right after its own start, before the
# program is loaded and before it writes anything (traced: no request reaches the wineserver). quvo always
# says why it fails, so a run under wine that ends with status 1 in silence is wine's, and is run again
# (at most twice more).
WINE_START_RETRIES = 2


def run_under_wine(run):
    """run() gives (exit status, standard output, standard error); it is called again while wine ended it
    before it started, and its last result is given."""
    for _ in range(WINE_START_RETRIES):
        result = run()
        if not (result[0] == 1 and not result[1] and not result[2]):
            return result
    return run()


WINDOWS_SKIPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "windows_skips.txt")


def command(args):
    """The command line that runs quvo with args."""
    return RUNNER + [QUVO] + list(args)


def rule(method, path, status=200, json_body=None, body=None, target=None, headers=None, responses=None):
    """One rule of the fake server's script: method and path (or exact target) with one answer, or a list of
    answers used in turn (the last repeats)."""
    r = {"method": method}
    if target is not None:
        r["target"] = target
    else:
        r["path"] = path
    if responses is None:
        responses = [answer(status, json_body, body, headers)]
    r["responses"] = responses
    return r


def answer(status=200, json_body=None, body=None, headers=None):
    a = {"status": status}
    if json_body is not None:
        a["json"] = json_body
    elif body is not None:
        a["body"] = body
    if headers:
        a["headers"] = headers
    return a


def api_error(status, message, code=0):
    """The server's error body with its "code", "error" and "payload"."""
    return answer(status, {"code": code, "error": message, "payload": None})


class Result:
    def __init__(self, rc, out, err):
        self.rc, self.out, self.err = rc, out, err

    def __repr__(self):
        return "Result(rc=%r, out=%r, err=%r)" % (self.rc, self.out, self.err)


class QuvoCase(unittest.TestCase):
    """Starts one fake server for the class (TCP and a unix socket named as the server's configuration
    places it) and gives every test a fresh home folder, script and request log. A class may ask for more of
    the server's listeners (SERVER_OPTIONS: its options, such as --expired) and names in its certificate."""

    SERVER_OPTIONS = ()

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qv-quvo-e2e-")
        cls.sock_dir = os.path.join(cls.dir, "run")
        os.mkdir(cls.sock_dir)
        cls.script = os.path.join(cls.dir, "script.json")
        cls.log = os.path.join(cls.dir, "requests.jsonl")
        with open(cls.script, "w") as f:
            f.write("{}")
        cls.server = subprocess.Popen(
            ["/usr/bin/python3", FAKE_SERVER, "--script", cls.script, "--log", cls.log, "--exit-with-stdin",
             "--unix", os.path.join(cls.sock_dir, "dravik.sock"), "--tls", "--cert-dir", cls.dir, *cls.SERVER_OPTIONS],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = cls.server.stdout.readline().split()
        assert line and line[0] == "READY", line
        cls.ready = dict(kv.split("=", 1) for kv in line[1:])
        cls.address = "http://127.0.0.1:%s" % cls.ready["port"]
        # Its certificate is signed by a CA of its own, which quvo does not trust.
        cls.tls_address = "https://127.0.0.1:%s" % cls.ready["tls_port"]
        # The configuration of the server's host: only where its local socket lives.
        cls.config = os.path.join(cls.dir, "dravik.conf")
        with open(cls.config, "w") as f:
            f.write("[Server]\nSockFileDir = %s\n" % cls.sock_dir)

    @classmethod
    def tearDownClass(cls):
        cls.server.stdin.close()
        cls.server.terminate()
        cls.server.wait()
        shutil.rmtree(cls.dir)

    def setUp(self):
        # Under wine the program's home folder is its prefix's user profile, whatever HOME says.
        self.home = WINE.fresh_profile() if WINE else tempfile.mkdtemp(prefix="home-", dir=self.dir)
        self.work = tempfile.mkdtemp(prefix="work-", dir=self.dir)
        open(self.log, "w").close()
        self.serve()

    def tearDown(self):
        shutil.rmtree(self.home)
        shutil.rmtree(self.work)

    # The server's answers.

    serial = 0

    def serve(self, *rules, default=None):
        """Replaces the server's script. Every call restarts the rules' turns, even with the same rules:
        the server restarts them when the script's text changes, and the serial makes every text new."""
        QuvoCase.serial += 1
        script = {"serial": QuvoCase.serial, "rules": list(rules)}
        if default is not None:
            script["default"] = default
        tmp = self.script + ".tmp"
        with open(tmp, "w") as f:
            json.dump(script, f)
        os.replace(tmp, self.script)

    def requests(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip() and "event" not in json.loads(line)]

    def targets(self):
        """The requests as "METHOD target" lines, in order."""
        return ["%s %s" % (r["method"], r["target"]) for r in self.requests()]

    def bodies(self):
        return [json.loads(r["body"]) if r.get("body") else None for r in self.requests()]

    # Runs of quvo.

    def env(self, mode="remote", extra=None):
        """A clean environment: a fresh home and PATH only; mode "remote" adds the server's address and a
        token, "local" the configuration whose socket the server listens on, "bare" nothing more."""
        env = {"HOME": self.home, "PATH": "/usr/bin:/bin"}
        if WINE:
            env.update(WINE.env())
        if mode == "remote":
            env.update({"VANTOR_ADDRESS": self.address, "VANTOR_TOKEN": TOKEN, "DRAVIK_CONFIG": self.config})
        elif mode == "local":
            env["DRAVIK_CONFIG"] = self.config
        if extra:
            env.update(extra)
        return env

    def start(self, args, mode="remote", env=None, stdin=subprocess.DEVNULL):
        """quvo started without waiting for it (standard output and error are pipes)."""
        return subprocess.Popen(command(args), env=self.env(mode, env), cwd=self.work, stdin=stdin,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def on_terminal(self, args, env, typed, within=ENDS_WITHIN, wait_for_echo_off=True):
        """quvo with a pseudo-terminal as its controlling terminal and standard streams: types once echo is
        off and gives (exit status, everything the terminal showed, whether echo was back on at the end);
        fails when quvo has not ended within `within` seconds of the typing."""
        pid, master = pty.fork()
        if pid == 0:
            os.chdir(self.work)
            os.execve(command(args)[0], command(args), env)
        shown = b""
        try:
            if wait_for_echo_off:
                deadline = time.monotonic() + 20
                while termios.tcgetattr(master)[3] & termios.ECHO:
                    if time.monotonic() > deadline:
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                        self.fail("quvo never turned echo off")
                    time.sleep(0.01)
            os.write(master, typed)
            deadline = time.monotonic() + within
            while True:
                ready, _, _ = select.select([master], [], [], max(0, deadline - time.monotonic()))
                if not ready:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    self.fail("quvo did not end within %s s: %r" % (within, shown))
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            _, status = os.waitpid(pid, 0)
            echo = bool(termios.tcgetattr(master)[3] & termios.ECHO)
        finally:
            os.close(master)
        return os.waitstatus_to_exitcode(status), shown.decode(), echo

    def stop_with(self, p, sig, within=ENDS_WITHIN):
        """Sends sig to the started quvo once it has taken over the handling of SIGINT and SIGTERM (before
        that, the signal would end it as the system's default does) and gives its Result; fails when it
        has not ended within `within` seconds of the signal."""
        deadline = time.monotonic() + 20
        while not wants_signals(p.pid):
            if p.poll() is not None or time.monotonic() > deadline:
                p.kill()
                self.fail("quvo never took over SIGINT and SIGTERM: %r" % (p.communicate(),))
            time.sleep(0.01)
        p.send_signal(sig)
        try:
            out, err = p.communicate(timeout=within)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            self.fail("quvo did not end within %s s of %s: %r" % (within, sig.name, (out, err)))
        return Result(p.returncode, out, err)

    def wait_for_requests(self, count, timeout=20):
        """Waits until the server has logged count requests."""
        deadline = time.monotonic() + timeout
        while len(self.requests()) < count:
            if time.monotonic() > deadline:
                self.fail("the server saw %d requests, not %d" % (len(self.requests()), count))
            time.sleep(0.02)

    def quvo(self, args, mode="remote", env=None, stdin=None, timeout=60):
        def run():
            done = subprocess.run(command(args), env=self.env(mode, env), cwd=self.work, input=stdin,
                                  capture_output=True, text=True, timeout=timeout)
            return done.returncode, done.stdout, done.stderr

        if not WINE:
            return Result(*run())
        rc, out, err = run_under_wine(run)
        return Result(rc, WINE_EXIT_RACE.sub("", out), WINE_EXIT_RACE.sub("", err))

    def assertModes(self, paths, modes):
        """The POSIX modes of paths are modes; not checked against a Windows build, whose files under wine
        show no access lists."""
        if QUVO.endswith(".exe"):
            return
        self.assertEqual(tuple(stat.S_IMODE(os.stat(p).st_mode) for p in paths), tuple(modes))

    def shown(self, path):
        """path as quvo names it: unchanged, or under wine its Windows form (C: is the prefix's drive_c,
        Z: the root of the host's files)."""
        if not WINE:
            return path
        drive_c = os.path.join(WINE.path, "drive_c")
        if path == drive_c or path.startswith(drive_c + "/"):
            return "C:" + path[len(drive_c):].replace("/", "\\")
        return "Z:" + path.replace("/", "\\")

    def check(self, args, out="", err="", rc=0, **kwargs):
        """Runs quvo and compares standard output, standard error and the exit status exactly."""
        r = self.quvo(args, **kwargs)
        self.assertEqual((r.out, r.err, r.rc), (out, err, rc), "quvo %s" % " ".join(args))
        return r

    def check_error(self, args, message, out="", **kwargs):
        """A run that fails with "Error: message" alone on standard error and exit status 1."""
        return self.check(args, out=out, err="Error: %s\n" % message, rc=1, **kwargs)


class RuleCase(QuvoCase):
    """Tests that give the server (method, path under /__api__, [answers]) triples and compare what quvo
    writes, its exit status and the requests the server saw."""

    def answer(self, rules):
        """Serves rules from their first answers on, with an empty log."""
        self.serve(*[{"method": m, "path": "/__api__" + p, "responses": a} for m, p, a in rules])
        open(self.log, "w").close()

    def sent(self):
        """(method, target, body) of every request since the last answer(), bodies parsed as JSON."""
        return [(r["method"], r["target"], body) for r, body in zip(self.requests(), self.bodies())]

    def check(self, args, rules=(), out="", err="", rc=0, requests=(), token=True, env=None, **run):
        """Runs quvo with args against the rules and compares its output, status and (unless None) the
        requests, as sent() gives them. Without token, VANTOR_TOKEN is empty; env adds to the environment
        and run goes to quvo() (mode, stdin)."""
        self.answer(list(rules))
        extra = dict(env or {})
        if not token:
            extra["VANTOR_TOKEN"] = ""
        r = super().check(args, out=out, err=err, rc=rc, env=extra, **run)
        if requests is not None:
            self.assertEqual(self.sent(), list(requests), args)
        return r

    def write(self, name, text):
        """A file of the working folder; its path."""
        path = os.path.join(self.work, name)
        with open(path, "w") as f:
            f.write(text)
        return path


def wants_signals(pid, signals=(signal.SIGINT, signal.SIGTERM)):
    """Whether the process blocks the signals, as quvo (SIGINT and SIGTERM) and migrate (SIGINT) do once
    their signal thread reads them."""
    with open("/proc/%d/status" % pid) as f:
        blocked = next(int(line.split()[1], 16) for line in f if line.startswith("SigBlk:"))
    wanted = 0
    for s in signals:
        wanted |= 1 << (s - 1)
    return blocked & wanted == wanted


def make_endless_input(kind, path):
    """Puts at path what kind names: a link to /dev/zero ("zero"), a sparse file of 100 GB ("sparse"), or a
    named pipe without a writer ("fifo")."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if kind == "zero":
        os.symlink("/dev/zero", path)
    elif kind == "sparse":
        with open(path, "w") as f:
            f.truncate(100 << 30)
    else:
        os.mkfifo(path)


def run_within(argv, within, interrupt=False, signals=(signal.SIGINT, signal.SIGTERM), **popen):
    """Runs argv (standard input the null device unless popen names another, output captured) for at most within seconds and gives
    (status, out, err), or None with what it wrote when it did not end in time (it is then killed). With
    interrupt it gets SIGINT once it waits for the signals, unless it has ended by then."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **popen)
    start = time.monotonic()
    if interrupt:
        # A run that refuses its input at once may end before the signal is due.
        while p.poll() is None and not wants_signals(p.pid, signals) and time.monotonic() - start < within:
            time.sleep(0.01)
        time.sleep(0.3)
        if p.poll() is None:
            p.send_signal(signal.SIGINT)
    try:
        out, err = p.communicate(timeout=max(1, within - (time.monotonic() - start)))
    except subprocess.TimeoutExpired:
        p.kill()
        out, err = p.communicate()
        return None, out, err
    return p.returncode, out, err


def pretty(value, escape_html=False):
    """The two-space indented JSON document quvo prints, with its line feed; escape_html for the commands
    that write <, > and & escaped."""
    text = json.dumps(value, indent=2)
    if escape_html:
        for c, escape in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026")):
            text = text.replace(c, escape)
    return text + "\n"


class WinePrefix:
    """A wine prefix of one test module's own, cloned from the run's prefix (which the first module to need
    it makes, under a lock), with a wineserver kept alive until the module ends: each program then starts in
    a few hundredths of a second rather than most of one. Its user profile is the tests' home folder, since
    wine sets USERPROFILE from the prefix whatever the environment says."""

    def __init__(self, template):
        self.path = os.path.join(tempfile.mkdtemp(prefix="clone-", dir=os.path.dirname(template)), "prefix")
        with open(template + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(template, "system.reg")):
                subprocess.run(["wineboot", "--init"], env=self.env(template), check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run(["wineserver", "-w"], env=self.env(template), check=True)
        # Hard links keep the clone cheap; the registry files are copied, as wineserver rewrites them.
        subprocess.run(["cp", "-al", template, self.path], check=True)
        for name in os.listdir(self.path):
            if name.endswith(".reg"):
                os.unlink(os.path.join(self.path, name))
                shutil.copy2(os.path.join(template, name), os.path.join(self.path, name))
        atexit.register(self.stop)
        subprocess.run(["wineserver", "-p"], env=self.env(), check=True)
        # The first program after the server's start fills the profile with its folders (later ones leave
        # an emptied profile empty) and starts wine's services, which must not hold this run's streams.
        # Its output goes to a file, not a pipe, as those services keep what they inherit open.
        log_path = os.path.join(os.path.dirname(self.path), "first-run.log")

        def first_run():
            with open(log_path, "w+") as log:
                done = subprocess.run(RUNNER + ["cmd.exe", "/c", "exit"], env=dict(self.env(), WINEDEBUG="err+all"),
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log)
                log.seek(0)
                return done.returncode, log.read(), ""

        rc, said, _ = run_under_wine(first_run)
        if rc != 0:
            sys.exit("wine's first program in %s ended with %d:\n%s" % (self.path, rc, said))
        self.profile = os.path.join(self.path, "drive_c", "users", pwd.getpwuid(os.getuid()).pw_name)
        if not os.path.isdir(self.profile):
            sys.exit("wine made no profile at %s" % self.profile)

    def env(self, prefix=None):
        return {"WINEPREFIX": prefix or self.path, "WINEDEBUG": "-all", "PATH": "/usr/bin:/bin"}

    def fresh_profile(self):
        shutil.rmtree(self.profile, ignore_errors=True)
        os.mkdir(self.profile)
        return self.profile

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env())
        shutil.rmtree(os.path.dirname(self.path), ignore_errors=True)


def skip_on_windows(module):
    """Marks the module's tests that windows_skips.txt lists (as module, module.Class or
    module.Class.test) skipped with the table's reason; an entry naming nothing of the module is an error,
    so the table cannot outlive its tests."""
    name = os.path.splitext(os.path.basename(module.__file__))[0]
    with open(WINDOWS_SKIPS) as f:
        rows = [line.split(None, 1) for line in f if line.strip() and not line.startswith("#")]
    for test_id, reason in rows:
        parts = test_id.split(".")
        if parts[0] != name:
            continue
        if len(parts) == 1:
            sys.exit("%s is listed whole in %s: it should not be run" % (name, WINDOWS_SKIPS))
        target = getattr(module, parts[1], None)
        if len(parts) == 3:
            method = getattr(target, parts[2], None)
            if method is None:
                sys.exit("%s names no test" % test_id)
            setattr(target, parts[2], unittest.skip(reason.strip())(method))
        elif isinstance(target, type) and issubclass(target, unittest.TestCase):
            unittest.skip(reason.strip())(target)
        else:
            sys.exit("%s names no test class" % test_id)


def main():
    global QUVO, RUNNER, WINE
    if len(sys.argv) < 2:
        sys.exit("usage: %s PATH_TO_QUVO [unittest options]" % sys.argv[0])
    QUVO = os.path.abspath(sys.argv.pop(1))
    RUNNER = shlex.split(os.environ.get("QV_E2E_RUNNER", ""))
    if RUNNER:
        RUNNER[0] = shutil.which(RUNNER[0]) or sys.exit("no runner %s" % RUNNER[0])
    if QUVO.endswith(".exe"):
        skip_on_windows(sys.modules["__main__"])
        if os.environ.get("QV_E2E_WINEPREFIX"):
            WINE = WinePrefix(os.environ["QV_E2E_WINEPREFIX"])
    unittest.main()
