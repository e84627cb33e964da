// Every operation against the fake server: the request it sends and what it makes of the answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>

#include "client/client_error.h"
#include "client/client_test_support.h"
#include "client/operations/admin_client.h"
#include "foundation/json/json.h"
#include "foundation/testing/temp_dir.h"

namespace qv::operations {
namespace {

// While set, the size of the largest single allocation this thread makes: a request body gathered
// into one copy of a list shows as an allocation of the list's size.
thread_local size_t* largest_allocation = nullptr;

}  // namespace
}  // namespace qv::operations

// Every plain form, so that no allocation of one allocator is freed by another (the sanitizer's
// forms stay for the aligned ones, new and delete alike).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (size_t* largest = qv::operations::largest_allocation; largest && n > *largest) *largest = n;
  return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n) {
  if (void* p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace qv::operations {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::testing::FakeServer;

const Ctx kCtx = sync::Background();

// What an operation gave: its result as JSON (or a projection of it), or its error.
struct Outcome {
  json result;
  Error err;
};

template <class T>
json AsJson(const T& v) {
  Result<std::string> text = qv::json::Marshal(v);
  return text ? json::parse(*text) : json("marshal failed: " + text.error().Message());
}

template <class T>
Outcome Whole(const Result<T>& r) {
  if (!r) return {json(), r.error()};
  return {AsJson(*r), {}};
}
Outcome Done(const Error& err) { return {json(), err}; }
// Only the named keys of an object, or of every object of a list.
template <class T>
Outcome Pick(const Result<T>& r, std::vector<std::string> keys) {
  if (!r) return {json(), r.error()};
  auto pick = [&](const json& o) {
    json out = json::object();
    for (const auto& k : keys)
      if (o.contains(k)) out[k] = o[k];
    return out;
  };
  json all = AsJson(*r);
  if (!all.is_array()) return {pick(all), {}};
  json out = json::array();
  for (const auto& o : all) out.push_back(pick(o));
  return {out, {}};
}

class OperationsTest : public client::testing::SharedServerTest {
 protected:

  static std::shared_ptr<AdminClient> Client(client::TransportOptions options = {}) {
    return NewAdminClient(client::testing::ClientFor(*server_, client::testing::Via::kTcp, std::move(options)));
  }
  static std::vector<std::string> Targets() {
    std::vector<std::string> out;
    for (const json& r : server_->Requests())
      out.push_back(r["method"].get<std::string>() + " " + r["target"].get<std::string>());
    return out;
  }

};

const json kSourceAnswer = {{"id", 4}, {"name", "my src"}, {"type", 1}};
const json kSourceRecord =
    json::parse(R"({"id":4,"name":"my src","created":"0001-01-01T00:00:00Z","last_sync":null,"type":1,"version":"",)"
                R"("tran_create":null,"include":null,"replaced_by":null,"order":null})");
const json kRepoAnswer = {{"id", 1}, {"name", "r"}, {"type", "Python"}, {"hidden", true}};
const json kRepoRecord = json::parse(
    R"({"id":1,"name":"r","created":"0001-01-01T00:00:00Z","description":null,"type":"Python","hidden":true})");

struct Case {
  std::string name;
  json answer;
  std::function<Outcome(AdminClient&)> run;
  std::string method, target;  // target without the "/__api__" prefix
  std::optional<std::string> content_type;
  std::string body;
  json result;  // null for operations without a result
};

void CheckRequests(AdminClient& client, FakeServer& server, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetScript({{"default", c.answer}});
    server.ClearLog();
    Outcome got = c.run(client);
    EXPECT_FALSE(got.err) << got.err.Message();
    EXPECT_EQ(got.result, c.result);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const json& req = requests[0];
    EXPECT_EQ(req["method"], c.method);
    EXPECT_EQ(req["target"], "/__api__" + c.target);
    EXPECT_EQ(req["body"], c.body);
    EXPECT_EQ(FakeServer::Header(req, "Content-Type"), c.content_type);
    EXPECT_EQ(FakeServer::Header(req, "X-Min-Compat-Version"), client::testing::kVersion);
  }
}

TEST_F(OperationsTest, RequestsAndDecodedAnswers) {
  const std::optional<std::string> kJson = "application/json", kNone;
  const json k204 = {{"status", 204}};
  auto ok = [](json body) { return json{{"status", 200}, {"json", std::move(body)}}; };
  std::vector<Case> cases = {
      // Sources.
      {"source create, only name, type and pin", ok(kSourceAnswer),
       [](AdminClient& c) { return Whole(c.SourceCreate(kCtx, "my src", 1, "", false, false, "")); }, "POST",
       "/sources", kJson, R"({"name":"my src","type":1,"pin":""})", kSourceRecord},
      {"source create, every field", ok(kSourceAnswer),
       [](AdminClient& c) { return Whole(c.SourceCreate(kCtx, "c", 2, "2024-01-01", true, true, "Suggests")); }, "POST",
       "/sources", kJson,
       R"({"name":"c","type":2,"pin":"2024-01-01","strict":true,"include":"Suggests","no_archived":true})",
       kSourceRecord},
      {"source list, key read in any case", ok({{"sources", {kSourceAnswer}}}),
       [](AdminClient& c) { return Whole(c.SourceList(kCtx)); }, "GET", "/sources", kNone, "",
       json{{"Sources", {kSourceRecord}}}},
      {"source rename escapes the name, sends a record holding only the new name", k204,
       [](AdminClient& c) { return Done(c.SourceRename(kCtx, "a/b c", "new")); }, "POST", "/sources/a%2Fb+c", kJson,
       R"({"id":0,"name":"new","created":"0001-01-01T00:00:00Z","last_sync":null,"type":0,"version":"",)"
       R"("tran_create":null,"include":null,"replaced_by":null,"order":null})",
       nullptr},
      {"source delete", k204, [](AdminClient& c) { return Done(c.SourceDelete(kCtx, "x y")); }, "DELETE",
       "/sources/x+y", kNone, "", nullptr},
      {"source packages, a name wins over the pattern", ok({{{"id", 9}, {"name", "ggplot2"}, {"version", "3.4.0"}}}),
       [](AdminClient& c) {
         return Pick(c.SourcePackageList(kCtx, "s", "ggplot2", "gg", "3.18", 2, 50), {"id", "name", "version"});
       },
       "GET", "/sources/s/packages?_limit=50&_page=2&bioc_version=3.18&name=ggplot2", kNone, "",
       json{{{"id", 9}, {"name", "ggplot2"}, {"version", "3.4.0"}}}},
      {"source packages by pattern", ok(json::array()),
       [](AdminClient& c) { return Whole(c.SourcePackageList(kCtx, "s", "", "g g", "", 0, -1)); }, "GET",
       "/sources/s/packages?exact_first=true&name_like=g+g", kNone, "", json::array()},
      {"source packages, empty query keeps its question mark", ok(json::array()),
       [](AdminClient& c) { return Whole(c.SourcePackageList(kCtx, "s", "", "", "", 0, 0)); }, "GET",
       "/sources/s/packages?", kNone, "", json::array()},
      {"source extensions", ok({{{"id", 3}, {"namespace", "ms"}, {"name", "python"}}}),
       [](AdminClient& c) {
         return Pick(c.SourceVSXPackageList(kCtx, "open vsx", "", "py", 1, 0), {"namespace", "name", "repo_type"});
       },
       "GET", "/sources/open+vsx/packages?_page=1&exact_first=true&name_like=py", kNone, "",
       json{{{"namespace", "ms"}, {"name", "python"}, {"repo_type", "VSX"}}}},
      {"source transactions", ok({{{"id", 5}, {"action", "sync"}, {"packages_added", 2}}}),
       [](AdminClient& c) {
         return Pick(c.SourceTransactionList(kCtx, "my repo", "s", 0, 10), {"id", "action", "packages_added"});
       },
       "GET", "/repos/my+repo/sources/s/transactions?_limit=10", kNone, "",
       json{{{"id", 5}, {"action", "sync"}, {"packages_added", 2}}}},
      {"sync without a file sends only the empty Bioconductor version",
       ok({{"error", ""}, {"source_id", 3}, {"source_name", "cran"}}),
       [](AdminClient& c) { return Whole(c.SourceSync(kCtx, "")); }, "POST", "/sync", kJson, R"({"bioc_version":""})",
       json{{"error", ""}, {"source_id", 3}, {"source_name", "cran"}}},
      {"sync of Bioconductor", ok({{"source_id", 7}}),
       [](AdminClient& c) { return Whole(c.SourceSyncBioc(kCtx, "3.18", "/tmp/x.rsf")); }, "POST", "/sync-bioc", kJson,
       R"({"bioc_version":"3.18","full_path":"/tmp/x.rsf"})",
       json{{"error", ""}, {"source_id", 7}, {"source_name", ""}}},
      {"sync of PyPI from a file; the server's failure word is a result",
       ok({{"error", "no such file"}, {"source_id", 0}, {"source_name", "pypi"}}),
       [](AdminClient& c) { return Whole(c.SourceSyncRSFPyPI(kCtx, "/p.rsf")); }, "POST", "/sync-pypi-rsf", kJson,
       R"({"bioc_version":"","full_path":"/p.rsf"})",
       json{{"error", "no such file"}, {"source_id", 0}, {"source_name", "pypi"}}},
      {"sync of vulnerabilities", k204, [](AdminClient& c) { return Done(c.SourceSyncVulns(kCtx)); }, "POST",
       "/sync-vulns", kJson, "", nullptr},

      // Repositories.
      {"repo list", ok({kRepoAnswer}), [](AdminClient& c) { return Whole(c.RepoList(kCtx)); }, "GET", "/repos", kNone,
       "", json{kRepoRecord}},
      {"repo create without auth", ok(kRepoAnswer),
       [](AdminClient& c) { return Whole(c.RepoCreate(kCtx, "new repo", "d", 1, std::nullopt)); }, "POST", "/repos",
       kJson, R"({"name":"new repo","description":"d","type":1,"hidden":false})", kRepoRecord},
      {"repo create with auth off is still sent", ok(kRepoAnswer),
       [](AdminClient& c) { return Whole(c.RepoCreate(kCtx, "r", "", 3, false)); }, "POST", "/repos", kJson,
       R"({"name":"r","description":"","type":3,"hidden":false,"auth":false})", kRepoRecord},
      {"repo edit sends type 0", k204,
       [](AdminClient& c) { return Done(c.RepoEdit(kCtx, "old name", "new", "desc", true, true)); }, "POST",
       "/repos/old+name/edit", kJson, R"({"name":"new","description":"desc","type":0,"hidden":true,"auth":true})",
       nullptr},
      {"repo delete", k204, [](AdminClient& c) { return Done(c.RepoDelete(kCtx, "r/x")); }, "DELETE", "/repos/r%2Fx",
       kNone, "", nullptr},
      {"append without Bioconductor version", ok(kRepoAnswer),
       [](AdminClient& c) { return Whole(c.RepoAppendSource(kCtx, "r", "cran", "")); }, "POST", "/repos/r/append",
       kJson, R"({"source":"cran"})", kRepoRecord},
      {"append with Bioconductor version", ok(kRepoAnswer),
       [](AdminClient& c) { return Whole(c.RepoAppendSource(kCtx, "r", "bioc", "3.18")); }, "POST", "/repos/r/append",
       kJson, R"({"source":"bioc","bioc_version":"3.18"})", kRepoRecord},
      {"remove a subscription", k204, [](AdminClient& c) { return Done(c.RepoRemoveSource(kCtx, "r", "s s")); },
       "DELETE", "/repos/r/sources/s+s", kNone, "", nullptr},
      {"reorder", k204,
       [](AdminClient& c) {
         return Done(c.RepoReorderSources(kCtx, "r", {3, 1, 2}));
       },
       "POST", "/repos/r/reorder", kJson, R"({"source_ids":[3,1,2]})", nullptr},
      {"subscribed sources become source records",
       ok(json::parse(
           R"([{"id":2,"name":"cran","created":"2024-05-06T07:08:09+02:00","last_sync":"2024-05-07T00:00:00Z",
                       "type":1,"tran_create":5,"include":"Depends","order":1,"strict":true,"replaced_by":3},
                      {"id":3,"name":"pypi","created":"yesterday","type":9,"bioc_version":"x","snapshot":"s",
                       "no_archived":true,"version":"v"}])")),
       [](AdminClient& c) { return Whole(c.RepoSourceList(kCtx, "r")); }, "GET", "/repos/r/sources", kNone, "",
       json::parse(R"([{"id":2,"name":"cran","created":"2024-05-06T07:08:09+02:00","last_sync":null,"type":1,
                       "version":"","tran_create":null,"strict":true,"include":"Depends","replaced_by":null,
                       "order":null},
                      {"id":3,"name":"pypi","created":"0001-01-01T00:00:00Z","last_sync":null,"type":9,"version":"v",
                       "tran_create":null,"no_archived":true,"include":null,"replaced_by":null,"order":null,
                       "bioc_version":"x","snapshot":"s"}])")},
      {"repo packages, empty query", ok(json::array()),
       [](AdminClient& c) { return Whole(c.RepoPackageList(kCtx, "r", "", "", "", 0, 0)); }, "GET",
       "/repos/r/packages?", kNone, "", json::array()},
      {"repo extensions", ok({{{"id", 3}, {"namespace", "ms"}, {"name", "go"}}}),
       [](AdminClient& c) {
         return Pick(c.RepoVSXPackageList(kCtx, "r", "n", "p", 0, 5), {"id", "name"});
       },
       "GET", "/repos/r/packages?_limit=5&name=n", kNone, "", json{{{"id", 3}, {"name", "go"}}}},
      {"system requirements keep the packages' order",
       ok({{"requirements", {{{"name", "z"}, {"requirements", {{"packages", {"libz"}}}}}}}}),
       [](AdminClient& c) {
         return Whole(c.RepoSysreqs(kCtx, "r", {"z", "a"}, "ubuntu", "22.04", "3.18"));
       },
       "GET", "/repos/r/sysreqs?bioc_version=3.18&distribution=ubuntu&pkgname=z&pkgname=a&release=22.04", kNone, "",
       json{{"requirements", {{{"name", "z"}, {"requirements", {{"packages", {"libz"}}}}}}}}},
      {"all system requirements", ok({{"requirements", nullptr}}),
       [](AdminClient& c) { return Whole(c.RepoSysreqsAll(kCtx, "r", "", "", "")); }, "GET",
       "/repos/r/sysreqs?all=true&distribution=&release=", kNone, "", json{{"requirements", nullptr}}},
      {"ASH values, the package name placed as given", ok({{"x", {"a", "b"}}}),
       [](AdminClient& c) { return Whole(c.RepoAllBinaryASHes(kCtx, "my repo", "pkg/sub")); }, "GET",
       "/repos/my+repo/ashes/pkg/sub", kNone, "", json{{"x", {"a", "b"}}}},
      {"Bioconductor versions", ok({{{"version", "3.18"}, {"release", true}}}),
       [](AdminClient& c) {
         return Pick(c.BiocVersions(kCtx), {"version", "release"});
       },
       "GET", "/bioc/versions", kNone, "", json{{{"version", "3.18"}, {"release", true}}}},
      {"status", ok({{"version", "2026.01.0"}, {"support_window", {{"days_left", 12}}}}),
       [](AdminClient& c) {
         return Pick(c.Status(kCtx), {"version", "support_window"});
       },
       "GET", "/status", kNone, "",
       json{{"version", "2026.01.0"},
            {"support_window", {{"disable_expiry_banner", false}, {"days_left", 12}, {"days_reminder", 0}}}}},
      {"verify auth", ok({{"message", "hello"}}), [](AdminClient& c) { return Whole(c.VerifyAuth(kCtx)); }, "GET",
       "/verify-auth", kNone, "", json{{"message", "hello"}}},

      // Service and cluster.
      {"hup", k204, [](AdminClient& c) { return Done(c.Hup(kCtx)); }, "POST", "/hup", kJson, "", nullptr},
      {"offline 0", k204, [](AdminClient& c) { return Done(c.Offline(kCtx, 0)); }, "POST", "/offline?timeout=0", kJson,
       "", nullptr},
      {"offline 100", k204, [](AdminClient& c) { return Done(c.Offline(kCtx, 100)); }, "POST", "/offline?timeout=100",
       kJson, "", nullptr},
      {"online", k204, [](AdminClient& c) { return Done(c.Online(kCtx)); }, "POST", "/online", kJson, "", nullptr},
      {"cluster nodes",
       ok({{{"id", 1},
            {"hostname", "a"},
            {"ip", "10.0.0.1"},
            {"heartbeat", nullptr},
            {"mode", "online"},
            {"version", "1"}}}),
       [](AdminClient& c) { return Whole(c.ClusterNodes(kCtx)); }, "GET", "/nodes", kNone, "",
       json{{{"id", 1},
             {"hostname", "a"},
             {"ip", "10.0.0.1"},
             {"heartbeat", nullptr},
             {"mode", "online"},
             {"version", "1"}}}},
      {"cluster online with nodes in order", ok({{"timed_out", true}}),
       [](AdminClient& c) { return Whole(c.ClusterOnline(kCtx, 60, {"nodeA", "nodeB"})); }, "POST", "/online-cluster",
       kJson, R"({"timeout":60,"nodes":["nodeA","nodeB"]})", json{{"timed_out", true}}},
      {"cluster offline without nodes", ok({{"timed_out", false}}),
       [](AdminClient& c) { return Whole(c.ClusterOffline(kCtx, 5, {})); }, "POST", "/offline-cluster", kJson,
       R"({"timeout":5,"nodes":null})", json{{"timed_out", false}}},
      {"evict", k204, [](AdminClient& c) { return Done(c.Evict(kCtx, "normal")); }, "POST", "/evict?type=normal", kJson,
       "", nullptr},
      {"evict type that would add parameters is escaped", k204,
       [](AdminClient& c) { return Done(c.Evict(kCtx, "a&b=c#d")); }, "POST", "/evict?type=a%26b%3Dc%23d", kJson, "",
       nullptr},
  };
  CheckRequests(*Client(), server(), cases);
}

