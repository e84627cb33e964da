"""End-to-end tests of quvo's package commands (add, add binary, archive, remove, evict) against the
fake repository server. Run: package_commands_test.py PATH_TO_QUVO."""
import io
import json
import os
import tarfile
import time
import zipfile

import quvo_harness

KINDS = {"local": 0, "cran": 1, "cc": 2, "git": 3, "cs": 6, "lpy": 8, "pypi": 9, "cpy": 10, "gpy": 11, "vsx": 12}
SOURCES = {"sources": [{"id": i + 1, "name": n, "type": t} for i, (n, t) in enumerate(KINDS.items())]}
LIST = ("GET", "/sources", [{"json": SOURCES}])
LISTED = ("GET", "/__api__/sources", None)
EXISTS_422 = [{"status": 422, "json": {"code": 0, "error": "package already exists", "payload": None}}]
DEPRECATED_ADD = ("Deprecated warning: Using the 'add' command for Curated CRAN sources is deprecated and will be "
                  "prohibited in a future release. Use the 'update' command to add packages to Curated CRAN "
                  "sources.\n")
METADATA = "Metadata-Version: 2.1\nName: %s\nVersion: 1.0\n"


class FakeContent:
    @staticmethod
    def is_octets(request):
        return any(h[0].lower() == "content-type" and h[1] == "application/octet-stream" for h in request["headers"])


class Case(quvo_harness.RuleCase):
    def sent(self):
        """(method, target) of every request, with the JSON body or the multipart parts' names."""
        out = []
        for r in self.requests():
            if "multipart" in r:
                out.append((r["method"], r["target"], [p["name"] for p in r["multipart"]]))
            elif FakeContent.is_octets(r):
                out.append((r["method"], r["target"], r["body"]))
            else:
                out.append((r["method"], r["target"], json.loads(r["body"]) if r.get("body") else None))
        return out

    def check(self, args, rules=(), out="", err="", rc=0, requests=()):
        """The sources are always served and, when requests are given, listed first."""
        super().check(args, [LIST] + list(rules), out=out, err=err, rc=rc,
                      requests=None if requests is None else [LISTED] + list(requests))

    def fails(self, args, message, rules=(), requests=(), listed=True):
        super().check(args, [LIST] + list(rules), err="Error: %s\n" % message, rc=1,
                      requests=([LISTED] if listed else []) + list(requests))

    def tarball(self, name):
        path = os.path.join(self.work, name)
        with tarfile.open(path, "w:gz") as t:
            data = b"Package: x\n"
            info = tarfile.TarInfo("x/DESCRIPTION")
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        return name

    def wheel(self, folder, name):
        os.makedirs(os.path.join(self.work, folder), exist_ok=True)
        base = "%s-1.0-py3-none-any.whl" % name
        with zipfile.ZipFile(os.path.join(self.work, folder, base), "w") as z:
            z.writestr("%s-1.0.dist-info/METADATA" % name, METADATA % name)
        return base


class AddByKind(Case):
    def test_refusals(self):
        for source, message in [
                ("git", "Deprecated: Add does not support Git sources, please use `quvo create git-builder` instead."),
                ("gpy", "Deprecated: Add does not support Git sources, please use `quvo create git-builder` instead."),
                ("cs", "You may not add packages to CRAN Snapshot sources."),
                ("pypi", "Adding packages to PyPI sources is not currently supported. The sync command is the only "
                         "way to update content on PyPI sources."),
                ("cpy", "Adding packages to Curated PyPI sources is not supported. Use the `quvo update` command to "
                        "update the source based on `requirements.txt` files."),
                ("lpy", "To add packages to Local Python sources, use the --path flag pointing to a distribution or "
                        "directory."),
                ("vsx", "To add extensions to Local VSX sources, use the --path flag pointing to a .vsix file."),
                ("local", "To add packages to Local sources, use either the --path or --file-in flag.")]:
            self.fails(["add", "--source=" + source], message)
        self.fails(["add", "--source=lpy", "--file-in=x"],
                   "Using --file-in is not supported for Local Python sources. Use --path instead.")
        self.fails(["add", "--source=vsx", "--file-in=x"],
                   "Using --file-in is not supported for Local VSX sources. Use --path instead.")
        self.fails(["add", "--source=local", "--file-in=x", "--path=y"],
                   "Can only use either the --path or --file-in flag when adding packages to Local sources.")
        self.fails(["add"], 'required flag(s) "source" not set', listed=False)


