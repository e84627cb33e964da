"""End-to-end tests of quvo's service and cluster commands (offline, online, cluster nodes, cluster online,
cluster offline): they work over the server's local socket only. Run: service_commands_test.py PATH_TO_QUVO."""
import os

import quvo_harness

pretty = quvo_harness.pretty

POSTGRES = {"VANTOR_DATABASE_PROVIDER": "postgres"}
NOT_RUNNING = ("Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the correct "
               "configuration?")
NODES = [
    {"id": 2, "hostname": "beta", "ip": "10.0.0.2", "heartbeat": "2026-04-17T18:31:43Z", "mode": "online",
     "version": "2026.04.1"},
    {"id": 1, "hostname": "Alpha", "ip": "10.0.0.1", "heartbeat": None, "mode": "", "version": ""},
]
NODES_HUMAN = "Cluster nodes:\n  -Alpha\n  beta (2026.04.1) - online\n"


class Case(quvo_harness.RuleCase):
    def sent(self):
        """(transport, method, target, body) of every request."""
        return [(r["transport"], r["method"], r["target"], body) for r, body in zip(self.requests(), self.bodies())]

    def run_local(self, args, rules=(), mode="local", **kwargs):
        self.check(args, rules, mode=mode, **kwargs)

    def missing_socket_config(self, extra=""):
        path = os.path.join(self.work, "elsewhere.conf")
        with open(path, "w") as f:
            f.write("[Server]\nSockFileDir = %s\n%s" % (os.path.join(self.work, "no-such-dir"), extra))
        return {"DRAVIK_CONFIG": path}


NO_CONTENT = [{"status": 204}]


class Service(Case):
    def test_offline_sends_the_timeout(self):
        for args, timeout in (([], 60), (["--timeout=0"], 0), (["--timeout", "100"], 100), (["-o", "json"], 60)):
            with self.subTest(args):
                self.run_local(["offline"] + args, [("POST", "/offline", NO_CONTENT)], out="Service is now offline.\n",
                               requests=[("unix", "POST", "/__api__/offline?timeout=%d" % timeout, None)])

    def test_online(self):
        for fmt in ("human", "json"):
            with self.subTest(fmt):
                self.run_local(["online", "-o", fmt, "ignored", "args"], [("POST", "/online", NO_CONTENT)],
                               out="Service is back online.\n", requests=[("unix", "POST", "/__api__/online", None)])

    def test_server_refusal_is_the_error(self):
        refused = [{"status": 500, "json": {"code": 0, "error": "cannot stop", "payload": None}}]
        for args, path in ((["offline"], "/offline"), (["online"], "/online")):
            with self.subTest(args):
                self.answer([("POST", path, refused)])
                r = self.quvo(args, mode="local")
                self.assertEqual((r.out, r.rc), ("", 1))
                self.assertTrue(r.err.startswith("Error: ") and "cannot stop" in r.err, r.err)

    def test_unreachable_local_server(self):
        for args in (["offline"], ["online"]):
            with self.subTest(args):
                r = self.quvo(args, mode="bare", env=self.missing_socket_config())
                self.assertEqual((r.out, r.rc), ("", 1))
                self.assertTrue(r.err.startswith("Error: " + NOT_RUNNING), r.err)


class RemoteUseRefused(Case):
    CASES = [
        (["offline"], "The 'offline' command is not available for remote use."),
        (["online"], "The 'online' command is not available for remote use."),
        (["cluster", "nodes"], "The 'cluster' commands are not available for remote use."),
        (["cluster", "online"], "The 'cluster' commands are not available for remote use."),
        (["cluster", "offline", "--nodes=a"], "The 'cluster' commands are not available for remote use."),
    ]

    def test_with_the_environments_address(self):
        # Refused before the PostgreSQL check and before the token is looked for.
        for args, message in self.CASES:
            with self.subTest(args):
                self.run_local(args, err="Error: %s\n" % message, rc=1, mode="remote", env={"VANTOR_TOKEN": ""})

    def test_with_the_address_option(self):
        for args, message in self.CASES:
            for option in ("--address=http://127.0.0.1:1", "-a"):
                with self.subTest(args=args, option=option):
                    extra = [option] if "=" in option else [option, "http://127.0.0.1:1"]
                    self.run_local(args + extra, err="Error: %s\n" % message, rc=1, env=POSTGRES)

    def test_help_says_so(self):
        words = lambda args: " ".join(self.quvo(args, mode="bare").out.split())
        for args, line in ((["--help"], "offline Command to take the service offline. Not available for remote use."),
                           (["--help"], "online Command to return the service to an online state. Not available for "
                                        "remote use."),
                           (["cluster", "--help"], "nodes Command to enumerate nodes in a cluster. Not available for "
                                                   "remote use.")):
            self.assertIn(line, words(args))