struct ErrorCase {
  std::string name;
  json answer;
  std::function<Outcome(AdminClient&)> run;
  std::string error;
  int client_code;  // the ClientError's status; 0: the error must not be one
};

std::string DecodeError(std::string_view body) {
  std::vector<Package> sink;
  return qv::json::Unmarshal(body, sink).Message();
}

void CheckErrors(AdminClient& client, FakeServer& server, const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetScript({{"default", c.answer}});
    Outcome got = c.run(client);
    ASSERT_TRUE(got.err);
    EXPECT_EQ(got.err.Message(), c.error);
    const client::ClientError* ce = client::FindClientError(got.err);
    if (c.client_code == 0) {
      EXPECT_EQ(ce, nullptr);
    } else {
      ASSERT_NE(ce, nullptr);
      EXPECT_EQ(ce->StatusCode(), c.client_code);
    }
  }
}

TEST_F(OperationsTest, RefusedAndUnreadableAnswers) {
  const json exists = {{"status", 422}, {"json", {{"code", 3}, {"error", "it exists"}}}};
  const std::string hint = " To list packages for a repo, you must first subscribe to a source";
  const std::string no_sources =
      "There are no sources subscribed to this repo. To list packages for a repo, you must first subscribe to a source";
  auto packages = [](AdminClient& c) { return Whole(c.RepoPackageList(kCtx, "r", "", "", "", 0, 0)); };
  auto extensions = [](AdminClient& c) { return Whole(c.RepoVSXPackageList(kCtx, "r", "", "", 0, 0)); };
  std::vector<ErrorCase> cases = {
      {"source create keeps the status", exists,
       [](AdminClient& c) { return Whole(c.SourceCreate(kCtx, "s", 1, "", false, false, "")); }, "it exists", 422},
      {"repo create keeps the status", exists,
       [](AdminClient& c) { return Whole(c.RepoCreate(kCtx, "r", "", 0, std::nullopt)); }, "it exists", 422},
      {"append keeps the status", exists, [](AdminClient& c) { return Whole(c.RepoAppendSource(kCtx, "r", "s", "")); },
       "it exists", 422},
      {"delete gives the plain status error",
       {{"status", 404}, {"json", {{"code", 12}, {"error", "not found"}}}},
       [](AdminClient& c) { return Done(c.SourceDelete(kCtx, "s")); },
       "not found",
       0},
      {"hup answered 200",
       {{"status", 200}, {"body", "fine"}},
       [](AdminClient& c) { return Done(c.Hup(kCtx)); },
       "expected status 204, instead received 200, with body: fine",
       0},
      {"cluster change refused without a body",
       {{"status", 500}},
       [](AdminClient& c) { return Whole(c.ClusterOnline(kCtx, 1, {"a"})); },
       "expected status 200, instead received 500",
       0},
      {"status that is not JSON",
       {{"status", 200}, {"body", "<html>"}},
       [](AdminClient& c) { return Whole(c.Status(kCtx)); },
       DecodeError("<html>"),
       0},
      {"sync answer cut short",
       {{"status", 200}, {"body", "{\"source_id\": 12345678}"}, {"action", "truncate"}},
       [](AdminClient& c) { return Whole(c.SourceSync(kCtx, "")); },
       "unexpected EOF",
       0},
      {"transactions without a body",
       {{"status", 200}},
       [](AdminClient& c) { return Whole(c.SourceTransactionList(kCtx, "r", "s", 0, 0)); },
       "bad response from server",
       0},
      {"repo packages, 400 code 23",
       {{"status", 400}, {"json", {{"code", 23}, {"error", "No sources."}}}},
       packages,
       "No sources." + hint,
       0},
      {"repo extensions, 400 code 23",
       {{"status", 400}, {"json", {{"code", 23}, {"error", "No sources."}}}},
       extensions,
       "No sources." + hint,
       0},
      {"repo packages, 400 other code",
       {{"status", 400}, {"json", {{"code", 4}, {"error", "bad page"}}}},
       packages,
       "bad page",
       0},
      {"repo packages, 400 not JSON", {{"status", 400}, {"body", "<html>"}}, packages, DecodeError("<html>"), 0},
      {"repo packages, 500", {{"status", 500}, {"json", {{"error", "boom"}}}}, packages, "boom", 0},
      {"repo packages, 200 without body", {{"status", 200}}, packages, "bad response from server", 0},
      {"repo packages, zero sources header; the body is not read",
       {{"status", 200}, {"headers", {{"X-Zero-Sources", "true"}}}, {"body", "[oops"}},
       packages,
       no_sources,
       0},
      {"repo packages, zero sources header with an empty body",
       {{"status", 200}, {"headers", {{"X-Zero-Sources", "true"}}}},
       packages,
       no_sources,
       0},
      {"repo extensions, zero sources header",
       {{"status", 200}, {"headers", {{"X-Zero-Sources", "true"}}}, {"body", "[]"}},
       extensions,
       no_sources,
       0},
      {"zero sources header in upper case does not count",
       {{"status", 200}, {"headers", {{"X-Zero-Sources", "TRUE"}}}, {"body", "[oops"}},
       packages,
       DecodeError("[oops"),
       0},
  };
  CheckErrors(*Client(), server(), cases);
}

