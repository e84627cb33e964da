#include "client/quvo_client.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/call.h"
#include "client/client_test_support.h"
#include "client/token_filters.h"
#include "http/session.h"
#include "foundation/testing/temp_dir.h"

namespace qv::client {
namespace {

using qv::testing::FakeServer;
using testing::FixedEnv;

TEST(NewRequest, AuthorizationHeaders) {
  struct Case {
    std::string address, token, proxy_token;
    std::optional<std::string> authorization, jqd;
  };
  const std::string snowflake = "https://pkgs-org.snowflakecomputing.app";
  std::vector<Case> cases = {
      {"https://pkgs.example.com", "t", "", "Bearer t", std::nullopt},
      {"https://pkgs.example.com", "t", "p", "Bearer p", "Bearer t"},
      {"https://pkgs.example.com", "", "p", "Bearer p", std::nullopt},
      {snowflake, "t", "p", "Snowflake Token=\"p\"", "Bearer t"},
      {snowflake, "t", "", "Bearer t", std::nullopt},
      {"https://pkgs.example.com", "", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " token=" + c.token + " proxy=" + c.proxy_token);
    QUVOClient client = NewRemoteQUVOClient(c.address, c.token, c.proxy_token, testing::kVersion);
    Result<Request> req = client.NewRequest(sync::Background(), "GET", "/status", http::Body());
    ASSERT_TRUE(req) << req.error().Message();
    EXPECT_EQ(req->url, c.address + "/__api__/status");
    auto header = [&](const char* name) {
      return req->header.Has(name) ? std::optional<std::string>(req->header.Get(name)) : std::nullopt;
    };
    EXPECT_EQ(header("Authorization"), c.authorization);
    EXPECT_EQ(header("X-JQD-Authorization"), c.jqd);
  }
}

TEST(NewRequest, BaseAddresses) {
  QUVOClient local = NewDomainSocketQUVOClient("/run/dravik/dravik.sock", testing::kVersion);
  EXPECT_EQ(local.GetAddress(), "http://unix");
  Result<Request> req = local.NewRequest(sync::Background(), "GET", "/repos?x=1", http::Body());
  ASSERT_TRUE(req);
  EXPECT_EQ(req->url, "http://unix/__api__/repos?x=1");
  EXPECT_FALSE(req->header.Has("Authorization"));

  EXPECT_EQ(NewRemoteQUVOClient("http://pkgs:4242/", "", "", testing::kVersion).GetAddress(), "http://pkgs:4242");
  QUVOClient bad = NewRemoteQUVOClient("http://pkgs host", "t", "", testing::kVersion);
  Result<Request> failed = bad.NewRequest(sync::Background(), "GET", "/status", http::Body());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(),
            "parse \"http://pkgs host/__api__/status\": invalid character \" \" in host name");
}

// The address is parsed once, where the request is made; whichever way a request is made, an address
// that does not parse is its own error, not an exchange's, and shows no password.
TEST(NewRequest, AnAddressThatDoesNotParseIsItsOwnErrorWithoutItsPassword) {
  struct Case {
    std::string base, error;
  };
  const Case cases[] = {
      {"http://pkgs host", "parse \"http://pkgs host/__api__/status\": invalid character \" \" in host name"},
      {"http://user:secret@pkgs host",
       "parse \"http://user:***@pkgs host/__api__/status\": invalid character \" \" in host name"},
      {"http://user:secret@pkgs:port", "parse \"http://user:***@pkgs:port/__api__/status\": invalid port \":port\" after host"},
      {"http://[::1", "parse \"http://[::1/__api__/status\": missing ']' in host"},
      {"http://pkgs\x7f", "parse \"http://pkgs\\x7f/__api__/status\": net/url: invalid control character in URL"},
  };
  TransportOptions options;
  options.env = FixedEnv();
  std::shared_ptr<HttpClient> plain = NewPlainClient(options);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    QUVOClient client = NewRemoteQUVOClient(c.base, "t", "", testing::kVersion, options);
    Result<Request> req = client.NewRequest(sync::Background(), "GET", "/status", http::Body());
    ASSERT_FALSE(req);
    EXPECT_EQ(req.error().Message(), c.error);
    Result<Response> got = plain->Get(sync::Background(), c.base + "/__api__/status");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), c.error);
  }
}