class Cluster(Case):
    def test_nodes_in_both_forms(self):
        rules = [("GET", "/nodes", [{"json": NODES}])]
        sent = [("unix", "GET", "/__api__/nodes", None)]
        self.run_local(["cluster", "nodes"], rules, out=NODES_HUMAN, requests=sent, env=POSTGRES)
        # JSON keeps the server's order and has no heading.
        self.run_local(["cluster", "nodes", "-o", "json"], rules, out=pretty(NODES), requests=sent, env=POSTGRES)

    def test_postgres_in_any_case(self):
        for provider in ("postgres", "Postgres", "POSTGRES", "postgresql", "PostgreSQL"):
            with self.subTest(provider):
                self.run_local(["cluster", "nodes"], [("GET", "/nodes", [{"json": []}])], out="Cluster nodes:\n",
                               requests=[("unix", "GET", "/__api__/nodes", None)],
                               env={"VANTOR_DATABASE_PROVIDER": provider})

    def test_other_databases_refused_before_any_request(self):
        message = "Error: The 'cluster' commands are only available when using a PostgreSQL database.\n"
        for env in (None, {"VANTOR_DATABASE_PROVIDER": "sqlite"}, {"VANTOR_DATABASE_PROVIDER": "pg"}):
            for args in (["cluster", "nodes"], ["cluster", "online"], ["cluster", "offline", "--nodes=a"]):
                with self.subTest(env=env, args=args):
                    self.run_local(args, err=message, rc=1, env=env)

    def test_nodes_are_required_before_the_client(self):
        # The socket does not exist: the missing option is still what is reported.
        env = self.missing_socket_config("[Database]\nProvider = Postgres\n")
        for word in ("online", "offline"):
            with self.subTest(word):
                self.run_local(["cluster", word, "--timeout=5"], rc=1, mode="bare", env=env,
                               err="Error: The '%s' command requires the '--nodes' argument.\nIf you wish to take only "
                                   "this node %s, you can use the 'quvo %s' command.\n" % (word, word, word))
        r = self.quvo(["cluster", "nodes"], mode="bare", env=env)
        self.assertTrue(r.err.startswith("Error: " + NOT_RUNNING), r.err)

    def test_mode_change_then_the_fresh_list(self):
        cases = [
            # (arguments, path, body sent, note)
            (["online", "--nodes=a,b"], "/online-cluster", {"timeout": 60, "nodes": ["a", "b"]},
             "Notifying 2 nodes to come online..."),
            (["offline", "--nodes", "c", "--nodes=a,b", "--timeout=0"], "/offline-cluster",
             {"timeout": 0, "nodes": ["c", "a", "b"]}, "Notifying 3 nodes to go offline..."),
            (["offline", "--nodes=x", "--timeout=900"], "/offline-cluster", {"timeout": 900, "nodes": ["x"]},
             "Notifying 1 nodes to go offline..."),
        ]
        for args, path, body, note in cases:
            with self.subTest(args):
                self.run_local(["cluster"] + args,
                               [("POST", path, [{"json": {"timed_out": False}}]), ("GET", "/nodes", [{"json": NODES}])],
                               out=note + NODES_HUMAN, env=POSTGRES,
                               requests=[("unix", "POST", "/__api__" + path, body),
                                         ("unix", "GET", "/__api__/nodes", None)])

    def test_server_time_out_is_a_note(self):
        for fmt, listing in (("human", NODES_HUMAN), ("json", pretty(NODES))):
            with self.subTest(fmt):
                self.run_local(["cluster", "online", "--nodes=beta", "-o", fmt],
                               [("POST", "/online-cluster", [{"json": {"timed_out": True}}]),
                                ("GET", "/nodes", [{"json": NODES}])],
                               out="Notifying 1 nodes to come online...Timed out waiting for node state to change."
                                   + listing, env=POSTGRES,
                               requests=[("unix", "POST", "/__api__/online-cluster",
                                          {"timeout": 60, "nodes": ["beta"]}),
                                         ("unix", "GET", "/__api__/nodes", None)])

    def test_failures_after_the_note(self):
        refused = [{"status": 500, "json": {"code": 0, "error": "no quorum", "payload": None}}]
        for rules, sent in (
                ([("POST", "/offline-cluster", refused)], ["/__api__/offline-cluster"]),
                ([("POST", "/offline-cluster", [{"json": {"timed_out": False}}]), ("GET", "/nodes", refused)],
                 ["/__api__/offline-cluster", "/__api__/nodes"])):
            with self.subTest(sent):
                self.answer(rules)
                r = self.quvo(["cluster", "offline", "--nodes=a"], mode="local", env=POSTGRES)
                self.assertEqual((r.out, r.rc), ("Notifying 1 nodes to go offline...", 1))
                self.assertTrue(r.err.startswith("Error: ") and "no quorum" in r.err, r.err)
                self.assertEqual([t for _, _, t, _ in self.sent()], sent)


if __name__ == "__main__":
    quvo_harness.main()