class AddFiles(Case):
    def test_uploads_and_existing(self):
        files = [self.tarball("p%d.tar.gz" % i) for i in range(3)]
        rules = [("POST", "/sources/local/packages", [{"status": 204}])]
        sent = ("POST", "/__api__/sources/local/packages", ["file0", "file1", "file2", "overwrite"])
        self.check(["add", "--source=local", "--path=" + ",".join(files)], rules, out="Added 3 packages.\n",
                   requests=[sent])
        self.check(["add", "--source=local", "--path=p0.tar.gz", "--replace"], rules,
                   out="Replaced package 'p0.tar.gz'.\n",
                   requests=[("POST", "/__api__/sources/local/packages", ["file0", "overwrite"])])
        noop = [{"status": 409, "json": {"code": 0, "error": "noop", "payload": None}}]
        self.check(["add", "--source=local", "--path=p0.tar.gz", "--replace"],
                   [("POST", "/sources/local/packages", noop)],
                   out="Package(s) already exists with identical checksum.\n",
                   requests=[("POST", "/__api__/sources/local/packages", ["file0", "overwrite"])])
        self.check(["add", "--source=local", "--path=p0.tar.gz", "--succeed-on-existing"],
                   [("POST", "/sources/local/packages", EXISTS_422)], out="Package already exists.\n",
                   requests=[("POST", "/__api__/sources/local/packages", ["file0", "overwrite"])])
        self.fails(["add", "--source=local", "--path=p0.tar.gz"], "package already exists",
                   [("POST", "/sources/local/packages", EXISTS_422)],
                   requests=[("POST", "/__api__/sources/local/packages", ["file0", "overwrite"])])
        # A list of one file names that file, as --path does.
        with open(os.path.join(self.work, "one.csv"), "w") as f:
            f.write(" p1.tar.gz \n")
        self.check(["add", "--source=local", "--file-in=one.csv"], rules, out="Added package 'p1.tar.gz'.\n",
                   requests=[("POST", "/__api__/sources/local/packages", ["file0", "overwrite"])])
        # A bad list is reported whole before anything is sent.
        with open(os.path.join(self.work, "list.csv"), "w") as f:
            f.write("p0.tar.gz\ngone.tar.gz\np0.tar.gz\n")
        self.fails(["add", "--source=local", "--file-in=list.csv"],
                   "there was an error reading the packages provided:\n\t- 'gone.tar.gz' does not exist\n"
                   "\t- 'p0.tar.gz' cannot be included multiple times\n\nNo packages were added because issues were "
                   "found, please fix the error(s) above and try adding the packages again.\n")


class AddWhatIsNotARealFile(Case):
    def test_refused_without_waiting_for_a_writer_or_sending_a_device(self):
        for name in ("p_1.0.tar.gz", "q-1.0-py3-none-any.whl", "x.vsix"):
            os.mkfifo(os.path.join(self.work, name))
        os.symlink("/dev/zero", os.path.join(self.work, "zero.vsix"))
        cases = [("local", "p_1.0.tar.gz",
                  "there was an error reading the packages provided:\n\t- p_1.0.tar.gz is not a real file\n\nNo "
                  "packages were added because issues were found, please fix the error(s) above and try adding the "
                  "packages again.\n"),
                 ("lpy", "q-1.0-py3-none-any.whl", "q-1.0-py3-none-any.whl is not a real file\n"),
                 ("vsx", "x.vsix", "failed to open vsix file: x.vsix is not a real file"),
                 ("vsx", "zero.vsix", "failed to open vsix file: zero.vsix is not a real file")]
        for source, path, message in cases:
            with self.subTest(source=source, path=path):
                self.answer([LIST])
                r = self.quvo(["add", "--source=" + source, "--path=" + path], timeout=20)
                self.assertEqual((r.out, r.err, r.rc), ("", "Error: %s\n" % message, 1))
                self.assertEqual(self.targets(), ["GET /__api__/sources"])


