"""End-to-end tests of quvo's bootstrap commands: bootstrap keys (the key pair files), bootstrap signature and
bootstrap token (the signed message, exchanged at the fake server for a token).
Run: bootstrap_commands_test.py PATH_TO_QUVO."""
import base64
import json
import os
import re
import signal
import stat
import subprocess
import time

import quvo_harness

PASTE = ("Paste this key without newlines or spaces in the [Bootstrap].PublicKey config setting or set the "
         "VANTOR_BOOTSTRAP_PUBLICKEY environment variable:\n\n")
EXISTS = "Keys already exist, add the --overwrite flag, or specify a different directory with the --destination flag: "
MESSAGE = re.compile(r"Brenn Vantor \| (\d+)$")


def pretty(value):
    return json.dumps(value, indent=2) + "\n"


def read(path):
    with open(path) as f:
        return f.read()


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class Case(quvo_harness.QuvoCase):
    def setUp(self):
        super().setUp()
        self.keys = os.path.join(self.home, ".jqd", "keys")

    def keys_run(self, args=(), **kwargs):
        return self.quvo(["bootstrap", "keys"] + list(args), mode="bare", **kwargs)

    def make_keys(self, folder=None):
        r = self.keys_run(["--destination=" + folder] if folder else [])
        self.assertEqual((r.err, r.rc), ("", 0), r)
        return os.path.join(folder or self.keys, "private.key"), os.path.join(folder or self.keys, "public.key")

    def check_pair(self, private_pem, encoded_public):
        """The private key is PKCS#1 under "PRIVATE KEY", and the encoded public key is base64 of its public half's
        PEM text, PKCS#1 under "PUBLIC KEY" (openssl reads both forms by their traditional labels)."""
        public_pem = base64.b64decode(encoded_public, validate=True).decode()
        self.assertTrue(private_pem.startswith("-----BEGIN PRIVATE KEY-----\n"), private_pem[:40])
        self.assertTrue(public_pem.startswith("-----BEGIN PUBLIC KEY-----\n"), public_pem[:40])
        priv = os.path.join(self.work, "check-priv.pem")
        with open(priv, "w") as f:
            f.write(private_pem.replace("PRIVATE KEY", "RSA PRIVATE KEY"))
        pub = os.path.join(self.work, "check-pub.pem")
        with open(pub, "w") as f:
            f.write(public_pem.replace("PUBLIC KEY", "RSA PUBLIC KEY"))
        text = subprocess.run(["openssl", "rsa", "-in", priv, "-noout", "-text", "-modulus"], capture_output=True,
                              text=True, check=True).stdout
        self.assertIn("Private-Key: (2048 bit, 2 primes)", text)
        public_modulus = subprocess.run(["openssl", "rsa", "-RSAPublicKey_in", "-in", pub, "-noout", "-modulus"],
                                        capture_output=True, text=True, check=True).stdout
        self.assertIn(public_modulus, text)
        return pub


