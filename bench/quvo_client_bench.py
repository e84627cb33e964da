#!/usr/bin/python3
"""Whole-program benchmark of quvo's client side, side by side with its peers, in one run.

  bench/quvo_client_bench.py QUVO [--work DIR] [--upload-gb 1,4] [--rounds N] [--only uploads,answers,bulk]
                                  [--cpus LIST]

--upload-gb takes decimal sizes too (0.5 is 500 MB). --cpus (a taskset list, e.g. 8-11) runs every program
the script starts, the sink, quvo and every peer, on those cores only, so that on a shared machine each side
meets the same cores and the same neighbours.

Everything it writes goes into its work folder, --work, by default build/bench/quvo_client inside the
source tree: with the default sizes about 15 GB (three packages of each upload size, 1 and 4 GB, and 160 MB
of answers and rules), kept for the next run, which reuses them; remove the folder when done, or name one
on a disk with room. In it: a small HTTP sink of its own (http_sink.c, compiled there, linked with
OpenSSL) that reads request bodies and answers from canned files, the generated packages, answers and
rules files. The sink is given the packages as references; it compares each body, or for a multipart
form its file part, with them byte for byte on threads beside the receiving one, and every upload of every
method is checked after each run to have carried the whole file and nothing else (the bulk input: the
number of rules the body carries), so that a method that sends less fails instead of winning. A second
sink started with -d checks nothing: curl -T of the extension to it is the floor the checking sink is
measured against, so that a run shows whether the checks hold any upload back (the sink's CPU per GB and
the times its receiving thread waited for the comparing ones are printed beside it).
It measures, each run as a child whose peak resident memory comes from wait4:
  uploads   quvo add of a 1 GB and a 4 GB package (an R source package, a Python wheel, then an extension,
            which goes as the request's whole body) against curl -F file=@... of the same file to the same
            sink (for the extension curl -T, which streams it alike): throughput ratio (curl's time / quvo's
            time, target >= 0.90) and peak memory (< 32 MB). The wheel also goes through twine upload to the
            same sink (twine's time / quvo's, target >= 2.5), and beside the floor of a Python upload: both
            digests of the file side by side (openssl dgst -sha256 and b2sum -l 256, each on its own
            core) plus curl's send (quvo's time / the floor's, target <= 1.3)
  answers   quvo list sources of a 50 MB answer, human and -o json, output to /dev/null, against
            python3 json.load and jq empty of the same body: time ratio to python (target <= 1.00) and
            peak memory over the body's size (target <= 3); quvo list repos of a 10 MB answer (< 40 MB)
  bulk      quvo create bulk-blocklist-rules of a 100 MB rules file by --path and on standard input:
            peak memory over the file's size (target <= 3)
Peers and quvo take turns, --rounds times. An upload's ratios are paired medians: the median over the
rounds of the ratio within each round, so that a slow spell of a shared machine weighs on both sides of
a ratio alike; the other figures are the best of the rounds. Not a test; use a release build.
"""
import argparse
import json
import os
import random
import resource
import shutil
import socket
import subprocess
import sys
import tarfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
MB = 1000 * 1000
PIN = []  # taskset's prefix when --cpus is given


def run(cmd, env=None, stdin=None, cwd=None, check=None, meter=None):
    """Runs cmd with output to /dev/null, then check() when given (the sink's record of what it got);
    gives (seconds, peak RSS in bytes). A meter (SinkMeter) notes what the sink spent meanwhile."""
    with open(os.devnull, "wb") as null:
        src = open(stdin, "rb") if stdin else subprocess.DEVNULL
        if meter:
            meter.start()
        start = time.monotonic()
        p = subprocess.Popen(PIN + cmd, env=env, stdin=src, stdout=null, stderr=subprocess.PIPE, cwd=cwd)
        err = p.stderr.read()
        _, status, usage = os.wait4(p.pid, 0)
        took = time.monotonic() - start
        if meter:
            meter.stop()
        p.returncode = os.waitstatus_to_exitcode(status)
        if stdin:
            src.close()
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), p.returncode, err.decode(errors="replace")[-2000:]))
    if check:
        check(cmd)
    return took, usage.ru_maxrss * 1024