class AddFileChangedBeforeItIsSent(Case):
    """The second file of a form is changed after it was checked and before it is sent, while the body
    waits behind a first file larger than everything in between can buffer."""

    @staticmethod
    def replace_by_rename(path):
        new = path + ".new"
        with open(path, "rb") as f:
            data = bytearray(f.read())
        data[-1] ^= 0xFF
        with open(new, "wb") as f:
            f.write(data)
        was = os.stat(path)
        os.utime(new, ns=(was.st_atime_ns, was.st_mtime_ns))
        os.replace(new, path)

    @staticmethod
    def rewrite_in_place(path):
        was = os.stat(path)
        with open(path, "r+b") as f:
            f.seek(-1, os.SEEK_END)
            last = f.read(1)
            f.seek(-1, os.SEEK_END)
            f.write(bytes([last[0] ^ 0xFF]))
        os.utime(path, ns=(was.st_atime_ns, was.st_mtime_ns))

    def test_refused_with_same_size_and_time(self):
        big = os.path.join(self.work, self.tarball("big.tar.gz"))
        os.truncate(big, 64 << 20)
        small = self.tarball("p.tar.gz")
        gate = os.path.join(self.work, "gate")
        for name, change in [("replaced by rename", self.replace_by_rename),
                             ("rewritten in place", self.rewrite_in_place)]:
            with self.subTest(name):
                if os.path.exists(gate):
                    os.unlink(gate)
                self.serve({"method": "GET", "path": "/__api__/sources", "responses": [{"json": SOURCES}]},
                           {"method": "POST", "path": "/__api__/sources/local/packages", "hold_body_until": gate,
                            "responses": [{"status": 204}]})
                open(self.log, "w").close()
                p = self.start(["add", "--source=local", "--path=big.tar.gz," + small])
                try:
                    deadline = time.monotonic() + 30
                    while not any(r.get("event") == "head" for r in self.log_entries()):
                        if p.poll() is not None or time.monotonic() > deadline:
                            self.fail("the upload never began: %r" % (p.communicate(),))
                        time.sleep(0.02)
                    change(os.path.join(self.work, small))
                    open(gate, "w").close()
                    out, err = p.communicate(timeout=60)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.communicate()
                self.assertEqual((out, quvo_harness.WINE_EXIT_RACE.sub("", err), p.returncode),
                                 ("", 'Error: Post "%s/__api__/sources/local/packages": file %s changed while it was '
                                      'being sent\n' % (self.address, small), 1))
                self.assertEqual(self.targets(), ["GET /__api__/sources"])

    def log_entries(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f if line.strip()]


class AddPathsInTheSystemsForm(Case):
    """--path written with the system's separator ("\\" on Windows) names the same files as with "/"."""

    def test_folders_files_and_names(self):
        sep = "\\" if quvo_harness.QUVO.endswith(".exe") else "/"
        os.mkdir(os.path.join(self.work, "dist"))
        for name in ("p0.tar.gz", "p1.tar.gz"):
            self.tarball(os.path.join("dist", name))
        wheel = self.wheel("py", "alpha")
        os.mkdir(os.path.join(self.work, "ext"))
        with open(os.path.join(self.work, "ext", "b.vsix"), "w") as f:
            f.write("bytes")
        in_dist = ["dist%sp0.tar.gz" % sep, "dist%sp1.tar.gz" % sep]
        exists = [{"status": 400, "json": {"code": 0, "error": "exists", "payload": None}}]
        cases = [
            ("local", "dist%s*" % sep, [{"status": 204}], "Added 2 packages.\n", in_dist),
            ("local", "dist" + sep, [{"status": 204}], "Added 2 packages.\n", in_dist),
            ("local", self.shown(os.path.join(self.work, "dist")) + sep + "*", [{"status": 204}],
             "Added 2 packages.\n", [self.shown(os.path.join(self.work, "dist", n)) for n in ("p0.tar.gz", "p1.tar.gz")]),
            ("lpy", "py%s%s" % (sep, wheel), [{"status": 200}],
             "Added package '%s'\nSuccessfully added 1 package.\n" % wheel, ["py%s%s" % (sep, wheel)]),
            ("vsx", "ext%sb.vsix" % sep, exists, "Extension 'b.vsix' already exists. Skipping.\nNo extensions added.\n",
             []),
        ]
        for source, path, answers, out, sent in cases:
            with self.subTest(path=path):
                target = "/sources/%s/%s" % (source, "vsx" if source == "vsx" else "packages")
                self.check(["add", "--source=" + source, "--path=" + path, "--succeed-on-existing"],
                           [("POST", target, answers)], out=out, requests=None)
                # A part's file name is the path, with its backslashes escaped.
                files = [p["filename"] for r in self.requests()[1:] for p in r.get("multipart", []) if p["filename"]]
                self.assertEqual(files, [f.replace("\\", "\\\\") for f in sent])