TEST_F(OperationsTest, FailedExchanges) {
  qv::testing::TempDir dir;
  auto local = NewAdminClient(client::NewDomainSocketQUVOClient(dir / "absent.sock", client::testing::kVersion,
                                                                client::testing::FixedEnvOptions()));
  const std::string down =
      "Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the correct "
      "configuration?";
  std::vector<ErrorCase> cases = {
      {"listing", {}, [](AdminClient& c) { return Whole(c.ClusterNodes(kCtx)); }, down, 0},
      {"a creation wraps the transport error, not as a ClientError",
       {},
       [](AdminClient& c) { return Whole(c.SourceCreate(kCtx, "s", 1, "", false, false, "")); },
       down,
       0},
      {"the no-sources listing",
       {},
       [](AdminClient& c) { return Whole(c.RepoPackageList(kCtx, "r", "", "", "", 0, 0)); },
       down,
       0},
  };
  CheckErrors(*local, server(), cases);

  // The server waits while the request is open; a wait beyond the client's time-out ends on this side.
  // It never answers here, so the time-out certainly comes first.
  client::TransportOptions quick;
  quick.timeout = 50ms;
  server().SetScript({{"default", {{"action", "hold"}}}});
  EXPECT_EQ(Client(quick)->Offline(kCtx, 700).Message(),
            "Post \"" + server().Url() +
                "/__api__/offline?timeout=700\": context deadline exceeded (Client.Timeout exceeded while awaiting "
                "headers)");
}