class Keys(Case):
    def test_written_to_the_home_folder(self):
        r = self.keys_run()
        private, public = os.path.join(self.keys, "private.key"), os.path.join(self.keys, "public.key")
        encoded = base64.b64encode(read(public).encode()).decode()
        self.assertEqual((r.out, r.err, r.rc),
                         ("The JQD private key has been written to %s.\n%s%s\n" % (self.shown(private), PASTE, encoded),
                          "", 0))
        self.check_pair(read(private), encoded)
        self.assertModes((private, public), (0o600, 0o644))
        self.assertModes((self.keys, os.path.dirname(self.keys)), (0o700, 0o700))
        self.assertEqual(sorted(os.listdir(self.keys)), ["private.key", "public.key"])  # no temporary file left

    def test_relative_destination_is_made_absolute_with_its_parents(self):
        r = self.keys_run(["--destination=a/b"])
        folder = os.path.join(self.work, "a", "b")
        self.assertEqual(r.rc, 0, r)
        self.assertIn("The JQD private key has been written to %s.\n" % self.shown(os.path.join(folder, "private.key")),
                      r.out)
        self.assertEqual(sorted(os.listdir(folder)), ["private.key", "public.key"])
        self.assertModes((os.path.join(self.work, "a"),), (0o700,))
        self.assertFalse(os.path.exists(os.path.join(self.home, ".jqd")))

    def test_destination_is_shown_clean_in_the_systems_form(self):
        sep = "\\" if quvo_harness.QUVO.endswith(".exe") else "/"
        work = self.shown(self.work)
        for destination, folder in [("a%s..%sk1" % (sep, sep), "k1"),
                                    (sep.join([work, "x", "..", "k2"]), "k2"),
                                    (sep.join([work, "k3", ""]), "k3")]:
            with self.subTest(destination):
                r = self.keys_run(["--destination=" + destination])
                shown = self.shown(os.path.join(self.work, folder, "private.key"))
                self.assertEqual((r.out.split("\n")[0], r.err, r.rc),
                                 ("The JQD private key has been written to %s." % shown, "", 0))
                self.assertEqual(sorted(os.listdir(os.path.join(self.work, folder))), ["private.key", "public.key"])

    def test_existing_keys_are_reported_and_kept(self):
        private, public = self.make_keys()
        before = (read(private), read(public))
        both = EXISTS + "private key already exists at %s; public key already exists at %s" % (
            self.shown(private), self.shown(public))
        compact = json.dumps({"error": both}, separators=(",", ":"))
        for args, err in (([], both + "\n"), (["-o", "json"], compact + "\n"), (["--quiet"], both + "\n")):
            with self.subTest(args):
                r = self.keys_run(args)
                self.assertEqual((r.out, r.err, r.rc), ("", err, 0))
        self.assertEqual((read(private), read(public)), before)
        os.unlink(public)
        r = self.keys_run()
        self.assertEqual((r.out, r.err, r.rc), ("", EXISTS + "private key already exists at %s\n" % self.shown(private),
                                                0))
        self.assertFalse(os.path.exists(public))

    def test_overwrite_replaces_both_with_the_key_modes(self):
        private, public = self.make_keys()
        before = (read(private), read(public))
        os.chmod(private, 0o644)  # a looser mode is not carried over
        os.chmod(public, 0o600)
        r = self.keys_run(["--overwrite"])
        self.assertEqual(r.rc, 0, r)
        self.assertNotEqual(read(private), before[0])
        self.assertNotEqual(read(public), before[1])
        self.assertModes((private, public), (0o600, 0o644))
        self.check_pair(read(private), base64.b64encode(read(public).encode()).decode())

    def test_overwrite_replaces_links_not_their_targets(self):
        private, public = self.make_keys()
        others = {}
        for name in (private, public):
            other = os.path.join(self.work, "other-" + os.path.basename(name))
            with open(other, "w") as f:
                f.write("not a key")
            os.chmod(other, 0o644)
            os.unlink(name)
            os.symlink(other, name)
            others[name] = other
        r = self.keys_run(["--overwrite"])
        self.assertEqual(r.rc, 0, r)
        for name, other in others.items():
            self.assertFalse(os.path.islink(name))
            self.assertEqual((read(other), mode(other)), ("not a key", 0o644))
        self.assertEqual((mode(private), mode(public)), (0o600, 0o644))
        self.check_pair(read(private), base64.b64encode(read(public).encode()).decode())

    def test_print_keys_writes_nothing(self):
        # The default folder given explicitly, as the system names it, is no conflict.
        for args in ([], ["--destination=" + self.shown(self.keys)]):
            with self.subTest(args):
                r = self.keys_run(["--print-keys"] + args)
                m = re.fullmatch(
                    r"Paste this key without newlines or spaces in your JQD config or set the "
                    r"VANTOR_BOOTSTRAP_PUBLICKEY environment variable:\n\n(\S+)\n\n"
                    r"Save this private key to use with the quvo bootstrap token command:\n\n"
                    r"(-----BEGIN PRIVATE KEY-----\n.*-----END PRIVATE KEY-----\n)", r.out, re.S)
                self.assertIsNotNone(m, r.out)
                self.assertEqual((r.err, r.rc), ("", 0))
                self.check_pair(m.group(2), m.group(1))
                self.assertFalse(os.path.exists(os.path.join(self.home, ".jqd")))

    def test_print_keys_with_another_destination_fails(self):
        other = os.path.join(self.work, "k")
        r = self.keys_run(["--print-keys", "--destination=" + other])
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith("Error: ") and "--print-keys" in r.err and "--destination" in r.err, r.err)
        self.assertFalse(os.path.exists(other))

    def test_json_and_quiet(self):
        r = self.keys_run(["-o", "json"])
        doc = json.loads(r.out)
        self.assertEqual(r.out, pretty(doc))
        self.assertEqual(list(doc), ["private_key", "public_key"])
        self.assertEqual(doc["private_key"], read(os.path.join(self.keys, "private.key")))
        self.assertEqual(base64.b64decode(doc["public_key"]).decode(), read(os.path.join(self.keys, "public.key")))
        # --quiet wins over JSON and prints the encoded public key alone.
        for args in (["--quiet", "-o", "json", "--overwrite"], ["-q", "--print-keys"]):
            with self.subTest(args):
                r = self.keys_run(args)
                self.assertEqual((r.err, r.rc), ("", 0))
                self.assertRegex(r.out, r"^[A-Za-z0-9+/]+=*\n$")
        self.assertEqual(base64.b64decode(r.out).decode()[:26], "-----BEGIN PUBLIC KEY-----")

    def test_folder_that_cannot_be_made(self):
        blocker = os.path.join(self.work, "file")
        open(blocker, "w").close()
        r = self.keys_run(["--destination=file/keys"])
        err = "Error: could not create directory %s: mkdir %s: not a directory\n" % (
            self.shown(os.path.join(blocker, "keys")), self.shown(blocker))
        self.assertEqual((r.out, r.err, r.rc), ("", err, 1))


