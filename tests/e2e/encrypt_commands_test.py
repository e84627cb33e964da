"""End-to-end tests of quvo's encrypt commands (encrypt, encrypt generate, encrypt rotate): the first two
work on the host alone, the third asks the fake repository server. Run: encrypt_commands_test.py PATH_TO_QUVO."""
import base64
import ctypes
import json
import os
import re
import signal
import stat
import itertools
import subprocess
import time
import urllib.request

import quvo_harness

NO_TOKEN = ("Error: The VANTOR_TOKEN environment variable is not set. Please set this variable or login with "
            "`quvo login` to use remote authentication.\n")
NEW_KEY = ("A new JQD encryption key was saved to /persistent/encryption/dravik.key at the [Storage].Persistent "
           "location.\n")
PROMPT = ("This command will rotate the encryption key. Encrypted values in the database will be rotated to use the "
          "new key. Encrypted values in the configuration file will need to be manually updated. All existing API "
          "tokens will not work after rotating the encryption key and new ones will need to be generated after the "
          "rotation.\n\nWould you like to continue (press Y to confirm, any other key to cancel)?\n> ")
KEY_TEXT = re.compile(r"[0-9a-f]{1024}")
# A payload: base64 of a 24-byte nonce, the sealed value and its 16-byte tag.
OVERHEAD = 24 + 16


def stop_with_input_open(case, args, sig, **start):
    """quvo with a standard input that stays open and silent (a pipe whose writer the test keeps), ended by
    sig: its Result."""
    reader, writer = os.pipe()
    try:
        p = case.start(args, stdin=reader, **start)
        os.close(reader)
        return case.stop_with(p, sig)
    finally:
        os.close(writer)



class QuvoCaseSerial:
    """Numbers that make bucket names of one test run distinct."""
    _numbers = itertools.count()

    @classmethod
    def next(cls):
        return next(cls._numbers)


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


# The program keeps a key in memory combined with this constant; its first 32 bytes in that form key the
# secretbox that seals a value.
KEY_MASK = bytes([0x5b, 0xc2, 0x19, 0x8e, 0x73, 0xd4, 0x0a, 0xe6, 0x31, 0x9f])
SODIUM = ctypes.CDLL("libsodium.so.23")


def open_value(key_text, line):
    """The plain value of a printed payload under the key text, or None when the key does not open it."""
    stored = bytes.fromhex(key_text)
    cipher_key = bytes(b ^ KEY_MASK[i % len(KEY_MASK)] for i, b in enumerate(stored[:32]))
    payload = base64.b64decode(line, validate=True)
    nonce, sealed = payload[:24], payload[24:]
    plain = ctypes.create_string_buffer(len(sealed) - 16)
    if SODIUM.crypto_secretbox_open_easy(plain, sealed, ctypes.c_ulonglong(len(sealed)), nonce, cipher_key) != 0:
        return None
    return plain.raw.decode()