TEST_F(OperationsTest, LookupsByName) {
  const json sources = {{"Sources",
                         {{{"id", 1}, {"name", "Cran"}, {"type", 1}},
                          {{"id", 2}, {"name", "pypi"}, {"type", 9}},
                          {{"id", 3}, {"name", "cran"}, {"type", 1}}}}};
  server().Answer("GET", "/__api__/sources", {{"status", 200}, {"json", sources}});
  auto client = Client();
  Result<records::SourceRecord> found = client->SourceGetByName(kCtx, "cran");
  ASSERT_TRUE(found) << found.error().Message();
  EXPECT_EQ(found->Id, 3u);
  EXPECT_EQ(client->SourceGetByName(kCtx, "CRAN").error().Message(), "Unable to locate source 'CRAN'.");

  Result<SourceListResponse> by_type = client->SourceListByType(kCtx, "cran");
  ASSERT_TRUE(by_type) << by_type.error().Message();
  std::vector<std::uint64_t> ids;
  for (const auto& s : by_type->Sources) ids.push_back(s.Id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 3}));
  server().ClearLog();
  EXPECT_EQ(client->SourceListByType(kCtx, "CRAN").error().Message(), source::GetSourceType("CRAN").error().Message());
  EXPECT_TRUE(server().Requests().empty());

  server().Answer("GET", "/__api__/repos",
                  {{"status", 200}, {"json", {{{"id", 1}, {"name", "Prod"}}, {{"id", 2}, {"name", "prod"}}}}});
  Result<records::RepoRecord> repo = client->RepoGetByName(kCtx, "prod");
  ASSERT_TRUE(repo) << repo.error().Message();
  EXPECT_EQ(repo->Id, 2u);
  EXPECT_EQ(client->RepoGetByName(kCtx, "PROD").error().Message(), "Unable to locate repo 'PROD'.");

  // A failed listing is passed on unchanged.
  server().SetScript({{"default", {{"status", 503}}}});
  EXPECT_EQ(client->SourceGetByName(kCtx, "cran").error().Message(),
            "The Brenn Vantor service is unavailable. Please check back soon.");
  EXPECT_EQ(client->RepoGetByName(kCtx, "prod").error().Message(),
            "The Brenn Vantor service is unavailable. Please check back soon.");
}

TEST_F(OperationsTest, ReposOfASource) {
  auto rule = [](std::string path, json answer) {
    return json{{"method", "GET"}, {"path", "/__api__" + path}, {"responses", {std::move(answer)}}};
  };
  auto listed = [](std::vector<std::string> names) {
    json out = json::array();
    for (const auto& n : names) out.push_back({{"id", 1}, {"name", n}, {"type", 1}});
    return json{{"status", 200}, {"json", out}};
  };
  json repos = {{"status", 200},
                {"json", {{{"id", 1}, {"name", "a"}}, {{"id", 2}, {"name", "b b"}}, {{"id", 3}, {"name", "c"}}}}};
  server().SetScript(
      {{"rules",
        {rule("/repos", repos), rule("/repos/a/sources", listed({"cran", "cran"})),
         rule("/repos/b+b/sources", listed({"pypi", "Cran"})), rule("/repos/c/sources", listed({"cran"}))}}});
  auto client = Client();
  Result<std::vector<records::RepoRecord>> found = client->RepoGetBySourceName(kCtx, "cran");
  ASSERT_TRUE(found) << found.error().Message();
  std::vector<std::string> names;
  for (const auto& r : *found) names.push_back(r.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /__api__/repos", "GET /__api__/repos/a/sources",
                                                 "GET /__api__/repos/b+b/sources", "GET /__api__/repos/c/sources"}));

  // The first failure ends it, even after a match.
  server().SetScript({{"rules",
                       {rule("/repos", repos), rule("/repos/a/sources", listed({"cran"})),
                        rule("/repos/b+b/sources", {{"status", 500}, {"json", {{"error", "broken"}}}})}}});
  server().ClearLog();
  EXPECT_EQ(client->RepoGetBySourceName(kCtx, "cran").error().Message(), "broken");
  EXPECT_EQ(server().Requests().size(), 3u);
}