class SinkMeter:
    """The sink's CPU seconds over each run it is given to: the whole process's and its receiving thread's."""

    def __init__(self, pid):
        self.pid, self.spent = pid, []

    def start(self):
        self.at = (cpu_seconds(self.pid), cpu_seconds(self.pid, self.pid))

    def stop(self):
        self.spent.append((cpu_seconds(self.pid) - self.at[0], cpu_seconds(self.pid, self.pid) - self.at[1]))


class SinkLog:
    """The sink's lines, one per request (see http_sink.c), read as they come."""

    def __init__(self, path):
        self.file = open(path)

    def new_requests(self):
        """The requests the sink has taken since the last call: (method, path, fields of the line)."""
        out = []
        for line in self.file.readlines():
            words = line.split()
            if len(words) < 3 or not words[2].startswith("body="):
                continue
            fields = {"files": []}
            for w in words[2:]:
                key, _, value = w.partition("=")
                if key == "file":
                    size, digest, field, name = value.split(":", 3)
                    fields["files"].append((int(size), digest, field, name))
                else:
                    fields[key] = value
            out.append((words[0], words[1], fields))
        return out


def upload_check(log, path, pkg, whole_body):
    """A check for run(): the one upload request the command made to path carried the whole of pkg, as
    the request's body or as the one file part of its form (pkg is one of the sink's references: it
    compares what arrives with it byte for byte)."""
    size, digest = os.path.getsize(pkg), "equal-" + os.path.basename(pkg)

    def check(cmd):
        sent = [f for m, p, f in log.new_requests() if m == "POST" and p == path]
        what = " ".join(cmd[:2])
        if len(sent) != 1:
            sys.exit("%s: the sink took %d uploads to %s, not one" % (what, len(sent), path))
        got = sent[0]
        if whole_body:
            parts = [(int(got["body"]), got.get("digest"))]
        else:
            if got.get("multipart") == "unfinished":
                sys.exit("%s: the form's closing delimiter never came" % what)
            parts = [(s, d) for s, d, _, _ in got["files"]]
        if parts != [(size, digest)]:
            sys.exit("%s sent %s where %s is %d bytes" % (what, parts or "no file", pkg, size))
        # Times the receiving thread found the sink's ring full and waited for a hasher.
        check.full += int(got.get("full", 0))
        check.waited_ms += float(got.get("waited", 0))
    check.full, check.waited_ms = 0, 0.0
    return check


def marks_check(log, path, want):
    """A check for run(): the one request to path carried want occurrences of the sink's marker."""
    def check(cmd):
        sent = [f for m, p, f in log.new_requests() if m == "POST" and p == path]
        got = [int(f.get("marks", -1)) for f in sent]
        if got != [want]:
            sys.exit("%s: the sink counted %s rules in the requests to %s, not [%d]" % (" ".join(cmd[:3]), got, path,
                                                                                           want))
    return check


def turns(rounds, *cmds):
    """Runs the commands in turn, rounds times; gives each one's times, round by round, and highest peak
    memory."""
    out = [[[], 0] for _ in cmds]
    for _ in range(rounds):
        for i, c in enumerate(cmds):
            t, rss = run(**c)
            out[i][0].append(t)
            out[i][1] = max(out[i][1], rss)
    return out


def best(rounds, *cmds):
    """Each command's best time of rounds turns and its highest peak memory."""
    return [(min(times), rss) for times, rss in turns(rounds, *cmds)]


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def paired(over, under):
    """The median over the rounds of over's time / under's time within each round."""
    return median([o / u for o, u in zip(over, under)])