class Signature(Case):
    def decoded(self, encoded):
        outer = base64.b64decode(encoded, validate=True).decode()
        signature, message = outer.split(":", 1)
        return base64.b64decode(signature, validate=True), message

    def test_signed_message_in_each_form(self):
        private, _ = self.make_keys()
        encoded = base64.b64encode(read(os.path.join(self.keys, "public.key")).encode()).decode()
        pub = self.check_pair(read(private), encoded)
        forms = [
            ([], r"The encoded signature is:\n\n(\S+)\n"),
            (["--quiet"], r"(\S+)\n"),
            (["-o", "json"], r'\{\n  "encodedSignature": "(\S+)"\n\}\n'),
            (["-o", "json", "-q"], r'\{\n  "encodedSignature": "(\S+)"\n\}\n'),  # JSON wins here
        ]
        for args, shape in forms:
            with self.subTest(args):
                before = int(time.time())
                r = self.quvo(["bootstrap", "signature"] + args, mode="bare")
                m = re.fullmatch(shape, r.out)
                self.assertIsNotNone(m, r)
                self.assertEqual((r.err, r.rc), ("", 0))
                signature, message = self.decoded(m.group(1))
                stamp = MESSAGE.match(message)
                self.assertIsNotNone(stamp, message)
                self.assertTrue(before <= int(stamp.group(1)) <= int(time.time()) + 1)
        # The signature is RSA-PSS over SHA-256 of the message, as openssl checks it.
        pkix = os.path.join(self.work, "pkix.pem")
        subprocess.run(["openssl", "rsa", "-RSAPublicKey_in", "-in", pub, "-pubout", "-out", pkix], check=True,
                       capture_output=True)
        for path, data in (("msg", message.encode()), ("sig", signature)):
            with open(os.path.join(self.work, path), "wb") as f:
                f.write(data)
        subprocess.run(["openssl", "dgst", "-sha256", "-verify", pkix, "-sigopt", "rsa_padding_mode:pss", "-sigopt",
                        "rsa_pss_saltlen:-2", "-signature", os.path.join(self.work, "sig"),
                        os.path.join(self.work, "msg")], check=True, capture_output=True)

    def test_private_key_file_option(self):
        private, _ = self.make_keys(os.path.join(self.work, "elsewhere"))
        r = self.quvo(["bootstrap", "signature", "-q", "--private-key-file=" + private], mode="bare")
        self.assertEqual(r.rc, 0, r)
        self.assertIsNotNone(MESSAGE.match(self.decoded(r.out.strip())[1]))

    def test_missing_or_bad_key_file(self):
        default = self.shown(os.path.join(self.keys, "private.key"))
        self.check_error(["bootstrap", "signature"],
                         "failed to read private key file: open %s: no such file or directory" % default, mode="bare")
        plain = os.path.join(self.work, "plain")
        with open(plain, "w") as f:
            f.write("not a key\n")
        self.check_error(["bootstrap", "signature", "--private-key-file=" + plain],
                         "failed to decode PEM block containing private key", mode="bare")

    def test_endless_huge_and_piped_key_files(self):
        sparse = os.path.join(self.work, "sparse")
        with open(sparse, "w") as f:
            f.truncate(100 << 30)
        for path in ("/dev/zero", sparse):
            with self.subTest(path=path):
                self.check_error(["bootstrap", "signature", "--private-key-file=" + path],
                                 "failed to read private key file: read %s: larger than 4MB" % path, mode="bare")
        # A key given through a shell's process substitution is a pipe: read whole like a file.
        private, _ = self.make_keys()
        shell = subprocess.run(["/bin/bash", "-c", '"$0" bootstrap signature -q --private-key-file <(cat "$1")',
                                quvo_harness.QUVO, private], env=self.env("bare"), cwd=self.work,
                               capture_output=True, text=True, timeout=60)
        self.assertEqual((shell.stderr, shell.returncode), ("", 0))
        self.assertIsNotNone(MESSAGE.match(self.decoded(shell.stdout.strip())[1]))

    def test_a_key_pipe_without_a_writer_ends_on_a_signal(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                fifo = os.path.join(self.work, "fifo-" + sig.name)
                os.mkfifo(fifo)
                r = self.stop_with(self.start(["bootstrap", "signature", "--private-key-file", fifo], mode="bare"),
                                   sig)
                self.assertEqual((r.out, r.err, r.rc),
                                 ("", "Error: failed to read private key file: context canceled\n", 1))


class Token(Case):
    def answer(self, *answers):
        self.serve(quvo_harness.rule("POST", "/__api__/bootstrap", responses=list(answers)))
        open(self.log, "w").close()

    def token_run(self, args=(), env=None, mode="remote"):
        environment = {"VANTOR_TOKEN": ""}
        environment.update(env or {})
        return self.quvo(["bootstrap", "token"] + list(args), mode=mode, env=environment)

    def check_request(self, proxy=None):
        requests = self.requests()
        self.assertEqual([r["target"] for r in requests], ["/__api__/bootstrap"])
        headers = dict((k.lower(), v) for k, v in requests[0]["headers"])
        self.assertEqual(headers.get("authorization"), "Bearer " + proxy if proxy else None)
        self.assertNotIn("x-jqd-authorization", headers)
        body = json.loads(requests[0]["body"])
        self.assertEqual(sorted(body), ["message", "signature"])
        self.assertIsNotNone(MESSAGE.match(body["message"]), body)
        self.assertEqual(len(base64.b64decode(body["signature"], validate=True)), 256)

    def test_token_in_each_form(self):
        self.make_keys()
        forms = [
            ([], "Your access token is t<&>\n\nSet the environment variable 'VANTOR_TOKEN=t<&>' to configure your "
                 "environment for using the quvo CLI."),
            (["--quiet"], "t<&>\n"),
            (["-o", "json"], '{\n  "token": "t\\u003c\\u0026\\u003e"\n}\n'),
            (["-q", "-o", "json"], '{\n  "token": "t\\u003c\\u0026\\u003e"\n}\n'),  # JSON wins here
        ]
        for args, out in forms:
            with self.subTest(args):
                self.answer(quvo_harness.answer(200, {"token": "t<&>"}))
                r = self.token_run(args)
                self.assertEqual((r.out, r.err, r.rc), (out, "", 0))
                self.check_request()

    def test_address_option_and_proxy_token(self):
        self.make_keys()
        for args in (["--address=" + self.address + "/"], ["-a", self.address], ["bootstrap", "token"]):
            with self.subTest(args):
                self.answer(quvo_harness.answer(200, {"token": "t"}))
                if args[0] == "bootstrap":  # the global option, before the command
                    r = self.quvo(["-a", self.address, "bootstrap", "token", "-q"], mode="bare",
                                  env={"VANTOR_PROXY_TOKEN": "proxy"})
                else:
                    r = self.token_run(args + ["-q"], mode="bare", env={"VANTOR_PROXY_TOKEN": "proxy"})
                self.assertEqual((r.out, r.err, r.rc), ("t\n", "", 0))
                self.check_request(proxy="proxy")

    def test_refusals_before_any_request(self):
        no_address = "The VANTOR_ADDRESS environment variable must be set or the --address flag must be provided."
        # No address: refused before the (missing) key file is read.
        self.check_error(["bootstrap", "token", "--private-key-file=/nonexistent"], no_address, mode="bare")
        self.make_keys()
        self.check_error(["bootstrap", "token"], "The VANTOR_TOKEN environment variable is set. Are you connecting to "
                                                 "the right Vantor instance?")
        self.assertEqual(self.requests(), [])

    def test_key_file_error_before_the_request(self):
        missing = os.path.join(self.work, "none.key")
        r = self.token_run(["--private-key-file=" + missing])
        err = "Error: failed to read private key file: open %s: no such file or directory\n" % missing
        self.assertEqual((r.out, r.err, r.rc), ("", err, 1))
        self.assertEqual(self.requests(), [])

    def test_a_key_pipe_without_a_writer_ends_on_a_signal_before_the_request(self):
        fifo = os.path.join(self.work, "fifo")
        os.mkfifo(fifo)
        self.answer(quvo_harness.answer(200, {"token": "t"}))
        r = self.stop_with(self.start(["bootstrap", "token", "--private-key-file", fifo], env={"VANTOR_TOKEN": ""}),
                           signal.SIGTERM)
        self.assertEqual((r.out, r.err, r.rc), ("", "Error: failed to read private key file: context canceled\n", 1))
        self.assertEqual(self.requests(), [])

    def test_server_refusal(self):
        self.make_keys()
        self.answer(quvo_harness.api_error(401, "signature expired"))
        r = self.token_run()
        self.assertEqual((r.out, r.rc), ("", 1))
        self.assertTrue(r.err.startswith("Error: ") and "signature expired" in r.err, r.err)


if __name__ == "__main__":
    quvo_harness.main()