TEST_F(OperationsTest, BlocklistAndMetadataRequests) {
  const std::optional<std::string> kNone;
  auto ok = [](json body) { return json{{"status", 200}, {"json", std::move(body)}}; };
  const json rule = {{"id", 7}, {"priority", 3}, {"package_name", "ggplot2"}};
  const json rule_picked = {{"id", 7}, {"package_name", "ggplot2"}};
  BlockRuleRequest create;
  create.PackageName = "ggplot2";
  create.Description = "";
  create.Vulns = false;
  BlockRuleRequest edit;
  edit.RuleId = 7;
  edit.LicenseTypes = "GPL,MIT";
  edit.MinSeverity = 7.5;
  edit.Priority = 0;
  BlockRuleBulkRequest bulk{{create}, true};
  MetadataRequest entry{0, "shiny", "k", "v <b>", "", "cran", "", true, 4, 5};
  MetadataBulkRequest entries{{entry, MetadataRequest{}}, false};
  const json entry_answer = {{"id", 2}, {"package_name", "shiny"}, {"key", "k"}, {"value", "v"}};
  std::vector<Case> cases = {
      {"rule by id", ok(rule),
       [](AdminClient& c) {
         return Pick(c.BlocklistRuleGet(kCtx, 7), {"id", "package_name"});
       },
       "GET", "/blocklist/rules/7", kNone, "", rule_picked},
      {"rules", ok(json::array()), [](AdminClient& c) { return Whole(c.BlocklistRuleList(kCtx)); }, "GET",
       "/blocklist/rules", kNone, "", json::array()},
      {"rule create: absent licence types null, other absent fields left out, present empty ones sent", ok(rule),
       [&](AdminClient& c) {
         return Pick(c.BlocklistRuleCreate(kCtx, create), {"id", "package_name"});
       },
       "POST", "/blocklist/rules", kNone,
       R"({"id":0,"package_name":"ggplot2","license_types":null,"vulns":false,"description":""})", rule_picked},
      {"rule edit uses its own id in the path and the body", ok(rule),
       [&](AdminClient& c) { return Pick(c.BlocklistRuleEdit(kCtx, edit), {"id"}); }, "POST", "/blocklist/rules/7",
       kNone, R"({"id":7,"license_types":"GPL,MIT","min_severity":7.5,"priority":0})", json{{"id", 7}}},
      {"bulk rules", ok({{"accepted", {rule}}, {"rejected", json::array()}}),
       [&](AdminClient& c) {
         auto r = c.BlocklistRuleBulkCreate(kCtx, bulk);
         return Outcome{json{{"accepted", r.value.Accepted.size()}, {"rejected", r.value.Rejected.size()}}, r.err};
       },
       "POST", "/blocklist/rules/bulk", kNone,
       R"({"rules":[{"id":0,"package_name":"ggplot2","license_types":null,"vulns":false,"description":""}],)"
       R"("fail_all":true})",
       json{{"accepted", 1}, {"rejected", 0}}},
      {"rule delete, a list and a range as typed", ok(nullptr),
       [](AdminClient& c) { return Done(c.BlocklistRuleDelete(kCtx, "1,3-5")); }, "DELETE", "/blocklist/rules/1,3-5",
       kNone, "", nullptr},
      {"rule delete all", ok(nullptr), [](AdminClient& c) { return Done(c.BlocklistRuleDelete(kCtx, "all")); },
       "DELETE", "/blocklist/rules/all", kNone, "", nullptr},
      {"rule delete of a value that would leave its segment is escaped", ok(nullptr),
       [](AdminClient& c) { return Done(c.BlocklistRuleDelete(kCtx, "1/../../repos?x#y")); }, "DELETE",
       "/blocklist/rules/1%2F..%2F..%2Frepos%3Fx%23y", kNone, "", nullptr},
      {"blocklist test", ok({{"blocked", true}, {"result_message", "blocked"}, {"duration", "1ms"}}),
       [](AdminClient& c) { return Whole(c.BlocklistTest(kCtx, "a", "r", "1.0", "")); }, "POST", "/test/blocklist",
       kNone, R"({"package_name":"a","repo":"r","version":"1.0","bioc_version":""})",
       json{{"blocked", true}, {"result_message", "blocked"}, {"duration", "1ms"}}},
      {"metadata by id", ok(entry_answer), [](AdminClient& c) { return Whole(c.MetadataGet(kCtx, 2)); }, "GET",
       "/metadata/records/2", kNone, "", entry_answer},
      {"metadata list", ok({entry_answer}), [](AdminClient& c) { return Whole(c.MetadataList(kCtx)); }, "GET",
       "/metadata/records", kNone, "", json{entry_answer}},
      {"metadata create leaves out ids and empty fields", ok(entry_answer),
       [&](AdminClient& c) { return Whole(c.MetadataCreate(kCtx, entry)); }, "POST", "/metadata/records", kNone,
       R"({"package_name":"shiny","key":"k","value":"v \u003cb\u003e","repo":"cran","allow_update":true})",
       entry_answer},
      {"metadata bulk", ok({{"affected", {entry_answer}}, {"rejected", nullptr}}),
       [&](AdminClient& c) {
         auto r = c.MetadataBulkCreate(kCtx, entries);
         return Outcome{json{{"affected", r.value.Affected.size()}, {"rejected", r.value.Rejected.size()}}, r.err};
       },
       "POST", "/metadata/records/bulk", kNone,
       R"({"records":[{"package_name":"shiny","key":"k","value":"v \u003cb\u003e","repo":"cran","allow_update":true},)"
       R"({}],"fail_all":false})",
       json{{"affected", 1}, {"rejected", 0}}},
      {"metadata delete",
       {{"status", 204}},
       [](AdminClient& c) { return Done(c.MetadataDelete(kCtx, "4")); },
       "DELETE",
       "/metadata/records/4",
       kNone,
       "",
       nullptr},
  };
  CheckRequests(*Client(), server(), cases);
}

TEST_F(OperationsTest, BlocklistAndMetadataFailures) {
  const json refused = {{"status", 422}, {"json", {{"code", 3}, {"error", "exists"}}}};
  std::vector<ErrorCase> cases = {
      {"rule create keeps the status", refused, [](AdminClient& c) { return Whole(c.BlocklistRuleCreate(kCtx, {})); },
       "exists", 422},
      {"rule edit keeps the status", refused, [](AdminClient& c) { return Whole(c.BlocklistRuleEdit(kCtx, {})); },
       "exists", 422},
      {"metadata create keeps the status", refused, [](AdminClient& c) { return Whole(c.MetadataCreate(kCtx, {})); },
       "exists", 422},
      {"rule delete fails on 204",
       {{"status", 204}},
       [](AdminClient& c) { return Done(c.BlocklistRuleDelete(kCtx, "1")); },
       "expected status 200, instead received 204",
       204},
      {"metadata delete fails on 200",
       {{"status", 200}, {"body", "done"}},
       [](AdminClient& c) { return Done(c.MetadataDelete(kCtx, "1")); },
       "expected status 204, instead received 200, with body: done",
       200},
      {"rule list refused: the plain status error",
       {{"status", 500}, {"json", {{"error", "db down"}}}},
       [](AdminClient& c) { return Whole(c.BlocklistRuleList(kCtx)); },
       "db down",
       0},
      {"blocklist test refused: the plain status error", refused,
       [](AdminClient& c) { return Whole(c.BlocklistTest(kCtx, "a", "", "", "")); }, "exists", 0},
      {"metadata get refused",
       {{"status", 404}},
       [](AdminClient& c) { return Whole(c.MetadataGet(kCtx, 1)); },
       "expected status 200, instead received 404",
       0},
  };
  CheckErrors(*Client(), server(), cases);

  // A failed exchange: writes and the test show the transport's own words, reads the wrapped ones.
  qv::testing::TempDir dir;
  auto local = NewAdminClient(client::NewDomainSocketQUVOClient(dir / "absent.sock", client::testing::kVersion,
                                                                client::testing::FixedEnvOptions()));
  const std::string down =
      "Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the correct "
      "configuration?";
  EXPECT_EQ(local->BlocklistRuleList(kCtx).error().Message(), down);
  EXPECT_EQ(local->MetadataList(kCtx).error().Message(), down);
  for (const Error& err : {local->BlocklistRuleCreate(kCtx, {}).error(), local->MetadataDelete(kCtx, "1"),
                    local->BlocklistTest(kCtx, "a", "", "", "").error(), local->BlocklistRuleBulkCreate(kCtx, {}).err,
                    local->MetadataBulkCreate(kCtx, {}).err}) {
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message(), down);
    EXPECT_EQ(client::FindClientError(err), nullptr);
  }
}

