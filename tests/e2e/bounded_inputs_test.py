"""End-to-end tests of the files quvo reads whole (the configuration file, the S3 shared files and token
files, the stored encryption key, the bulk inputs and package lists) when they name an endless device, a
huge sparse file or a named pipe without a writer: each run ends with status 1 and a clear text, within a
bounded time and memory, and the wait for a writer ends on SIGINT. Run: bounded_inputs_test.py PATH_TO_QUVO."""
import os
import resource
import subprocess

import quvo_harness

# The memory the programs may take; an input read without bound meets it long before its end.
MEMORY_CAP = 2 << 30
# Far more than any bounded run needs, far less than reading 100 GB takes.
WITHIN = 30

SOURCES = {"sources": [{"id": 1, "name": "loc", "type": 0}, {"id": 2, "name": "cc", "type": 2},
                       {"id": 3, "name": "py", "type": 10}]}
LIST = ("GET", "/sources", [{"json": SOURCES}])


def memory_cap_works():
    """Whether quvo starts under the cap: a build with AddressSanitizer reserves terabytes of address
    space for its shadow memory and cannot."""
    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))
    done = subprocess.run(quvo_harness.command(["--help"]), preexec_fn=cap, capture_output=True,
                          env={"PATH": "/usr/bin:/bin"})
    return done.returncode == 0