class AddPython(Case):
    def test_folder_of_two_wheels(self):
        first, second = self.wheel("dist", "alpha"), self.wheel("dist", "beta")
        exists = {"status": 400, "json": {"code": 0, "error": "file already exists", "payload": None}}
        rules = [("POST", "/sources/lpy/packages", [{"status": 200}, exists])]
        self.check(["add", "--source=lpy", "--path=dist", "--succeed-on-existing"], rules,
                   out="Added package '%s'\nPackage '%s' already exists. Skipping.\nSuccessfully added 1 package.\n"
                       % (first, second),
                   requests=None)
        self.assertEqual([r["target"] for r in self.requests()],
                         ["/__api__/sources"] + ["/__api__/sources/lpy/packages"] * 2)
        parts = [p["name"] for p in self.requests()[1]["multipart"]]
        self.assertEqual(parts[:2], ["content", "overwrite"])
        self.assertIn("sha256_digest", parts)

        self.answer([LIST] + rules)
        r = self.quvo(["add", "--source=lpy", "--path=dist"])
        self.assertEqual((r.out, r.err, r.rc),
                         ("Added package '%s'\nSuccessfully added 1 package.\n" % first,
                          "Error: file already exists\n", 1))

        self.answer([LIST, ("POST", "/sources/lpy/packages", [{"status": 200}])])
        r = self.quvo(["add", "--source=lpy", "--path=dist", "--replace"])
        self.assertEqual((r.out, r.rc), ("Replaced package '%s'\nReplaced package '%s'\nSuccessfully replaced 2 "
                                         "packages.\n" % (first, second), 0))


class AddExtensions(Case):
    def test_uploads(self):
        for name in ("a.VSIX", "b.vsix", "c.zip"):
            with open(os.path.join(self.work, name), "w") as f:
                f.write("bytes")
        self.fails(["add", "--source=vsx", "--path=a.VSIX,c.zip"], "file 'c.zip' is not a .vsix file")
        answers = [{"json": {"id": 1, "namespace": "ns", "name": "a", "version": "1.0", "platform": ""}},
                   {"status": 400, "json": {"code": 0, "error": "exists", "payload": None}}]
        rules = [("POST", "/sources/vsx/vsx", answers)]
        self.check(["add", "--source=vsx", "--path=a.VSIX,b.vsix", "--succeed-on-existing"], rules,
                   out="Added extension 'ns.a' version 1.0 (universal)\nExtension 'b.vsix' already exists. "
                       "Skipping.\nSuccessfully added 1 extension.\n",
                   requests=[("POST", "/__api__/sources/vsx/vsx", "bytes")] * 2)
        # Without the flag the refusal ends the command at once, without a summary.
        self.check(["add", "--source=vsx", "--path=a.VSIX,b.vsix"], rules,
                   out="Added extension 'ns.a' version 1.0 (universal)\n", err="Error: exists\n", rc=1,
                   requests=[("POST", "/__api__/sources/vsx/vsx", "bytes")] * 2)