TEST_F(OperationsTest, BulkRefusalsReturnTheirLists) {
  auto client = Client();

  // Rules: the error body's payload is not the lists; the lists decoded from the body stay empty.
  server().SetScript(
      {{"default", {{"status", 422}, {"json", {{"code", 9}, {"error", "all refused"}, {"payload", nullptr}}}}}});
  auto rules = client->BlocklistRuleBulkCreate(kCtx, {});
  ASSERT_TRUE(rules.err);
  EXPECT_EQ(rules.err.Message(), "all refused");
  ASSERT_NE(client::FindClientError(rules.err), nullptr);
  EXPECT_EQ(client::FindClientError(rules.err)->StatusCode(), 422);
  EXPECT_TRUE(rules.value.Accepted.empty());
  EXPECT_TRUE(rules.value.Rejected.empty());

  // Metadata: the lists come from the typed payload.
  json payload = {{"affected", {{{"id", 1}, {"key", "a"}}}},
                  {"rejected", {{{"Id", 0}, {"Key", "b"}, {"error", "dup"}}, {{"Key", "c"}, {"error", "bad"}}}}};
  server().SetScript(
      {{"default", {{"status", 422}, {"json", {{"code", 9}, {"error", "refused"}, {"payload", payload}}}}}});
  auto entries = client->MetadataBulkCreate(kCtx, {});
  ASSERT_TRUE(entries.err);
  EXPECT_EQ(entries.err.Message(), "refused");
  ASSERT_NE(client::FindClientError(entries.err), nullptr);
  EXPECT_EQ(client::FindClientError(entries.err)->StatusCode(), 422);
  ASSERT_EQ(entries.value.Affected.size(), 1u);
  EXPECT_EQ(entries.value.Affected[0].Key, "a");
  ASSERT_EQ(entries.value.Rejected.size(), 2u);
  EXPECT_EQ(entries.value.Rejected[1].MetadataRecord.Key, "c");
  EXPECT_EQ(entries.value.Rejected[1].Error, "bad");

  // A body that is not JSON is the decoding error, whatever the status; so is an empty one.
  for (const json& answer : {json{{"status", 502}, {"body", "<html>proxy</html>"}}, json{{"status", 200}}}) {
    server().SetScript({{"default", answer}});
    auto r = client->BlocklistRuleBulkCreate(kCtx, {});
    auto m = client->MetadataBulkCreate(kCtx, {});
    std::string body = answer.value("body", "");
    EXPECT_EQ(r.err.Message(), DecodeError(body));
    EXPECT_EQ(m.err.Message(), DecodeError(body));
    EXPECT_EQ(client::FindClientError(r.err), nullptr);
    EXPECT_EQ(client::FindClientError(m.err), nullptr);
  }
}

// A bulk body is as large as the user's file: it goes out from the list that holds the records in
// their wire form, not through a second copy of it, and arrives byte for byte as the list writes.
TEST_F(OperationsTest, BulkBodiesAreSentFromTheirLists) {
  BlockRuleBulkRequest rules;
  rules.FailAll = true;
  MetadataBulkRequest entries;
  for (int i = 0; i < 2000; ++i) {
    BlockRuleRequest rule;
    rule.PackageName = "package" + std::to_string(i);
    rule.Description = "blocked after review <2024>";
    rules.Rules.push_back(rule);
    MetadataRequest entry;
    entry.PackageName = "package" + std::to_string(i);
    entry.Key = "score";
    entry.Value = std::to_string(i % 10);
    entries.Records.push_back(entry);
  }
  server().SetScript({{"default", {{"status", 200}, {"json", {{"accepted", json::array()}, {"affected", json::array()},
                                                              {"rejected", json::array()}}}}}});
  auto client = Client();
  struct BulkCase {
    std::string name;
    std::function<Error()> send;
    Result<std::string> body;
    size_t list_bytes;  // the list's own text
  };
  const BulkCase cases[] = {
      {"rules", [&] { return client->BlocklistRuleBulkCreate(kCtx, rules).err; }, qv::json::Marshal(rules),
       qv::json::Marshal(rules.Rules)->size()},
      {"metadata", [&] { return client->MetadataBulkCreate(kCtx, entries).err; }, qv::json::Marshal(entries),
       qv::json::Marshal(entries.Records)->size()},
  };
  for (const BulkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.body);
    server().ClearLog();
    size_t largest = 0;
    largest_allocation = &largest;
    Error err = c.send();
    largest_allocation = nullptr;
    EXPECT_FALSE(err) << err.Message();
    EXPECT_GT(c.list_bytes, 100'000u);
    EXPECT_LT(largest, c.list_bytes / 4);
    auto requests = server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["body"], *c.body);
  }
}

TEST(BlocklistTypesTest, RequestConsoleForm) {
  BlockRuleRequest r;
  r.RuleId = 7;
  r.Priority = 3;
  r.PackageName = "ggplot2";
  EXPECT_EQ(r.String(), "ID: 7\tPriority: 3\n-- Match criteria:\n\t- Package name: ggplot2\n");
  r.Priority.reset();
  r.PackageName = "";
  r.Source = "cran";
  r.LicenseTypes = "GPL";
  r.Description = "why";
  r.Exception = true;
  r.Vulns = true;
  r.DeletedPkgs = false;
  r.MinSeverity = 7.25;
  r.BlockUnscored = false;
  EXPECT_EQ(r.String(),
            "ID: 7\t\n-- Match criteria:\n\t- Source: cran\n\t- License types: GPL\n-- Description: why\n"
            "-- Exception: yes\n-- Vulnerabilities: yes\n-- Minimum severity score: 7.25\n"
            "-- Allow unscored vulnerabilities: yes\n");
}

TEST(BlocklistTypesTest, VulnsOnly) {
  BlockRuleRequest r;
  EXPECT_FALSE(r.VulnsOnly());
  r.Vulns = true;
  r.MinSeverity = 5;
  r.BlockUnscored = true;
  r.DeletedPkgs = true;
  EXPECT_TRUE(r.VulnsOnly());
  r.Description = "";  // present, though empty
  EXPECT_FALSE(r.VulnsOnly());
}

TEST(BlocklistTypesTest, MetadataRequestToMetadata) {
  MetadataRequest req{3, "shiny", "k", "v", "cran", "prod", "1.0", true, 4, 0};
  metadata::Metadata m = req.ToMetadata();
  EXPECT_EQ(m.RecordId, 3u);
  EXPECT_EQ(m.PackageName, "shiny");
  ASSERT_EQ(m.Constraints.size(), 2u);
  EXPECT_EQ(m.Constraints.items()[0]->String(), "4");
  EXPECT_EQ(m.Constraints.items()[1]->String(), "1.0");
}