class Generate(quvo_harness.QuvoCase):
    def test_key_text_on_standard_output(self):
        first = self.quvo(["encrypt", "generate"], mode="bare")
        second = self.quvo(["encrypt", "generate", "-o", "json"], mode="bare")
        for r in (first, second):
            self.assertEqual((r.err, r.rc), ("", 0))
            self.assertRegex(r.out, r"\A[0-9a-f]{1024}\Z")  # no line feed
        self.assertNotEqual(first.out, second.out)

    def test_file_out(self):
        path = os.path.join(self.work, "dravik.key")
        self.check(["encrypt", "generate", "--file-out", path], mode="bare")
        with open(path) as f:
            key = f.read()
        self.assertTrue(KEY_TEXT.fullmatch(key), key)
        self.assertModes((path,), (0o600,))
        self.assertEqual(sorted(os.listdir(self.work)), ["dravik.key"])

    def test_file_out_over_an_existing_file_keeps_its_owner_and_mode(self):
        # As a truncation would: the server's account keeps its key file when root writes it.
        path = os.path.join(self.work, "dravik.key")
        with open(path, "w") as f:
            f.write("old")
        owners = [(os.geteuid(), os.getegid())] + ([(65534, 65534)] if os.geteuid() == 0 else [])
        for (uid, gid), before in itertools.product(owners, (0o640, 0o644, 0o600)):
            with self.subTest(uid=uid, mode=oct(before)):
                os.chown(path, uid, gid)
                os.chmod(path, before)
                self.check(["encrypt", "generate", "--file-out=" + path], mode="bare")
                with open(path) as f:
                    self.assertTrue(KEY_TEXT.fullmatch(f.read()))
                st = os.stat(path)
                self.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)), (uid, gid, before))
        self.assertEqual(sorted(os.listdir(self.work)), ["dravik.key"])

    def test_file_out_replaces_a_link_not_its_target(self):
        target = os.path.join(self.work, "elsewhere")
        with open(target, "w") as f:
            f.write("keep me")
        os.chmod(target, 0o644)
        link = os.path.join(self.work, "dravik.key")
        os.symlink(target, link)
        self.check(["encrypt", "generate", "--file-out", link], mode="bare")
        self.assertFalse(os.path.islink(link))
        self.assertEqual(mode_of(link), 0o600)
        with open(link) as f:
            self.assertTrue(KEY_TEXT.fullmatch(f.read()))
        with open(target) as f:
            self.assertEqual(f.read(), "keep me")
        self.assertEqual(mode_of(target), 0o644)

    def test_file_out_to_a_stream_is_written_in_place(self):
        # A link like /dev/stdout, made in the work folder so that a regression replaces nothing of the host's:
        # it leads to the pipe the harness reads, where the key must arrive, and the link stays.
        link = os.path.join(self.work, "stdout")
        os.symlink("/proc/self/fd/1", link)
        r = self.quvo(["encrypt", "generate", "--file-out=" + link], mode="bare")
        self.assertEqual((r.err, r.rc), ("", 0))
        self.assertRegex(r.out, r"\A[0-9a-f]{1024}\Z")
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.listdir(self.work), ["stdout"])

    def test_file_out_to_a_named_pipe(self):
        fifo = os.path.join(self.work, "fifo")
        os.mkfifo(fifo)
        # Without a reader, the wait for one ends on a signal.
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                r = self.stop_with(self.start(["encrypt", "generate", "--file-out", fifo], mode="bare"), sig)
                self.assertEqual((r.out, r.err, r.rc), ("", "Error: open %s: context canceled\n" % fifo, 1))
        # A reader that comes later gets the key, and the pipe stays.
        p = self.start(["encrypt", "generate", "--file-out", fifo], mode="bare")
        time.sleep(0.3)
        with open(fifo) as reader:
            key = reader.read()
        out, err = p.communicate(timeout=60)
        self.assertEqual((out, err, p.returncode), ("", "", 0))
        self.assertTrue(KEY_TEXT.fullmatch(key), key)
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))
        self.assertEqual(os.listdir(self.work), ["fifo"])

    def test_file_errors(self):
        missing = os.path.join(self.work, "no", "dravik.key")
        self.check_error(["encrypt", "generate", "--file-out", missing],
                         "open %s: no such file or directory" % missing, mode="bare")
        self.check_error(["encrypt", "generate", "--file-out", self.work], "open %s: is a directory" % self.work,
                         mode="bare")
        self.assertEqual(os.listdir(self.work), [])