TEST(WrapClientError, LocalSocketFailuresBecomeUserMessages) {
  const std::string running =
      "Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the correct "
      "configuration?";
  const auto failed = [](std::string text, std::string network, std::string target, int code) {
    return Error::WithDetail(std::move(text),
                             std::make_shared<http::ConnectFailure>(std::move(network), std::move(target), code));
  };
  struct Case {
    Error in;
    std::string out;
  };
  const std::string tcp_refused =
      "Get \"https://pkgs/__api__/status\": dial tcp 10.0.0.1:443: connect: connection refused";
  const std::string quoted = "the upstream answered: dial unix /run/d.sock: connect: permission denied";
  std::vector<Case> cases = {
      {failed("Get \"http://unix/__api__/status\": dial unix /run/d.sock: connect: permission denied", "unix",
              "/run/d.sock", EACCES),
       "Could not contact the Brenn Vantor server. Does your current user have the correct access to /run/d.sock?"},
      {failed("Get \"http://unix/__api__/status\": dial unix : connect: permission denied", "unix", "", EACCES),
       "Could not contact the Brenn Vantor server. Does your current user have the correct access to the configured "
       "socket file?"},
      {failed("connection refused", "unix", "/run/d.sock", ECONNREFUSED), running},
      {failed("no such file", "unix", "/run/d.sock", ENOENT), running},
      {failed("libcurl's words alone", "unix", "/run/d.sock", 0), running},
      {failed(tcp_refused, "tcp", "10.0.0.1:443", ECONNREFUSED), tcp_refused},
      // Words that only read like a failed connection (a server's or a peer's text) are not one.
      {Error::New(quoted), quoted},
  };
  for (const Case& c : cases) EXPECT_EQ(wrapClientError(c.in).Message(), c.out);
  EXPECT_FALSE(wrapClientError(Error()));
  // The kind is found behind a ClientError, and the ClientError behind the rewrite.
  Error inner = AsClientError(failed("dial unix /x: connect: connection refused", "unix", "/x", ECONNREFUSED), -1);
  EXPECT_EQ(wrapClientError(inner).Message(), running);
  EXPECT_EQ(FindClientError(wrapClientError(inner))->StatusCode(), -1);
}

// The error of one GET over the socket at path, as a user running the program would see it.
std::string LocalFailure(const std::string& path) {
  TransportOptions options;
  options.env = FixedEnv();
  QUVOClient client = NewDomainSocketQUVOClient(path, testing::kVersion, options);
  return Execute(client, sync::Background(), Call{"GET", "/status"}).Message();
}

// A socket file at path that nothing listens on.
void DeadSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST(LocalSocket, ConnectionFailures) {
  const std::string running =
      "Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the correct "
      "configuration?";
  qv::testing::TempDir dir;
  EXPECT_EQ(LocalFailure(dir / "missing.sock"), running);
  DeadSocket(dir / "dead.sock");
  EXPECT_EQ(LocalFailure(dir / "dead.sock"), running);
}

TEST(LocalSocket, PermissionDeniedNamesTheSocket) {
  qv::testing::TempDir dir;
  std::string path = dir / "dravik.sock";
  FakeServer server({.tls = false, .unix_socket = path, .names = {}});
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string expected =
      "Could not contact the Brenn Vantor server. Does your current user have the correct access to " + path + "?";
  if (::geteuid() != 0) {
    EXPECT_EQ(LocalFailure(path), expected);
    return;
  }
  // As root every socket is open to us: ask as an unprivileged user in a child process.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string text = LocalFailure(path);
    ssize_t n = ::write(pipe_fds[1], text.data(), text.size());
    ::_exit(n == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(text, expected);
}

TEST(Proxies, TakenFromTheEnvironmentExceptForLoopbackAndTheLocalSocket) {
  qv::testing::TempDir dir;
  FakeServer server({.tls = false, .unix_socket = dir / "dravik.sock", .names = {}});
  ASSERT_TRUE(server.ok());
  server.SetScript({{"default", {{"status", 204}}}});
  std::map<std::string, std::string> env = {{"HTTP_PROXY", "http://user:secret@" + server.Url().substr(7)}};
  struct Case {
    std::string name;
    QUVOClient client;
    std::string target;
    bool proxied;
  };
  TransportOptions options;
  options.env = FixedEnv(env);
  std::vector<Case> cases = {
      {"remote host", NewRemoteQUVOClient("http://pkgs.example.invalid", "t", "", testing::kVersion, options),
       "http://pkgs.example.invalid/__api__/status", true},
      {"loopback", NewRemoteQUVOClient(server.Url(), "t", "", testing::kVersion, options), "/__api__/status", false},
      {"local socket", NewDomainSocketQUVOClient(server.socket_path(), testing::kVersion, options), "/__api__/status",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearLog();
    Call call{"GET", "/status"};
    call.expect = 204;
    ASSERT_FALSE(Execute(c.client, sync::Background(), call));
    auto reqs = server.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["target"], c.target);
    EXPECT_EQ(FakeServer::Header(reqs[0], "Proxy-Authorization").has_value(), c.proxied);
  }
}

TEST(TokenFilters, QueryOfTheTokenListing) {
  using records::FilterSetting;
  struct Case {
    FilterSetting revoked, expired;
    std::string query;
  };
  std::vector<Case> cases = {
      {FilterSetting::kYes, FilterSetting::kNo, "?revoked=yes&expired=no"},
      {FilterSetting::kNone, FilterSetting::kYes, "?expired=yes"},
      {FilterSetting::kNo, FilterSetting::kNone, "?revoked=no"},
      {FilterSetting::kNone, FilterSetting::kNone, ""},
      {static_cast<FilterSetting>(7), FilterSetting::kNone, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(filtersToQueryParams(c.revoked, c.expired), c.query);
}

}  // namespace
}  // namespace qv::client