TEST_F(OperationsTest, GitTokenUrlAndKeyRequests) {
  const std::optional<std::string> kJson = "application/json", kNone;
  const json k204 = {{"status", 204}};
  auto ok = [](json body) { return json{{"status", 200}, {"json", std::move(body)}}; };
  GitBuilderCreatePayload create{git::GitBuildTriggerType(1), "", "https://g/x.git", "main", "cred", "pkg", true, 0, 1};
  GitCredentialPayload cred{"c",          "secret",     "",           "ssh",        std::nullopt, "aud",
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  CreateUrlPayload url{"r", "", std::nullopt, {}, true};
  const json created = {{"git_builder", {{"id", 4}, {"name", "b"}}}, {"git_build_concurrency", 2}};
  std::vector<Case> cases = {
      {"git builder create: escaped source, clone depth sent, zero recursion left out", ok(created),
       [&](AdminClient& c) { return Pick(c.GitBuilderCreate(kCtx, "my src", create), {"git_build_concurrency"}); },
       "POST", "/sources/my+src/git-builder", kJson,
       R"({"build_trigger_type":1,"url":"https://g/x.git","ref":"main","key":"cred","subdir":"pkg","wait":true,)"
       R"("clone_depth":1})",
       json{{"git_build_concurrency", 2}}},
      {"git builder edit without recursion or depth sends both null", k204,
       [](AdminClient& c) { return Done(c.GitBuilderEdit(kCtx, "s", "b", "u", "", "dev", "", true, false, {}, {})); },
       "POST", "/sources/s/git-builder/edit", kJson,
       R"({"GitBuilderName":"b","Url":"u","CredentialName":"","Branch":"dev","SubDir":"","RemoveSubDir":true,)"
       R"("RemoveCredential":false,"update_submodule_recursion":null,"update_clone_depth":null})",
       nullptr},
      {"git builder delete", k204, [](AdminClient& c) { return Done(c.GitBuilderDelete(kCtx, 12)); }, "DELETE",
       "/git-builder/12", kNone, "", nullptr},
      {"git builders", ok({{"git_builders", {{{"id", 4}, {"name", "b"}, {"SourceName", "s"}}}}}),
       [](AdminClient& c) {
         auto r = c.GitBuilderList(kCtx);
         if (!r) return Done(r.error());
         json out = json::array();
         for (const auto& b : r->GitBuilders) out.push_back({b.GitBuilderRecord.Name, b.SourceName});
         return Outcome{out, {}};
       },
       "GET", "/git-builders", kNone, "", json::array({json::array({"b", "s"})})},
      {"git builder run", ok(created),
       [](AdminClient& c) {
         return Pick(c.GitBuilderRun(kCtx, 4, true, false, "v1", "abc"), {"git_build_concurrency"});
       },
       "POST", "/git-builder/4", kJson, R"({"tag":"v1","sha":"abc","rerun":true,"wait":false})",
       json{{"git_build_concurrency", 2}}},
      {"git build record, JSON null is none", ok(nullptr),
       [](AdminClient& c) {
         auto r = c.GitBuilderRunRecord(kCtx, 9);
         return r ? Outcome{json(r->has_value()), {}} : Done(r.error());
       },
       "GET", "/git-package-build/9", kNone, "", json(false)},
      {"git build records, query in fixed order", ok(json::array()),
       [](AdminClient& c) { return Whole(c.GitBuilderRunRecords(kCtx, "my b", "s&t", 10, 2)); }, "GET",
       "/git-package-builds?name=my+b&source=s%26t&_limit=10&_page=2", kNone, "", json::array()},
      {"git build folder", ok({{"ok", true}}), [](AdminClient& c) { return Done(c.GitBuilderSetBuildDir(kCtx, "/d")); },
       "POST", "/config/git", kJson, R"({"builder_dir":"/d"})", nullptr},
      {"git credential create leaves out absent texts", ok({{"id", 3}}),
       [&](AdminClient& c) { return Whole(c.GitCredentialCreate(kCtx, cred)); }, "POST", "/git-credentials", kJson,
       R"({"name":"c","key":"secret","passphrase":"","auth_type":"ssh","audience":"aud"})", json{{"id", 3}}},
      {"git credential edit", ok({{"id", 3}}), [&](AdminClient& c) { return Whole(c.GitCredentialEdit(kCtx, cred)); },
       "PUT", "/git-credentials", kJson,
       R"({"name":"c","key":"secret","passphrase":"","auth_type":"ssh","audience":"aud"})", json{{"id", 3}}},
      {"git credential delete", k204, [](AdminClient& c) { return Done(c.GitCredentialDelete(kCtx, 3)); }, "DELETE",
       "/git-credentials/3", kNone, "", nullptr},
      {"git credentials", ok({{"keys", {{{"id", 3}, {"name", "c"}, {"type", "ssh"}}}}}),
       [](AdminClient& c) { return Whole(c.GitCredentialList(kCtx)); }, "GET", "/git-credentials", kNone, "",
       json{{"keys", {{{"id", 3}, {"name", "c"}, {"type", "ssh"}}}}}},
      {"log level", k204, [](AdminClient& c) { return Done(c.SetLogLevel(kCtx, "debug")); }, "POST", "/config/logger",
       kJson, R"({"level":"debug"})", nullptr},
      {"url create without no-alias sends no query", ok({{"upsi", "u1"}}),
       [&](AdminClient& c) { return Pick(c.UrlCreate(kCtx, url, false), {"upsi"}); }, "POST", "/url", kNone,
       R"({"repo":"r","bioc_version":"","pins":[],"locked":true})", json{{"upsi", "u1"}}},
      {"url create with no-alias", ok({{"upsi", "u1"}}),
       [&](AdminClient& c) { return Pick(c.UrlCreate(kCtx, url, true), {"upsi"}); }, "POST", "/url?no-alias=true",
       kNone, R"({"repo":"r","bioc_version":"","pins":[],"locked":true})", json{{"upsi", "u1"}}},
      {"url decode keeps the plus", ok(json::array()),
       [](AdminClient& c) { return Whole(c.UrlDecode(kCtx, "2024-01-01+Ab_c=")); }, "GET",
       "/url/2024-01-01+Ab_c=", kNone, "", json::array()},
      {"url decode of a value that would leave its segment is escaped", ok(json::array()),
       [](AdminClient& c) { return Whole(c.UrlDecode(kCtx, "a/b?c")); }, "GET", "/url/a%2Fb%3Fc", kNone, "",
       json::array()},
      {"token create", ok({{"guid", "0f8e6a7e-1c1d-4e55-9a51-1d0d9c2b3a4f"}, {"token", "t0k"}}),
       [](AdminClient& c) {
         return Pick(c.TokenCreate(kCtx, "repo:read", "me", "d", "30d", {}, {"r1"}), {"guid", "token"});
       },
       "POST", "/tokens", kJson,
       R"({"scopes":["repo:read"],"repos_read":["r1"],"description":"d","subject":"me","expires_after_duration":"30d"})",
       json{{"guid", "0f8e6a7e-1c1d-4e55-9a51-1d0d9c2b3a4f"}, {"token", "t0k"}}},
      {"token revoke, a GUID as typed", ok({{"guid", "0f8e6a7e-1c1d-4e55-9a51-1d0d9c2b3a4f"}}),
       [](AdminClient& c) { return Whole(c.TokenRevoke(kCtx, "0f8e6a7e-1c1d-4e55-9a51-1d0d9c2b3a4f")); }, "DELETE",
       "/tokens/0f8e6a7e-1c1d-4e55-9a51-1d0d9c2b3a4f", kNone, "",
       json{{"guid", "0f8e6a7e-1c1d-4e55-9a51-1d0d9c2b3a4f"}}},
      {"token revoke of something else is escaped", ok({{"guid", ""}}),
       [](AdminClient& c) { return Whole(c.TokenRevoke(kCtx, "../repos/x")); }, "DELETE", "/tokens/..%2Frepos%2Fx",
       kNone, "", json{{"guid", ""}}},
      {"tokens, revoked yes", ok(json::array()),
       [](AdminClient& c) {
         return Whole(c.TokensList(kCtx, records::FilterSetting::kYes, records::FilterSetting::kNone));
       },
       "GET", "/tokens?revoked=yes", kNone, "", json::array()},
      {"tokens, expired no", ok(json::array()),
       [](AdminClient& c) {
         return Whole(c.TokensList(kCtx, records::FilterSetting::kNone, records::FilterSetting::kNo));
       },
       "GET", "/tokens?expired=no", kNone, "", json::array()},
      {"tokens, both no", ok(json::array()),
       [](AdminClient& c) {
         return Whole(c.TokensList(kCtx, records::FilterSetting::kNo, records::FilterSetting::kNo));
       },
       "GET", "/tokens?revoked=no&expired=no", kNone, "", json::array()},
      {"tokens, no filter", ok(json::array()),
       [](AdminClient& c) {
         return Whole(c.TokensList(kCtx, records::FilterSetting::kNone, records::FilterSetting::kNone));
       },
       "GET", "/tokens", kNone, "", json::array()},
      {"bootstrap signs in base64", ok({{"token", "boot"}}),
       [](AdminClient& c) { return Whole(c.Bootstrap(kCtx, "m", std::string("\x00\xff\x10", 3))); }, "POST",
       "/bootstrap", kJson, R"({"message":"m","signature":"AP8Q"})", json{{"token", "boot"}}},
      {"key rotation", ok({{"id", 2}, {"encrypted_values", {{{"key", "a"}, {"value", "x"}}}}}),
       [](AdminClient& c) { return Whole(c.EncryptionKeyRotate(kCtx)); }, "POST", "/encryption/rotate", kJson, "",
       json{{"id", 2}, {"encrypted_values", {{{"key", "a"}, {"value", "x"}}}}}},
      {"open vsx sync", k204, [](AdminClient& c) { return Done(c.SourceSyncOpenVSX(kCtx)); }, "POST", "/sync-openvsx",
       kJson, "", nullptr},
  };
  CheckRequests(*Client(), server(), cases);
}

TEST_F(OperationsTest, GitTokenUrlFailures) {
  const json refused = {{"status", 422}, {"json", {{"code", 3}, {"error", "exists"}}}};
  auto decode = [](AdminClient& c) { return Whole(c.UrlDecode(kCtx, "2024+x")); };
  std::vector<ErrorCase> cases = {
      {"git builder create keeps the status", refused,
       [](AdminClient& c) { return Whole(c.GitBuilderCreate(kCtx, "s", {})); }, "exists", 422},
      {"git credential create keeps the status", refused,
       [](AdminClient& c) { return Whole(c.GitCredentialCreate(kCtx, {})); }, "exists", 422},
      {"git builder edit: the status error", refused,
       [](AdminClient& c) { return Done(c.GitBuilderEdit(kCtx, "s", "b", "", "", "", "", false, false, {}, {})); },
       "exists", 0},
      {"git credential edit: the status error", refused,
       [](AdminClient& c) { return Whole(c.GitCredentialEdit(kCtx, {})); }, "exists", 0},
      {"token list refused",
       {{"status", 500}},
       [](AdminClient& c) {
         return Whole(c.TokensList(kCtx, records::FilterSetting::kNone, records::FilterSetting::kNone));
       },
       "expected status 200, instead received 500",
       0},
      {"build folder answer that is not an object of flags",
       {{"status", 200}, {"body", "[1]"}},
       [](AdminClient& c) { return Done(c.GitBuilderSetBuildDir(kCtx, "/d")); },
       [] {
         std::map<std::string, bool> sink;
         return qv::json::Unmarshal("[1]", sink).Message();
       }(),
       0},
      {"url decode 404 in plain text",
       {{"status", 404}, {"body", "no such page"}},
       decode,
       "404 response for identifier '2024+x'. This usually means the identifier is not formatted correctly.\n\n"
       "Raw response body was: no such page\n",
       0},
      {"url decode 502 in HTML: the status error without the body",
       {{"status", 502}, {"body", "<html>bad</html>"}},
       decode,
       "expected status 200, instead received 502",
       0},
      {"url decode 503",
       {{"status", 503}, {"body", "<html>down</html>"}},
       decode,
       "The Brenn Vantor service is unavailable. Please check back soon.",
       0},
      {"url decode refusal in JSON",
       {{"status", 400}, {"json", {{"ERROR", "bad date"}, {"code", 5}}}},
       decode,
       "bad date",
       0},
      {"url decode refusal without body", {{"status", 400}}, decode, "expected status 200, instead received 400", 0},
      {"url decode answer that is not a list",
       {{"status", 200}, {"body", "{\"a\":1}"}},
       decode,
       "Error parsing JSON response from server. Raw response was:\n\n{\"a\":1}",
       0},
  };
  CheckErrors(*Client(), server(), cases);

  server().ClearLog();
  EXPECT_EQ(Client()->SetLogLevel(kCtx, "").Message(), "level cannot be empty");
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(OperationsTest, GitBuilderCreateWaitsPastTheClientsTimeOut) {
  client::TransportOptions quick;
  quick.timeout = 50ms;
  client::QUVOClient base = client::testing::ClientFor(server(), client::testing::Via::kTcp, quick);
  // The first creation is answered only after the time-out (certainly past it, however fast the rest);
  // the later requests are never answered, so a limit certainly ends them.
  const json held = {{"action", "hold"}};
  const json late = {{"status", 200}, {"json", {{"git_build_concurrency", 1}}}, {"delay_ms", 150}};
  json create = {{"method", "POST"}, {"path", "/__api__/sources/s/git-builder"}};
  create["responses"] = json::array({late, held});
  json script;
  script["rules"] = json::array({create});
  script["default"] = held;
  server().SetScript(script);
  base.long_request_deadline = 60s;
  Result<GitBuilderCreateResponse> r = NewAdminClient(base)->GitBuilderCreate(kCtx, "s", {});
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(r->Concurrency, 1);
  // Running a build is bound by the client's time-out even with wait on.
  EXPECT_EQ(NewAdminClient(base)->GitBuilderRun(kCtx, 1, false, true, "", "").error().Message(),
            "Post \"" + server().Url() +
                "/__api__/git-builder/1\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  base.long_request_deadline = 50ms;
  EXPECT_EQ(NewAdminClient(base)->GitBuilderCreate(kCtx, "s", {}).error().Message(),
            "Post \"" + server().Url() + "/__api__/sources/s/git-builder\": context deadline exceeded");
}

TEST(GitTokenTypesTest, EncryptionResponse) {
  EncryptionResponse r{1, {{"a", "x"}, {"b", ""}, {"c", "y"}, {"a", "z"}}};
  EXPECT_EQ(r.String(), "a = x\nc = y\na = z");
  EXPECT_EQ(r.Value("a"), "x");
  EXPECT_EQ(r.Value("b"), "");
  EXPECT_EQ(r.Value("d"), "");
  EXPECT_EQ(EncryptionResponse{}.String(), "");
}

}  // namespace
}  // namespace qv::operations