class Encrypt(quvo_harness.QuvoCase):
    def setUp(self):
        super().setUp()
        self.data = os.path.join(self.work, "data")
        os.makedirs(os.path.join(self.data, "persistent"))
        self.stored = os.path.join(self.data, "persistent", "encryption", "dravik.key")
        self.conf = self.configure("[Server]\nDataDir = %s\n" % self.data)

    def configure(self, text):
        path = os.path.join(self.work, "dravik-%d.conf" % len(os.listdir(self.work)))
        with open(path, "w") as f:
            f.write(text)
        return path

    def encrypt(self, stdin, conf=None, env=None):
        extra = {"DRAVIK_CONFIG": conf or self.conf}
        extra.update(env or {})
        return self.quvo(["encrypt"], mode="bare", env=extra, stdin=stdin)

    def assertPayload(self, line, value):
        self.assertTrue(line.endswith("\n"), line)
        self.assertEqual(len(base64.b64decode(line[:-1], validate=True)), OVERHEAD + len(value.encode()), line)

    def test_key_made_once_then_reused(self):
        first = self.encrypt("s3cr=t\n")
        self.assertEqual((first.err, first.rc), ("", 0))
        payload, rest = first.out.split("\n", 1)
        self.assertPayload(payload + "\n", "s3cr=t")
        self.assertEqual(rest, NEW_KEY)
        with open(self.stored) as f:
            key = f.read()
        self.assertTrue(KEY_TEXT.fullmatch(key), key)
        self.assertModes((self.stored,), (0o600,))

        for value, stdin in [("s3cr=t", "s3cr=t\n"), ("no line feed", "no line feed"), ("", ""),
                             ("first line", "first line\nsecond line\n")]:
            with self.subTest(stdin):
                r = self.encrypt(stdin)
                self.assertEqual((r.err, r.rc), ("", 0))
                self.assertPayload(r.out, value)
        with open(self.stored) as f:
            self.assertEqual(f.read(), key)
        self.assertEqual(self.targets(), [])

    def test_first_runs_together_make_one_key(self):
        # Every run makes the key before it reads its value, so eight started at once all race to create it.
        for attempt in range(3):
            data = os.path.join(self.work, "data-%d" % attempt)
            os.makedirs(os.path.join(data, "persistent"))
            conf = self.configure("[Server]\nDataDir = %s\n" % data)
            env = self.env("bare", {"DRAVIK_CONFIG": conf})
            runs = [subprocess.Popen(quvo_harness.command(["encrypt"]), env=env, cwd=self.work, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(8)]
            outs = [p.communicate("value %d\n" % i, timeout=60) + (p.returncode,) for i, p in enumerate(runs)]
            with open(os.path.join(data, "persistent", "encryption", "dravik.key")) as f:
                key = f.read()
            self.assertEqual(sorted(os.listdir(os.path.join(data, "persistent", "encryption"))), ["dravik.key"])
            self.assertEqual(sum(out.count(NEW_KEY) for out, _, _ in outs), 1, outs)
            for i, (out, err, rc) in enumerate(outs):
                self.assertEqual((err, rc), ("", 0))
                line = out.split("\n", 1)[0]
                self.assertEqual(open_value(key, line), "value %d" % i, "run %d of attempt %d" % (i, attempt))

    def s3_runs_together(self, endpoint, bucket, prefix, count=6):
        """count first runs started at once against S3 persistent storage; their (out, err, rc)."""
        conf = self.configure("[Server]\nDataDir = %s\n[Storage]\nPersistent = s3\n"
                              "[S3Storage \"persistent\"]\nBucket = %s\nPrefix = %s\nRegion = us-east-1\n"
                              "Endpoint = %s\nS3ForcePathStyle = true\n" % (self.data, bucket, prefix, endpoint))
        env = self.env("bare", {"DRAVIK_CONFIG": conf, "AWS_ACCESS_KEY_ID": "S3RVER",
                                "AWS_SECRET_ACCESS_KEY": "S3RVER", "AWS_EC2_METADATA_DISABLED": "true"})
        runs = [subprocess.Popen(quvo_harness.command(["encrypt"]), env=env, cwd=self.work, stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(count)]
        return [p.communicate("value %d\n" % i, timeout=60) + (p.returncode,) for i, p in enumerate(runs)]

    def assertEveryValueOpens(self, key, outs, what):
        self.assertTrue(KEY_TEXT.fullmatch(key), key)
        for i, (out, err, rc) in enumerate(outs):
            # (Standard error holds the warning that the other storage classes use the default location.)
            self.assertEqual(rc, 0, err)
            self.assertNotIn("Error", err)
            line = out.split("\n", 1)[0]
            self.assertEqual(open_value(key, line), "value %d" % i, "run %d of %s" % (i, what))

    def test_first_runs_together_against_s3_make_one_key(self):
        # A peer that refuses to create what exists ("If-None-Match: *") lets exactly one run store its key;
        # every other run must seal with that one, not with the key it made itself.
        for attempt in range(3):
            bucket = "race-%d-%d" % (os.getpid(), QuvoCaseSerial.next())
            self.serve({"prefix": "/%s/" % bucket, "objects": {"if_none_match": True}})
            outs = self.s3_runs_together(self.address, bucket, "p")
            stored = "/%s/p/encryption/dravik.key" % bucket
            with urllib.request.urlopen(self.address + stored) as r:
                key = r.read().decode()
            self.assertEveryValueOpens(key, outs, "attempt %d" % attempt)
            self.assertEqual(sum(out.count(NEW_KEY) for out, _, _ in outs), 1, outs)
            puts = [q for q in self.requests() if q["method"] == "PUT" and q["target"] == stored]
            self.assertGreaterEqual(len(puts), 1)
            self.assertTrue(all(dict((n.lower(), v) for n, v in q["headers"]).get("if-none-match") == "*"
                                for q in puts), puts)

    def test_key_made_once_then_reused_on_s3rver(self):
        # s3rver takes the create-only write like any other: the first run stores its key straight at its
        # place, later runs read it. (It ignores "If-None-Match: *", so it cannot stand in for S3 in a race:
        # a store of another run can still land after a run read its key back.)
        endpoint = os.environ.get("QV_TEST_S3")
        if not endpoint:
            self.skipTest("QV_TEST_S3 is not set (scripts/test starts s3rver)")
        bucket = "qv-key-%d-%d" % (os.getpid(), QuvoCaseSerial.next())
        urllib.request.urlopen(urllib.request.Request(endpoint + "/" + bucket, method="PUT")).close()
        outs = self.s3_runs_together(endpoint, bucket, "p", count=1) + self.s3_runs_together(endpoint, bucket, "p", count=1)
        self.assertEqual([out.count(NEW_KEY) for out, _, _ in outs], [1, 0])
        with urllib.request.urlopen("%s/%s/p/encryption/dravik.key" % (endpoint, bucket)) as r:
            key = r.read().decode()
        self.assertEveryValueOpens(key, outs[:1], "the first run")
        self.assertEveryValueOpens(key, outs[1:], "the second run")
        with urllib.request.urlopen("%s/%s?list-type=2" % (endpoint, bucket)) as r:
            self.assertEqual(re.findall(r"<Key>([^<]*)</Key>", r.read().decode()), ["p/encryption/dravik.key"])

    def test_environment_key_wins(self):
        key = self.quvo(["encrypt", "generate"], mode="bare").out
        r = self.encrypt("value\n", env={"VANTOR_ENCRYPTION_KEY": key})
        self.assertEqual((r.err, r.rc), ("", 0))
        self.assertPayload(r.out, "value")
        self.assertFalse(os.path.exists(self.stored))

    def test_failures(self):
        r = self.encrypt("value\n", env={"VANTOR_ENCRYPTION_KEY": "abc"})
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith("Error: Error initializing encryption: Could not initialize encryption key "
                                         "from the non-empty VANTOR_ENCRYPTION_KEY environment variable: "), r.err)
        bad = self.configure("[Server]\nDataDir = %s\n[Storage]\nPersistent = ftp\n" % self.data)
        self.assertEqual(vars(self.encrypt("value\n", conf=bad)),
                         {"rc": 1, "out": "", "err": "Error: Invalid storage setting 'ftp' for '[Storage].Persistent'\n"})
        self.assertFalse(os.path.exists(self.stored))

    def test_a_value_is_bounded(self):
        limit = 4 << 20
        for value, stdin in [("v" * limit, "v" * limit + "\n"), ("v" * limit, "v" * limit)]:
            with self.subTest(length=len(stdin)):
                r = self.encrypt(stdin)
                self.assertEqual((r.err, r.rc), ("", 0))
                self.assertPayload(r.out.split("\n", 1)[0] + "\n", value)
        r = self.encrypt("v" * (limit + 1) + "\n")
        self.assertEqual((r.out, r.err, r.rc), ("", "Error: read /dev/stdin: larger than 4MB\n", 1))

    def test_a_legacy_key_file_is_read_as_a_small_file(self):
        migrate = "Error: Error initializing encryption: Could not migrate the encryption key file to persistent storage: "
        fifo = os.path.join(self.work, "legacy.fifo")
        os.mkfifo(fifo)
        conf = self.configure("[Server]\nDataDir = %s\nEncryptionKeyPath = %s\n" % (self.data, fifo))
        r = stop_with_input_open(self, ["encrypt"], signal.SIGTERM, mode="bare", env={"DRAVIK_CONFIG": conf})
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.endswith(migrate + "context canceled\n"), r.err)
        # A file far larger than a key is refused before anything is stored.
        large = os.path.join(self.work, "legacy.key")
        with open(large, "w") as f:
            f.write("a" * ((4 << 20) + 1))
        r = self.encrypt("value\n", conf=self.configure("[Server]\nDataDir = %s\nEncryptionKeyPath = %s\n"
                                                         % (self.data, large)))
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.endswith(migrate + "read %s: larger than 4MB\n" % large), r.err)
        self.assertFalse(os.path.exists(self.stored))

    def test_closed_standard_descriptors_are_the_null_device(self):
        key = self.quvo(["encrypt", "generate"], mode="bare").out
        env = self.env("bare", {"DRAVIK_CONFIG": self.conf, "VANTOR_ENCRYPTION_KEY": key})
        # A closed standard input reads as the null device does, at once.
        runs = [subprocess.run(quvo_harness.command(["encrypt"]), env=env, cwd=self.work, capture_output=True,
                               text=True, timeout=30, **start)
                for start in ({"stdin": subprocess.DEVNULL}, {"preexec_fn": lambda: os.close(0)})]
        self.assertEqual([(r.returncode, r.stdout, r.stderr) for r in runs[1:]],
                         [(runs[0].returncode, runs[0].stdout, runs[0].stderr)])
        # With standard output and error closed, the value is sealed and written where nothing is kept,
        # not into a descriptor of the program's own.
        reader, writer = os.pipe()
        p = subprocess.Popen(quvo_harness.command(["encrypt"]), env=env, cwd=self.work, stdin=reader,
                             preexec_fn=lambda: (os.close(1), os.close(2)))
        os.close(reader)
        try:
            deadline = time.monotonic() + 20
            while not quvo_harness.wants_signals(p.pid) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual([os.readlink("/proc/%d/fd/%d" % (p.pid, fd)) for fd in (1, 2)], ["/dev/null"] * 2)
            os.write(writer, b"value\n")
        finally:
            os.close(writer)
        self.assertEqual(p.wait(timeout=30), 0)

    def test_two_programs_reading_one_input(self):
        # Two runs share one standard input; each seals a whole line of it or fails saying why, and never
        # seals a part of a line or the end of input that the other's read made it see.
        key = self.quvo(["encrypt", "generate"], mode="bare").out
        env = {"DRAVIK_CONFIG": self.conf, "VANTOR_ENCRYPTION_KEY": key}
        lines = ["a-rather-long-first-value", "b", "third"]
        text = "".join(line + "\n" for line in lines).encode()
        shared = "Error: read /dev/stdin: another program is reading the same input: no line was read whole\n"

        def check(runs):
            sealed = []
            for out, err, rc in runs:
                if rc != 0:
                    self.assertEqual((out, err, rc), ("", shared, 1))
                    continue
                self.assertEqual(err, "")
                sealed.append(open_value(key, out.strip()))
            self.assertLessEqual(set(sealed), set(lines))
            self.assertEqual(len(set(sealed)), len(sealed), sealed)

        def both(stdin, feed=None):
            ps = [self.start(["encrypt"], mode="bare", env=env, stdin=stdin) for _ in range(2)]
            os.close(stdin)
            if feed:
                feed(ps)
            return [p.communicate(timeout=60) + (p.returncode,) for p in ps]

        def lines_while_both_wait(writer):
            def feed(ps):
                deadline = time.monotonic() + 20
                while not all(quvo_harness.wants_signals(p.pid) for p in ps) and time.monotonic() < deadline:
                    time.sleep(0.01)
                time.sleep(0.3)
                os.write(writer, text)
                os.close(writer)
            return feed

        path = os.path.join(self.work, "values")
        with open(path, "wb") as f:
            f.write(text)
        for attempt in range(20):
            with self.subTest(kind="pipe", attempt=attempt):
                reader, writer = os.pipe()
                check(both(reader, lines_while_both_wait(writer)))
            with self.subTest(kind="file", attempt=attempt):
                check(both(os.open(path, os.O_RDONLY)))

    def test_the_wait_for_a_value_ends_on_a_signal(self):
        env = {"DRAVIK_CONFIG": self.conf}
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                r = stop_with_input_open(self, ["encrypt"], sig, mode="bare", env=env)
                self.assertEqual((r.out, r.err, r.rc), ("", "Error: context canceled\n", 1))
        # At a terminal the value is read without echo; Ctrl-C ends the wait and puts echo back.
        rc, shown, echo = self.on_terminal(["encrypt"], self.env("bare", env), b"half-typ\x03")
        self.assertTrue(echo)
        self.assertEqual((rc, shown), (1, "Encryption: Enter the plain text value below.\r\n"
                                          "Error: context canceled\r\n"))