def cpu_seconds(pid, thread=None):
    """The user and system CPU time a process (or one of its threads) has used so far."""
    path = "/proc/%d/task/%d/stat" % (pid, thread) if thread else "/proc/%d/stat" % pid
    with open(path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def write_random(f, size, seed):
    """size bytes of a repeated random block (random enough that nothing compresses it away)."""
    block = random.Random(seed).randbytes(64 << 20)
    while size > 0:
        n = min(size, len(block))
        f.write(block[:n])
        size -= n


def make_package(path, size):
    """A valid .tar.gz head (quvo checks the gzip and the first tar header) followed by random bytes."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with tarfile.open(path, "w:gz") as t:
        info = tarfile.TarInfo("bench/DESCRIPTION")
        data = b"Package: bench\nVersion: 1.0\n"
        info.size = len(data)
        import io
        t.addfile(info, io.BytesIO(data))
    with open(path, "ab") as f:
        write_random(f, size - f.tell(), 1)


def make_wheel(path, size):
    """A wheel quvo reads (its METADATA) holding one stored member of random bytes, about size in all."""
    if os.path.exists(path) and abs(os.path.getsize(path) - size) < MB:
        return
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_STORED, allowZip64=True) as z:
        z.writestr("bench-1.0.dist-info/METADATA", "Metadata-Version: 2.1\nName: bench\nVersion: 1.0\n")
        with z.open("bench/data.bin", "w", force_zip64=True) as f:
            write_random(f, size, 2)


def make_extension(path, size):
    """An extension file of random bytes: quvo sends it as it is, checking only its name."""
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path, "wb") as f:
        write_random(f, size, 3)


def write_array(path, target, make):
    """A JSON array of records make(i) (compact, as the server writes), of about target bytes."""
    with open(path, "w") as f:
        f.write("[")
        size, i = 1, 0
        while size < target:
            text = ("," if i else "") + json.dumps(make(i), separators=(",", ":"))
            f.write(text)
            size += len(text)
            i += 1
        f.write("]")
    return i


def source(i):
    return {"id": i + 1, "name": "source-%07d" % i, "created": "2024-05-01T12:34:56.123456789Z",
            "last_sync": "2024-06-01T01:02:03Z", "type": 1, "version": "2024.06.01", "tran_create": 1000 + i,
            "strict": i % 2 == 0, "include": "imports,depends,linking-to", "replaced_by": None, "order": i,
            "bioc_version": "3.19", "snapshot": "2024-06-01"}


def repo(i):
    return {"id": i + 1, "name": "repo-%07d" % i, "created": "2024-05-01T12:34:56Z",
            "description": "Packages of team %d, reviewed and approved" % i, "type": "R", "hidden": False,
            "auth": i % 3 == 0}


def rule(i):
    return {"package_name": "package%07d" % i, "repo": "cran", "version": "<1.0.%d" % (i % 10),
            "description": "Blocked after the security review of 2024", "priority": 100 + i % 7,
            "vulns": i % 2 == 0}


RULE_MARKER = '"package_name":"package'


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("quvo")
    ap.add_argument("--work", default=os.path.join(ROOT, "build", "bench", "quvo_client"),
                    help="the work folder (default %(default)s, inside the source tree; with the default sizes it "
                         "holds about 15 GB, kept for the next run)")
    ap.add_argument("--upload-gb", default="1,4", help="sizes in GB, comma-separated (decimals allowed)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--only", default="uploads,answers,bulk", help="the sections to run, comma-separated")
    ap.add_argument("--cpus", help="run every program on these cores only (a taskset list)")
    a = ap.parse_args()
    if a.cpus:
        PIN[:] = ["taskset", "-c", a.cpus]
    only = set(a.only.split(","))
    quvo = os.path.abspath(a.quvo)
    work = os.path.abspath(a.work)
    answers = os.path.join(work, "answers")
    home = os.path.join(work, "home")
    for d in (work, answers, home):
        os.makedirs(d, exist_ok=True)

    # An extension goes as the request's whole body: curl streams it with -T, as quvo does.
    form = lambda pkg: ["-F", "file=@" + pkg]
    whole = lambda pkg: ["-X", "POST", "-H", "Content-Type: application/octet-stream", "-T", pkg]
    kinds = [("R", "local", make_package, "pkg-%sg.tar.gz", "packages", form),
             ("Python", "lpy", make_wheel, "bench-1.0-%sg-py3-none-any.whl", "packages", form),
             ("extension", "lvsx", make_extension, "ext-%sg.vsix", "vsx", whole)]
    sizes = [float(x) for x in a.upload_gb.split(",") if x] if "uploads" in only else []
    package = lambda name, gb: os.path.join(work, name % ("%g" % gb).replace(".", "_"))
    # Packages are made by a child of their own: a child's peak memory counts the size of the process it was
    # forked from, so this one must not have grown by making them.
    for _, _, make, name, _, _ in kinds:
        for gb in sizes:
            # -B: importing this file must leave no __pycache__ in the source tree.
            subprocess.run([PYTHON, "-B", "-c", "import sys; sys.path.insert(0, sys.argv[1]); "
                            "import quvo_client_bench as b; b.%s(sys.argv[2], int(sys.argv[3]))" % make.__name__,
                            os.path.dirname(os.path.abspath(__file__)), package(name, gb), str(int(gb * 1000 * MB))],
                           check=True)

    sink = os.path.join(work, "http_sink")
    subprocess.run(["gcc", "-O2", "-Wall", "-Werror", "-pthread", "-o", sink,
                    os.path.join(ROOT, "bench", "http_sink.c"), "-lcrypto"], check=True)
    port, floor_port = free_port(), free_port()
    sink_log = open(os.path.join(work, "sink.log"), "w")
    # Each rule of the bulk input names its package once: the sink counts the rules that arrive. The packages
    # are its references: an upload's content is compared with them.
    references = [w for _, _, _, name, _, _ in kinds for gb in sizes for w in ("-r", package(name, gb))]
    server = subprocess.Popen(PIN + [sink] + references + [str(port), answers, RULE_MARKER], stdout=subprocess.PIPE,
                              stderr=sink_log)
    floor_server = subprocess.Popen(PIN + [sink, "-d", str(floor_port), answers], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL)
    log = SinkLog(sink_log.name)
    assert server.stdout.readline().strip() == b"ready"
    assert floor_server.stdout.readline().strip() == b"ready"
    base = "http://127.0.0.1:%d" % port
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "VANTOR_ADDRESS": base, "VANTOR_TOKEN": "bench-token"}

    try:
        # add looks its source up in the listing: a short one while uploads are timed.
        with open(os.path.join(answers, "GET_sources"), "w") as f:
            json.dump({"Sources": [{"id": 1, "name": "local", "type": 0}, {"id": 2, "name": "lpy", "type": 8},
                                  {"id": 3, "name": "lvsx", "type": 12}]}, f)
        sources = os.path.join(work, "sources.json")
        if not os.path.exists(sources):
            with open(sources + ".list", "w"):
                pass
            write_array(sources + ".list", 50 * MB - 12, source)
            with open(sources, "w") as out, open(sources + ".list") as src:
                out.write('{"Sources":')
                shutil.copyfileobj(src, out)
                out.write("}")
            os.remove(sources + ".list")
        repos = os.path.join(answers, "GET_repos")
        if not os.path.exists(repos):
            write_array(repos, 10 * MB, repo)
        rules = os.path.join(work, "rules.json")
        if not os.path.exists(rules):
            write_array(rules, 100 * MB, rule)
        with open(os.path.join(answers, "POST_blocklist_rules_bulk"), "w") as f:
            json.dump({"accepted": [], "rejected": []}, f)

        print("machine load: %.1f %.1f %.1f" % os.getloadavg() + ("; all programs on cores %s" % a.cpus if a.cpus else ""))
        if "uploads" in only:
            print("\nuploads (%d rounds, ratios paired medians, times medians; after every run the sink's size and "
                  "bytes of what arrived are checked against the file)" % a.rounds)
            print("%-11s %10s %10s %8s %10s %10s" % ("size", "curl s", "quvo s", "ratio", "curl RSS", "quvo RSS"))
            # A Python upload is answered 200 with no body, as the server answers it.
            open(os.path.join(answers, "POST_sources_lpy_packages"), "w").close()
            with open(os.path.join(answers, "POST_sources_lvsx_vsx"), "w") as f:
                json.dump({"id": 1, "namespace": "bench", "name": "ext", "version": "1.0.0"}, f)
            for kind, src, _, name, endpoint, body in kinds:
                for gb in sizes:
                    pkg = package(name, gb)
                    run(["cat", pkg])  # into the page cache for all
                    path = "/__api__/sources/%s/%s" % (src, endpoint)
                    url = base + path
                    sent = lambda: upload_check(log, path, pkg, body is whole)
                    log.new_requests()
                    meter = SinkMeter(server.pid)
                    peers = [{"cmd": ["curl", "-sS", "-o", "/dev/null"] + body(pkg) + [url], "check": sent(),
                              "meter": meter},
                             {"cmd": [quvo, "add", "--source=" + src, "--path=" + pkg], "env": env, "cwd": work,
                              "check": sent()}]
                    if kind == "Python":
                        peers += [{"cmd": ["twine", "upload", "--non-interactive", "--disable-progress-bar",
                                           "--repository-url", url, "-u", "bench", "-p", "bench-token", pkg],
                                   "env": env, "check": sent()},
                                  {"cmd": ["sh", "-c", 'openssl dgst -sha256 "$1" >/dev/null & '
                                           'b2sum -l 256 "$1" >/dev/null; wait $!', "digests", pkg]}]
                    if kind == "extension":
                        # The floor: the same curl to the sink that checks nothing.
                        peers.append({"cmd": ["curl", "-sS", "-o", "/dev/null"] + body(pkg) +
                                      ["http://127.0.0.1:%d%s" % (floor_port, path)]})
                    rows = turns(a.rounds, *peers)
                    (ct, cr), (qt, qr) = rows[:2]
                    print("%-11s %10.2f %10.2f %8.2f %9.1fM %9.1fM" % ("%g GB %s" % (gb, kind), median(ct), median(qt),
                                                                       paired(ct, qt), cr / 2**20, qr / 2**20))
                    if kind == "Python":
                        (tt, tr), (dt, _) = rows[2:]
                        floor = [d + c for d, c in zip(dt, ct)]
                        print("%11s twine %.2f s (%.1fM): quvo %.2f x twine's speed; floor %.2f s (digests %.2f + "
                              "curl %.2f): quvo %.2f x the floor" % ("", median(tt), tr / 2**20, paired(tt, qt),
                                                                     median(floor), median(dt), median(ct),
                                                                     paired(qt, floor)))
                    if kind == "extension":
                        ft = rows[2][0]
                        print("%11s curl to a sink that checks nothing %.2f s: the checking sink's curl %.2f x that"
                              % ("", median(ft), paired(ct, ft)))
                    print("%11s the sink per GB of curl's uploads: %.2f CPU-s, %.2f of them on its receiving thread; "
                          "its ring full %s" % ("", median([c for c, _ in meter.spent]) / gb,
                                                 median([r for _, r in meter.spent]) / gb,
                                                 ", ".join("%d times (%.0f ms) in %s's" % (
                                                     p["check"].full, p["check"].waited_ms, os.path.basename(p["cmd"][0]))
                                                           for p in peers if "check" in p)))

        if "answers" in only:
            shutil.copyfile(sources, os.path.join(answers, "GET_sources"))
            body = os.path.getsize(sources)
            print("\nanswers: list sources of %.1f MB (best of %d)" % (body / MB, a.rounds))
            rows = best(a.rounds,
                        {"cmd": [PYTHON, "-c", "import json,sys; json.load(open(sys.argv[1]))", sources]},
                        {"cmd": ["jq", "empty", sources]},
                        {"cmd": [quvo, "list", "sources"], "env": env},
                        {"cmd": [quvo, "list", "sources", "-o", "json"], "env": env})
            py = rows[0][0]
            print("%-22s %8s %12s %12s %12s" % ("", "s", "vs python", "RSS", "RSS/body"))
            for name, (t, rss) in zip(["python3 json.load", "jq empty", "quvo list sources", "quvo ... -o json"], rows):
                print("%-22s %8.2f %12.2f %11.1fM %12.2f" % (name, t, t / py, rss / 2**20, rss / body))
            rsize = os.path.getsize(repos)
            (t, rss), = best(a.rounds, {"cmd": [quvo, "list", "repos"], "env": env})
            print("quvo list repos of %.1f MB: %.2f s, peak %.1f MiB (target < 40 MB)" % (rsize / MB, t, rss / 2**20))

        if "bulk" in only:
            size = os.path.getsize(rules)
            with open(rules, "rb") as f:
                count = f.read().count(RULE_MARKER.encode())
            counted = marks_check(log, "/__api__/blocklist/rules/bulk", count)
            log.new_requests()
            print("\nbulk input: create bulk-blocklist-rules of %.1f MB, %d rules (best of %d)" % (size / MB, count,
                                                                                                 a.rounds))
            for name, cmd in [("--path", {"cmd": [quvo, "create", "bulk-blocklist-rules", "--path=" + rules], "env": env,
                                          "check": counted}),
                              ("standard input", {"cmd": [quvo, "create", "bulk-blocklist-rules"], "env": env,
                                                  "stdin": rules, "check": counted})]:
                try:
                    (t, rss), = best(a.rounds, cmd)
                except SystemExit as failed:
                    print("%-16s failed: %s" % (name, str(failed).strip().splitlines()[-1]))
                    continue
                print("%-16s %8.2f s %10.1fM %8.2f x size" % (name, t, rss / 2**20, rss / size))
        print("\nmachine load at the end: %.1f %.1f %.1f" % os.getloadavg())
    finally:
        for p in (server, floor_server):
            p.kill()
            p.wait()
        sink_log.close()


if __name__ == "__main__":
    main()