class AddCuratedCRAN(Case):
    CHANGES = {"packages": {"a": ["1.0"]}, "snapshot": "2024-05-01", "dryrun": True,
               "added": [{"name": "a", "versions": ["1.0"], "action": "add", "needs_compilation": "no",
                          "dependency": False}]}

    def test_addition(self):
        rules = [("POST", "/sources/cc/curated-cran-add", [{"json": self.CHANGES}])]
        self.check(["add", "--source=cc", "--packages=a,b", "--include-suggests"], rules,
                   out="\nPackages to update source 'cc' at CRAN snapshot date '2024-05-01':\n\n"
                       "Name Version Action Needs Compilation Dependency\na    1.0     add    no                false\n"
                       "\nIf the output above looks correct, execute this command again with the --commit and "
                       "--snapshot=2024-05-01 flags to update the source with the new set of packages.\n",
                   err=DEPRECATED_ADD,
                   requests=[("POST", "/__api__/sources/cc/curated-cran-add",
                              {"requirements": "a [ suggests ]\nb [ suggests ]", "snapshot": "", "dryrun": True})])
        # A transaction id commits at that snapshot.
        self.answer([LIST] + rules)
        r = self.quvo(["add", "--source=cc", "--packages=a", "--transaction-id=42"])
        self.assertEqual(r.rc, 0, r)
        self.assertTrue(r.err.startswith("Flag --transaction-id has been deprecated"), r.err)
        self.assertEqual(self.sent()[1][2], {"requirements": "a", "snapshot": "42", "dryrun": False})

    def test_checks_and_nothing_found(self):
        self.fails(["add", "--source=cc", "--packages=a", "--file-in=x"],
                   "You may not provide the --packages and --file-in flags together.")
        self.fails(["add", "--source=cc"],
                   "Please provide at least one packages using the --packages flag or the --file-in flag.")
        self.fails(["add", "--source=cc", "--packages=a", "--snapshot=2024/01/01"],
                   "The --snapshot value must be a date in 'YYYY-mm-dd' format, or a numeric value.")
        self.check(["add", "--source=cc", "--packages=a", "--transaction-id=x"], rc=1, requests=None,
                   err="Flag --transaction-id has been deprecated, please use --snapshot instead.\n"
                       "Error: When providing a deprecated --transaction-id, please provide a numeric value.\n")
        self.fails(["add", "--source=cc", "--packages=a", "--commit"],
                   "Please provide a --snapshot value when using the --commit flag.")
        empty = [{"json": {"snapshot": "2024-13-45", "dryrun": False}}]
        self.check(["add", "--source=cc", "--packages=a", "--snapshot=2024-13-45", "--commit", "--csv-out=o.csv"],
                   [("POST", "/sources/cc/curated-cran-add", empty)],
                   out="Operation Complete: No packages were found for the requirements in '' at snapshot "
                       "'2024-13-45'. The 'cc' source has not been updated.\n",
                   requests=[("POST", "/__api__/sources/cc/curated-cran-add",
                              {"requirements": "a", "snapshot": "2024-13-45", "dryrun": False})])
        self.assertFalse(os.path.exists(os.path.join(self.work, "o.csv")))