class Rotate(quvo_harness.QuvoCase):
    def rotate(self, args, answers, stdin="", token=True):
        self.serve({"method": "POST", "path": "/__api__/encryption/rotate", "responses": answers})
        open(self.log, "w").close()
        return self.quvo(["encrypt", "rotate"] + args, stdin=stdin, env=None if token else {"VANTOR_TOKEN": ""})

    def report(self, id, values):
        return ("Key rotation with ID '%d' in progress. The following values are encrypted in the server's "
                "configuration and have been re-encrypted with the new encryption key:\n\n%s\n\nPlease update these "
                "configuration values wherever they are stored and restart the server. Restarting the server will "
                "verify the new encryption key against the encrypted configuration values and rotate any encrypted "
                "database values.\n") % (id, values)

    VALUES = {"id": 12, "encrypted_values": [{"key": "Database.PostgresPassword", "value": "c2VjcmV0"},
                                             {"key": "Server.Empty", "value": ""},
                                             {"key": "Git.Token", "value": "dG9r"}]}

    def test_confirmed(self):
        for answer in ("yes\n", "  YES \n", "y\n", "Y\n"):
            with self.subTest(answer):
                r = self.rotate([], [{"json": self.VALUES}], stdin=answer)
                self.assertEqual((r.out, r.err, r.rc),
                                 (PROMPT + self.report(12, "Database.PostgresPassword = c2VjcmV0\nGit.Token = dG9r"),
                                  "", 0))
                self.assertEqual(self.targets(), ["POST /__api__/encryption/rotate"])

    def test_cancelled(self):
        for stdin, after in [("n\n", ""), ("\n", ""), ("yes please\n", ""), ("", "Error reading input: EOF\n"),
                             ("yes", "Error reading input: EOF\n")]:
            with self.subTest(stdin):
                r = self.rotate([], [{"json": self.VALUES}], stdin=stdin)
                self.assertEqual((r.out, r.err, r.rc), (PROMPT + after, "", 0))
                self.assertEqual(self.targets(), [])

    def test_an_endless_answer_is_bounded(self):
        self.serve({"method": "POST", "path": "/__api__/encryption/rotate", "responses": [{"json": self.VALUES}]})
        open(self.log, "w").close()
        with open("/dev/zero", "rb") as zero:
            p = self.start(["encrypt", "rotate"], stdin=zero)
        try:
            out, err = p.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            self.fail("quvo still read its answer after 30 s")
        self.assertEqual((out, err, p.returncode),
                         (PROMPT + "Error reading input: read /dev/stdin: larger than 4KB\n", "", 0))
        self.assertEqual(self.targets(), [])

    def test_the_wait_for_an_answer_ends_on_a_signal(self):
        self.serve({"method": "POST", "path": "/__api__/encryption/rotate", "responses": [{"json": self.VALUES}]})
        open(self.log, "w").close()
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                r = stop_with_input_open(self, ["encrypt", "rotate"], sig)
                self.assertEqual((r.out, r.err, r.rc), (PROMPT, "Error: context canceled\n", 1))
        self.assertEqual(self.targets(), [])

    def test_quiet_and_json(self):
        none = ("Key rotation with ID '4' in progress. No encrypted configuration values were found, nothing to "
                "manually rotate. Please restart the server. Restarting the server will rotate any encrypted database "
                "values.\n")
        cases = [
            (["-q"], {"id": 4, "encrypted_values": None}, none),
            (["--quiet"], {"id": 4, "encrypted_values": [{"key": "A.B", "value": ""}]}, none),
            (["-q", "-o", "json"], self.VALUES, json.dumps(self.VALUES, indent=2) + "\n"),
            (["-q", "-o", "json"], {"id": 4}, json.dumps({"id": 4, "encrypted_values": None}, indent=2) + "\n"),
        ]
        for args, answer, out in cases:
            with self.subTest(args=args, answer=answer):
                r = self.rotate(args, [{"json": answer}], stdin="n\n")
                self.assertEqual((r.out, r.err, r.rc), (out, "", 0))
                self.assertEqual(self.targets(), ["POST /__api__/encryption/rotate"])

    def test_errors(self):
        r = self.rotate(["-q"], [{"json": self.VALUES}], token=False)
        self.assertEqual((r.out, r.err, r.rc), ("", NO_TOKEN, 1))
        # The question comes before the client.
        r = self.rotate([], [{"json": self.VALUES}], stdin="y\n", token=False)
        self.assertEqual((r.out, r.err, r.rc), (PROMPT, NO_TOKEN, 1))
        r = self.rotate(["-q"], [quvo_harness.api_error(409, "a rotation is already in progress")])
        self.assertEqual((r.out, r.err, r.rc), ("", "Error: a rotation is already in progress\n", 1))
        self.assertEqual(self.targets(), ["POST /__api__/encryption/rotate"])


if __name__ == "__main__":
    quvo_harness.main()