class BoundedInputs(quvo_harness.RuleCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.capped = memory_cap_works()

    def setUp(self):
        super().setUp()
        self.data = os.path.join(self.work, "data")
        os.makedirs(os.path.join(self.data, "persistent"))

    def conf(self, extra=""):
        path = os.path.join(self.work, "dravik-%d.conf" % len(os.listdir(self.work)))
        with open(path, "w") as f:
            f.write("[Server]\nDataDir = %s\n%s" % (self.data, extra))
        return path

    def s3_conf(self):
        # The key lives in S3 storage: the shared files are read when its client is made, the token files
        # when its first request needs credentials, before anything is sent.
        return self.conf("[Storage]\nPersistent = s3\n[S3Storage \"persistent\"]\nBucket = b\nRegion = us-east-1\n"
                         "Endpoint = http://127.0.0.1:1\nS3ForcePathStyle = true\n")

    def run_capped(self, args, env, kind, stdin=subprocess.DEVNULL):
        """quvo's Result; a run on a named pipe gets SIGINT once it waits. Fails when the run takes longer
        than WITHIN seconds."""
        preexec = None
        if self.capped:
            def preexec():
                resource.setrlimit(resource.RLIMIT_AS, (MEMORY_CAP, MEMORY_CAP))
        rc, out, err = quvo_harness.run_within(quvo_harness.command(args), WITHIN, interrupt=kind == "fifo",
                                               env=env, cwd=self.work, preexec_fn=preexec, stdin=stdin)
        if rc is None:
            self.fail("quvo %s did not end within %d s: %r" % (" ".join(args), WITHIN, (out, err[-2000:])))
        return quvo_harness.Result(rc, out, err)

    def test_every_named_file(self):
        home_credentials = os.path.join(self.home, ".aws", "credentials")
        stored_key = os.path.join(self.data, "persistent", "encryption", "dravik.key")
        requirements = os.path.join(self.work, "req.txt")
        no_keys = {"AWS_EC2_METADATA_DISABLED": "true"}
        # name: (where the input goes or None for a path of the work folder, how the run is set up from the
        # path: (args, mode, env, rules), the text the error ends with for each kind).
        small = {"zero": "read {p}: larger than 4MB", "sparse": "read {p}: larger than 4MB",
                 "fifo": "context canceled"}
        bulk = {"zero": "read {p}: is a device", "sparse": "read {p}: larger than 256MB", "fifo": "context canceled"}
        cases = {
            "DRAVIK_CONFIG": (None, lambda p: (["encrypt"], "bare", {"DRAVIK_CONFIG": p}, []), small),
            "AWS_SHARED_CREDENTIALS_FILE": (None, lambda p: (["encrypt"], "bare", dict(
                no_keys, DRAVIK_CONFIG=self.s3_conf(), AWS_SHARED_CREDENTIALS_FILE=p), []), small),
            "AWS_CONFIG_FILE": (None, lambda p: (["encrypt"], "bare", dict(
                no_keys, DRAVIK_CONFIG=self.s3_conf(), AWS_CONFIG_FILE=p), []), small),
            "~/.aws/credentials": (home_credentials, lambda p: (["encrypt"], "bare", dict(
                no_keys, DRAVIK_CONFIG=self.s3_conf()), []), small),
            "AWS_WEB_IDENTITY_TOKEN_FILE": (None, lambda p: (["encrypt"], "bare", dict(
                no_keys, DRAVIK_CONFIG=self.s3_conf(), AWS_WEB_IDENTITY_TOKEN_FILE=p, AWS_ROLE_ARN="arn:r",
                AWS_ENDPOINT_URL_STS="http://127.0.0.1:1"), []), small),
            "AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE": (None, lambda p: (["encrypt"], "bare", dict(
                no_keys, DRAVIK_CONFIG=self.s3_conf(), AWS_CONTAINER_CREDENTIALS_FULL_URI="http://127.0.0.1:1/c",
                AWS_CONTAINER_AUTHORIZATION_TOKEN_FILE=p), []), small),
            # Another account may own the storage folder: what it puts there is refused, or bounded.
            "stored key": (stored_key, lambda p: (["encrypt"], "bare", {"DRAVIK_CONFIG": self.conf()}, []),
                           {"zero": "read {p}: not a regular file",
                            "sparse": "Encryption keys must be 512 bytes when decoded",
                            "fifo": "read {p}: not a regular file"}),
            "create bulk-metadata --path": (None, lambda p: (["create", "bulk-metadata", "--path=" + p], "remote",
                                                             {}, []), bulk),
            "create bulk-metadata --csv-in": (None, lambda p: (["create", "bulk-metadata", "--csv-in=" + p],
                                                               "remote", {}, []), bulk),
            "create bulk-blocklist-rules --path": (None, lambda p: (
                ["create", "bulk-blocklist-rules", "--path=" + p], "remote", {}, []), bulk),
            "add --file-in (local)": (None, lambda p: (["add", "--source=loc", "--file-in=" + p], "remote", {},
                                                       [LIST]), bulk),
            "add --file-in (curated-cran)": (None, lambda p: (["add", "--source=cc", "--file-in=" + p], "remote",
                                                              {}, [LIST]), bulk),
            "update --file-in": (None, lambda p: (["update", "--source=py", "--file-in=" + p], "remote", {},
                                                  [LIST]), bulk),
            "update --file-in, an included file": (None, lambda p: (
                ["update", "--source=py", "--file-in=" + requirements], "remote", {}, [LIST]), bulk),
        }
        with open(requirements, "w") as f:
            f.write("requests\n-r included\n")
        for name, (place, setup, texts) in cases.items():
            for kind, text in texts.items():
                with self.subTest(name, kind=kind):
                    path = place or os.path.join(self.work, "included" if "included" in name else "input")
                    quvo_harness.make_endless_input(kind, path)
                    try:
                        args, mode, extra, rules = setup(path)
                        self.answer(rules)
                        r = self.run_capped(args, self.env(mode, extra), kind)
                        self.assertEqual((r.out, r.rc), ("", 1), r.err[-2000:])
                        self.assertIn(text.format(p=path), r.err)
                        self.assertNotIn("bad_alloc", r.err)
                    finally:
                        os.remove(path)
                    # Nothing is sent: the source list is the only question asked.
                    self.assertEqual([t for t in self.targets() if t != "GET /__api__/sources"], [])

    def test_standard_input(self):
        # Standard input is bounded as --path is: an endless device, a huge file or a writer that never
        # stops ends in the reader's failure, before anything is parsed or sent.
        refused = "Failed to read STDIN: 'read /dev/stdin: larger than 256MB'\n"
        sparse = os.path.join(self.work, "sparse")
        quvo_harness.make_endless_input("sparse", sparse)
        for command in ("bulk-metadata", "bulk-blocklist-rules"):
            for kind in ("zero", "sparse", "pipe"):
                with self.subTest(command, kind=kind):
                    writer = None
                    if kind == "pipe":
                        writer = subprocess.Popen(["yes", "p,k,v"], stdout=subprocess.PIPE)
                        stdin = writer.stdout
                    else:
                        stdin = open("/dev/zero" if kind == "zero" else sparse, "rb")
                    try:
                        r = self.run_capped(["create", command], self.env("remote"), kind, stdin=stdin)
                    finally:
                        stdin.close()
                        if writer:
                            writer.kill()
                            writer.wait()
                    self.assertEqual((r.out, r.err, r.rc), ("", refused, 1))
                    self.assertEqual(self.targets(), [])

    def peak(self, args, env, stdin_path=None):
        """(status, standard error, peak resident memory in bytes) of one quvo run."""
        with open(os.path.join(self.work, "err"), "w+") as err, \
                open(stdin_path or os.devnull, "rb") as stdin:
            p = subprocess.Popen(quvo_harness.command(args), stdin=stdin, stdout=subprocess.DEVNULL, stderr=err,
                                 env=env, cwd=self.work)
            try:
                _, status, usage = os.wait4(p.pid, 0)
            finally:
                p.returncode = 0  # reaped here
            err.seek(0)
            return os.waitstatus_to_exitcode(status), err.read(), usage.ru_maxrss * 1024

    def test_what_an_input_becomes_stays_near_its_size(self):
        # A record of millions of empty fields, or a list of millions of short lines, once held a string
        # object (32 bytes and more) for every byte or two of the file: peak memory was forty times the
        # file. What a run takes beyond a run on a tiny file stays within a few times the file's size.
        size = 32 << 20
        bulk_answer = [("POST", "/metadata/records/bulk", [{"json": {"affected": [], "rejected": []}}])]
        cases = {
            # name: (file text, tiny text, args, rules, status, error)
            "metadata header of empty columns": (",".join([""] * size), "package_name", ["create", "bulk-metadata"],
                                                 bulk_answer, 0, ""),
            "metadata rows": ("package_name\n" + "a\n" * (size // 2), "package_name\na\n",
                              ["create", "bulk-metadata"], [], 1,
                              "Error: unable to parse input: more than 100000 records\n"),
            "local package list": ("a\n" * (size // 2), "a\n", ["add", "--source=loc"], [LIST], 1,
                                   "Error: the list names more than 100000 packages\n"),
            "curated package list": ("a\n" * (size // 2), "a\n", ["add", "--source=cc"], [LIST], 1,
                                     "Error: the list names more than 100000 packages\n"),
        }
        for name, (text, tiny, args, rules, rc, message) in cases.items():
            with self.subTest(name):
                option = "--csv-in=" if args[1] == "bulk-metadata" else "--file-in="
                peaks = []
                for content in (tiny, text):
                    path = self.write("list.csv", content)
                    self.answer(rules)
                    peaks.append(self.peak(args + [option + path], self.env("remote")))
                status, err, peak = peaks[1]
                self.assertEqual((status, err if message else ""), (rc, message), err[-2000:])
                self.assertLessEqual(peak - peaks[0][2], 4 * size,
                                     "%d MB beyond the tiny run's for %d MB" % ((peak - peaks[0][2]) >> 20, size >> 20))


if __name__ == "__main__":
    quvo_harness.main()