class AddBinary(Case):
    def test_results_and_checks(self):
        self.tarball("b.tar.gz")
        results = [{"BinaryRecord": {"r_version": "4.4", "distro": "jammy", "arch": "x86_64"},
                    "PackageRecord": {"name": "a", "version": "1.0"}, "Replaced": False},
                   {"BinaryRecord": {"r_version": "4.4", "distro": "jammy", "arch": ""},
                    "PackageRecord": {"name": "b", "version": "2.0"}, "Replaced": True},
                   {"BinaryRecord": {"r_version": "4.3", "distro": "jammy", "arch": "arm64"},
                    "PackageRecord": {"name": "c", "version": "3.0"}, "Replaced": False}]
        self.check(["add", "binary", "--source=local", "--distribution=jammy", "--path=b.tar.gz", "--repo=r",
                    "--snapshot=2024-01-01"],
                   [("POST", "/sources/local/binaries", [{"json": results}])],
                   out="Added 2 and replaced 1 binaries:\nAdded a with version 1.0 for jammy and R 4.4 for x86_64\n"
                       "Replaced b with version 2.0 for jammy and R 4.4 for any architecture\n"
                       "Added c with version 3.0 for jammy and R 4.3 for arm64\n",
                   requests=[("POST", "/__api__/sources/local/binaries",
                              ["file0", "overwrite", "distro", "repo", "snapshot"])])
        self.check(["add", "binary", "--source=local", "--distribution=jammy", "--path=b.tar.gz",
                    "--succeed-on-existing"], [("POST", "/sources/local/binaries", EXISTS_422)],
                   out="Binary already exists.\n",
                   requests=[("POST", "/__api__/sources/local/binaries", ["file0", "overwrite", "distro"])])
        self.fails(["add", "binary", "--source=cran", "--distribution=jammy"],
                   "Only Git and Local sources support adding binaries.")
        self.fails(["add", "binary", "--source=local", "--distribution=jammy"],
                   "To add binaries, use either the --path or --file-in flag.")
        self.fails(["add", "binary", "--source=local", "--distribution=jammy", "--path=a", "--file-in=b"],
                   "Can only use either the --path or --file-in flag when adding binaries.")
        self.fails(["add", "binary", "--source=local", "--distribution=jammy", "--path=a", "--snapshot=1"],
                   "Please use --snapshot only with the --repo flag.")
        self.fails(["add", "binary", "--source=local"], 'required flag(s) "distribution" not set', listed=False)


class ArchiveRemoveEvict(Case):
    def test_archive(self):
        self.fails(["archive", "--source=local"], "To archive a package use the --name and --source flags.",
                   listed=False)
        self.check(["archive", "--source=local", "--name=ggplot2"],
                   [("POST", "/sources/local/packages/ggplot2/archive", [{"status": 204}])],
                   out="Archived package 'ggplot2'.\n",
                   requests=[("POST", "/__api__/sources/local/packages/ggplot2/archive", None)])

    def test_remove(self):
        self.fails(["remove", "--name=a@all"], "To remove a package use the --name and --source flags.",
                   listed=False)
        self.check(["remove", "--source=cran", "--name=a@all", "--comment=bad"],
                   [("DELETE", "/sources/cran/packages/a", [{"status": 204}])],
                   out="Removed package 'a' with scope 'all'.\n",
                   requests=[("DELETE", "/__api__/sources/cran/packages/a", {"scope": "all", "comment": "bad"})])
        self.check(["remove", "--source=vsx", "--name=ns.ext@1.2.3"],
                   [("DELETE", "/sources/vsx/vsx/ns.ext", [{"status": 204}])],
                   out="Removed extension 'ns.ext' with scope '1.2.3'.\n",
                   requests=[("DELETE", "/__api__/sources/vsx/vsx/ns.ext", {"scope": "1.2.3"})])
        r_msg = ("failed to parse package name and spec. Please use package-name@all, package-name@current, or "
                 "package-name@1.2.3")
        for name in ("a", "a@b@c"):
            self.fails(["remove", "--source=local", "--name=" + name], r_msg)
        self.fails(["remove", "--source=lpy", "--name=a"],
                   "failed to parse package name and spec. Please use package-name@all, package-name@current, "
                   "package-name@1.2.3 or package-name@file-name")
        self.fails(["remove", "--source=vsx", "--name=a"],
                   "failed to parse extension name and spec. Please use namespace.name@all or namespace.name@1.2.3")
        self.fails(["remove", "--source=cran", "--name=a"],
                   "only Git, Local, Local Python, and Local VSX sources support manually deleting packages")

    def test_evict(self):
        self.answer([("POST", "/evict", [{"status": 204}]), ("DELETE", "/evict", [{"status": 204}])])
        r = self.quvo(["evict"])
        self.assertEqual((r.out, r.err, r.rc), ("Initiated ephemeral storage eviction of type 'normal'.\n", "", 0))
        self.assertEqual(len(self.requests()), 1)
        self.assertIn("normal", json.dumps(self.requests()[0]))


if __name__ == "__main__":
    quvo_harness.main()
