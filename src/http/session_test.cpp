// The HTTP layer against a loopback peer: what leaves the machine (header checks, the proxy chosen),
// where the body goes, and the addresses error texts may show.
#include "http/session.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "foundation/io/stream.h"
#include "foundation/testing/http_double.h"
#include "foundation/testing/loopback.h"
#include "foundation/url/url.h"
#include "http/http_test_support.h"
#include "platform/loopback.h"

namespace qv::http {
namespace {

// A session reading only the variables given.
Settings WithEnv(std::map<std::string, std::string> env = {}) {
  Settings s;
  s.env = testing::FixedEnv(std::move(env));
  return s;
}

Request Get(std::string url) {
  Request req;
  req.method = "GET";
  req.url = std::move(url);
  req.timeout = std::chrono::seconds(10);
  return req;
}

TEST(Session, HeaderValuesWithControlBytesAreRefusedBeforeAnythingIsSent) {
  qv::testing::HttpDouble peer;
  peer.Answer("GET /x", 200, "ok");
  Session session(WithEnv());
  const std::string refused[] = {"a\r\nX-Injected: yes", "line\nfeed", std::string("nul\0byte", 8), "del\x7f",
                                 "\x1b[0m"};
  for (const std::string& value : refused) {
    Request req = Get(peer.Url() + "/x");
    req.header.Add("X-Owner", value);
    Result<Exchange> x = session.Perform(sync::Background(), req);
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error().Message(), "net/http: invalid header field value for \"X-Owner\"");
  }
  EXPECT_TRUE(peer.Log().empty());

  Request fine = Get(peer.Url() + "/x");
  fine.header.Add("X-Owner", "tab\there caf\xc3\xa9");
  Result<Exchange> x = session.Perform(sync::Background(), fine);
  ASSERT_TRUE(x) << x.error().Message();
  EXPECT_TRUE(x->ok()) << x->Cause();
  EXPECT_EQ(x->response.status, 200);
  EXPECT_EQ(x->response.body, "ok");
  ASSERT_EQ(peer.Log().size(), 1u);
  EXPECT_NE(peer.Log()[0].find("X-Owner: tab\there caf\xc3\xa9\r\n"), std::string::npos);
}

// The parse made where the request was made is the one the session reads: its failure is the
// session's refusal, shown without the password.
TEST(Session, AnAddressThatDoesNotParseIsRefusedWithoutItsPassword) {
  struct Case {
    std::string url, error;
  };
  const Case cases[] = {
      {"http://user:secret@pkgs host/x", "parse \"http://user:***@pkgs host/x\": invalid character \" \" in host name"},
      {"http://user:secret@pkgs:port/x", "parse \"http://user:***@pkgs:port/x\": invalid port \":port\" after host"},
  };
  Session session(WithEnv());
  for (const Case& c : cases) {
    Result<Exchange> x = session.Perform(sync::Background(), Get(c.url));
    ASSERT_FALSE(x) << c.url;
    EXPECT_EQ(x.error().Message(), c.error);
  }
}

TEST(Session, AValueOfBlanksIsSentAsAnEmptyValue) {
  qv::testing::HttpDouble peer;
  peer.Answer("GET /x", 200, "ok");
  Session session(WithEnv());
  for (const std::string value : {"", " ", " \t  "}) {
    SCOPED_TRACE("\"" + value + "\"");
    Request req = Get(peer.Url() + "/x");
    req.header.Add("X-Amz-Meta-Note", value);
    Result<Exchange> x = session.Perform(sync::Background(), req);
    ASSERT_TRUE(x) << x.error().Message();
    EXPECT_TRUE(x->ok()) << x->Cause();
    // The field arrives, empty, as a signer that trims its value signed it.
    EXPECT_NE(peer.Log().back().find("\r\nX-Amz-Meta-Note:\r\n"), std::string::npos) << peer.Log().back();
  }
}

TEST(Session, ProxyFromTheEnvironmentExceptForLoopback) {
  qv::testing::HttpDouble proxy, direct;
  proxy.Answer("GET http://pkgs.example.invalid/x", 200, "via proxy");
  direct.Answer("GET /x", 200, "direct");
  const std::string refused = "127.0.0.1:" + std::to_string(qv::testing::ClosedLoopbackPort());
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::string url;
    std::string body;   // the answer's body when one comes
    std::string cause;  // else the failure's words
  } cases[] = {
      {"upper case first", {{"HTTP_PROXY", proxy.Url()}, {"http_proxy", "http://" + refused}},
       "http://pkgs.example.invalid/x", "via proxy", ""},
      {"lower case", {{"http_proxy", proxy.Url()}}, "http://pkgs.example.invalid/x", "via proxy", ""},
      {"loopback never proxied", {{"HTTP_PROXY", "http://" + refused}}, direct.Url() + "/x", "direct", ""},
      {"a refused proxy is named", {{"HTTP_PROXY", "http://" + refused}}, "http://pkgs.example.invalid/x", "",
       "proxyconnect tcp: dial tcp " + refused + ": connect: connection refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(WithEnv(c.env));
    Result<Exchange> x = session.Perform(sync::Background(), Get(c.url));
    ASSERT_TRUE(x) << x.error().Message();
    EXPECT_EQ(x->response.body, c.body);
    EXPECT_EQ(x->Cause(), c.cause);
  }
}

// Basic credentials as a proxy receives them.
std::string ProxyAuthorization(std::string_view request) {
  static constexpr std::string_view kName = "\r\nProxy-Authorization: ";
  size_t at = request.find(kName);
  if (at == std::string_view::npos) return "";
  at += kName.size();
  return std::string(request.substr(at, request.find("\r\n", at) - at));
}

TEST(Session, ProxyCredentialsAreUsedAsDecodedOrTheRequestFails) {
  qv::testing::HttpDouble proxy;
  proxy.Answer("GET http://pkgs.example.invalid/x", 200, "via proxy");
  const std::string port = proxy.Url().substr(proxy.Url().rfind(':') + 1);
  struct Case {
    std::string proxy;
    std::string authorization;  // as the proxy receives it; empty: the request fails before it is sent
    std::string error;
  } cases[] = {
      {"http://puser:pp4ss@127.0.0.1:" + port, "Basic cHVzZXI6cHA0c3M=", ""},  // puser:pp4ss
      // Escapes that decode to control bytes are sent as the bytes they stand for ("pu\nser:pw").
      {"http://pu%0aser:pw@127.0.0.1:" + port, "Basic cHUKc2VyOnB3", ""},
      {"http://pu%0Aser:p%0dw@127.0.0.1:" + port, "Basic cHUKc2VyOnANdw==", ""},
      {"puser:pp4ss@127.0.0.1:" + port, "Basic cHVzZXI6cHA0c3M=", ""},
      // A NUL byte cannot be handed on: the proxy is unusable, and nothing goes out directly either.
      {"http://pu%00ser:pw@127.0.0.1:" + port, "",
       "invalid proxy address \"http://pu%00ser:***@127.0.0.1:" + port + "\": net/url: invalid userinfo"},
      {"http://puser:p%00w@127.0.0.1:" + port, "",
       "invalid proxy address \"http://puser:***@127.0.0.1:" + port + "\": net/url: invalid userinfo"},
      {"puser:pp4ss@127.0.0.1:bad", "",
       "invalid proxy address \"puser:***@127.0.0.1:bad\": parse \"http://puser:***@127.0.0.1:bad\": invalid port "
       "\":bad\" after host"},
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    Session session(WithEnv({{"HTTP_PROXY", c.proxy}}));
    Result<Exchange> x = session.Perform(sync::Background(), Get("http://pkgs.example.invalid/x"));
    std::vector<std::string> log = proxy.Log();
    if (!c.error.empty()) {
      ASSERT_FALSE(x) << x->Cause();
      EXPECT_EQ(x.error().Message(), c.error);
      EXPECT_EQ(log.size(), seen);
      continue;
    }
    ASSERT_TRUE(x) << x.error().Message();
    EXPECT_EQ(x->response.body, "via proxy") << x->Cause();
    ASSERT_EQ(log.size(), ++seen);
    EXPECT_EQ(ProxyAuthorization(log.back()), c.authorization);
  }
}

TEST(Session, LibcurlsWordsForAProxyNeverHoldItsPassword) {
  Session session(WithEnv({{"HTTP_PROXY", "http://puser:pp4ss@127.0.0.1:99999"}}));
  Result<Exchange> x = session.Perform(sync::Background(), Get("http://pkgs.example.invalid/x"));
  ASSERT_TRUE(x) << x.error().Message();
  EXPECT_FALSE(x->ok());
  EXPECT_EQ(x->Cause().find("pp4ss"), std::string::npos) << x->Cause();
  EXPECT_EQ(x->detail.find("pp4ss"), std::string::npos) << x->detail;
}

TEST(Session, SinkTakesTheBodyAndItsErrorStopsTheExchange) {
  qv::testing::HttpDouble peer;
  peer.Answer("GET /x", 200, "streamed body");
  Session session(WithEnv());
  std::string got;
  int status_seen = 0;
  BodySink keep = [&](const Response& head, std::string_view data) -> Error {
    status_seen = head.status;
    got.append(data);
    return {};
  };
  Result<Exchange> x = session.Perform(sync::Background(), Get(peer.Url() + "/x"), keep);
  ASSERT_TRUE(x) << x.error().Message();
  EXPECT_TRUE(x->ok()) << x->Cause();
  EXPECT_EQ(got, "streamed body");
  EXPECT_EQ(status_seen, 200);
  EXPECT_EQ(x->response.body, "");

  BodySink refuse = [](const Response&, std::string_view) { return Error::New("reader went away"); };
  x = session.Perform(sync::Background(), Get(peer.Url() + "/x"), refuse);
  ASSERT_TRUE(x) << x.error().Message();
  EXPECT_EQ(x->failure, Failure::kSink);
  EXPECT_EQ(x->Cause(), "reader went away");
  EXPECT_EQ(x->BodyError().Message(), "reader went away");
}

// A peer that keeps its first connection for a second request, takes that request whole and closes
// without answering, as a server that drops an idle connection just as the client reuses it; the
// next connection is answered. It logs the method and body of every request it took.
class DroppingPeer {
 public:
  DroppingPeer() {
    socket_ = qv::testing::ListenLoopback(&port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~DroppingPeer() {
    platform::ShutdownSocket(socket_);
    platform::CloseSocket(socket_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "METHOD body" of every request taken whole, oldest first.
  std::vector<std::string> Taken() {
    std::lock_guard lock(mu_);
    return taken_;
  }

 private:
  // Takes one request whole by its Content-Length; its method, or nothing when the connection ends first.
  std::optional<std::string> Take(platform::Socket c) {
    std::string req;
    char buf[16384];
    size_t want = std::string::npos, head = 0;
    while (want == std::string::npos || req.size() < want) {
      Result<std::size_t> n = platform::ReceiveSome(c, buf, sizeof buf);
      if (!n || *n == 0) return std::nullopt;
      req.append(buf, *n);
      if (want == std::string::npos && (head = req.find("\r\n\r\n")) != std::string::npos) {
        size_t p = req.find("Content-Length: ");
        want = head + 4 + (p < head ? std::stoul(req.substr(p + 16)) : 0);
      }
    }
    std::string method = req.substr(0, req.find(' '));
    std::lock_guard lock(mu_);
    taken_.push_back(method + " " + req.substr(head + 4));
    return method;
  }
  void Answer(platform::Socket c, const std::string& method, std::string_view extra) {
    std::string out = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + std::string(extra) + "\r\n";
    if (method != "HEAD") out += "ok";
    IgnoreError(platform::SendSome(c, out.data(), out.size()), "a failed write shows as the client's failure");
  }
  void Serve() {
    Result<platform::Socket> first = platform::AcceptConnection(socket_);
    if (!first) return;
    if (std::optional<std::string> m = Take(*first)) Answer(*first, *m, "");
    (void)Take(*first);  // dropped unanswered
    platform::CloseSocket(*first);
    Result<platform::Socket> second = platform::AcceptConnection(socket_);
    if (!second) return;
    if (std::optional<std::string> m = Take(*second)) Answer(*second, *m, "Connection: close\r\n");
    platform::CloseSocket(*second);
  }

  platform::Socket socket_ = platform::kNoSocket;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> taken_;
};

// A request on a kept connection that the peer reads and drops unanswered: a GET or HEAD without a
// body changes nothing and goes out once more on a new connection; any other may have been acted on,
// so it is never sent again and fails as it would on a connection of its own.
TEST(Session, OnlyAGetOrHeadIsSentAgainWhenAKeptConnectionDropsIt) {
  const std::string large(100'000, 'x');
  const std::vector<std::string_view> pieces = {"{\"rules\":[", large, "", "1,2", "],\"fail_all\":true}"};
  std::string whole;
  for (std::string_view p : pieces) whole += p;
  const std::string scope = "{\"scope\":\"all\"}";
  struct Case {
    std::string name, method;
    std::function<Body()> body;
    std::string arrives;  // the body as the peer takes it
    bool again;           // sent once more, and answered
  } cases[] = {
      {"GET", "GET", [] { return Body::None(); }, "", true},
      {"HEAD", "HEAD", [] { return Body::None(); }, "", true},
      {"POST of bytes", "POST", [&] { return Body::Bytes(whole); }, whole, false},
      {"POST without a body", "POST", [] { return Body::None(); }, "", false},
      {"POST in pieces", "POST", [&] { return Body::Pieces(pieces, nullptr); }, whole, false},
      {"POST of a stream", "POST",
       [&] { return Body::Stream(std::make_shared<io::StringReader>(whole), static_cast<int64_t>(whole.size())); },
       whole, false},
      {"PUT", "PUT", [&] { return Body::Bytes(whole); }, whole, false},
      {"DELETE", "DELETE", [] { return Body::None(); }, "", false},
      {"DELETE with a body", "DELETE", [&] { return Body::Bytes(scope); }, scope, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DroppingPeer peer;
    Session session(WithEnv());
    Result<Exchange> warm = session.Perform(sync::Background(), Get(peer.Url() + "/warm"));
    ASSERT_TRUE(warm) << warm.error().Message();
    ASSERT_TRUE(warm->ok()) << warm->Cause();
    Request req;
    req.method = c.method;
    req.url = peer.Url() + "/change";
    req.timeout = std::chrono::seconds(10);
    req.body = c.body();
    req.upload_buffer = 16 * 1024;  // libcurl's least: a body of pieces or a stream crosses many reads
    Result<Exchange> x = session.Perform(sync::Background(), req);
    ASSERT_TRUE(x) << x.error().Message();
    std::vector<std::string> want = {"GET ", c.method + " " + c.arrives};
    if (c.again) want.push_back(want.back());
    std::vector<std::string> taken = peer.Taken();
    EXPECT_EQ(taken.size(), want.size());
    for (size_t i = 0; i < std::min(taken.size(), want.size()); ++i)
      EXPECT_TRUE(taken[i] == want[i]) << i << ": " << taken[i].substr(0, 40) << " (" << taken[i].size() << " bytes)";
    if (c.again) {
      EXPECT_TRUE(x->ok()) << x->Cause();
      EXPECT_EQ(x->response.status, 200);
    } else {
      EXPECT_EQ(x->failure, Failure::kGotNothing) << x->detail;
      EXPECT_EQ(x->Cause(), "EOF");
    }
  }
}

TEST(Session, ATlsHandshakeThatNeverEndsFailsAtItsLimit) {
  // The kernel takes the connection; nobody ever answers the client's greeting.
  qv::testing::SilentPeer silent;
  ASSERT_TRUE(silent.ok());
  const int port = silent.port();
  Settings settings = WithEnv();
  // The dial limit covers the handshake too: the handshake's own limit must end the wait well before it.
  settings.connect_timeout = std::chrono::seconds(60);
  settings.tls_handshake_timeout = std::chrono::milliseconds(200);
  Session session(settings);
  auto start = std::chrono::steady_clock::now();
  Result<Exchange> x = session.Perform(sync::Background(), Get("https://127.0.0.1:" + std::to_string(port) + "/x"));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(x) << x.error().Message();
  EXPECT_EQ(x->failure, Failure::kTimeout);
  EXPECT_EQ(x->Cause(), "net/http: TLS handshake timeout");
  EXPECT_GE(took, settings.tls_handshake_timeout);
  // Ended by the handshake's limit, well before the connection's own (a margin a loaded machine keeps).
  EXPECT_LT(took, settings.connect_timeout / 2);

  // Plain HTTP to the same peer has no handshake: only the exchange's own limit ends the wait.
  Request plain = Get("http://127.0.0.1:" + std::to_string(port) + "/x");
  plain.timeout = std::chrono::milliseconds(600);
  x = session.Perform(sync::Background(), plain);
  ASSERT_TRUE(x) << x.error().Message();
  EXPECT_EQ(x->failure, Failure::kTimeout);
  EXPECT_EQ(x->Cause(), "context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
}

TEST(Session, AConnectionThatIsNeverTakenFailsAtTheDialLimit) {
  // A listener whose queue one connection fills: the kernel leaves the next one waiting.
  qv::testing::SilentPeer full(0);
  ASSERT_TRUE(full.ok());
  ASSERT_TRUE(full.Fill());
  const std::string host = "127.0.0.1:" + std::to_string(full.port());
  for (const char* scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    Settings settings = WithEnv();
    settings.connect_timeout = std::chrono::milliseconds(200);
    settings.tls_handshake_timeout = std::chrono::seconds(60);
    Session session(settings);
    auto start = std::chrono::steady_clock::now();
    Result<Exchange> x = session.Perform(sync::Background(), Get(std::string(scheme) + "://" + host + "/x"));
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(x) << x.error().Message();
    EXPECT_EQ(x->failure, Failure::kTimeout);
    EXPECT_EQ(x->Cause(), "dial tcp " + host + ": i/o timeout");
    // Well before the dial limit a session has unless told otherwise (the kernel's own wait is longer).
    EXPECT_LT(took, Settings().connect_timeout / 2);
  }
}

TEST(Session, CancelledContextSendsNothing) {
  qv::testing::HttpDouble peer;
  Session session(WithEnv());
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  cancel();
  Result<Exchange> x = session.Perform(ctx, Get(peer.Url() + "/x"));
  ASSERT_FALSE(x);
  EXPECT_EQ(x.error().Message(), "context canceled");
  EXPECT_TRUE(peer.Log().empty());
}

TEST(Addresses, ShownWithoutTheirSecrets) {
  struct Case {
    std::string address, shown;
  };
  const Case hidden[] = {
      {"https://u:secret@h.example/p?q=1", "https://u:***@h.example/p?q=1"},
      {"https://u@h.example:8443/p", "https://u@h.example:8443/p"},
      {"http://h.example/a%2Fb", "http://h.example/a%2Fb"},
      // One that does not parse keeps its form, not its password.
      {"http://u:secret@h.example:bad/p", "http://u:***@h.example:bad/p"},
      {"http://u:se%zzcret@h.example/", "http://u:***@h.example/"},
      // One that parses is shown as the parser reads it, its parsed password hidden and nothing else, so
      // the host shown is the one the request goes to.
      {"http://admin:80/Wx9@127.0.0.1:9/__api__/sources", "http://admin:80/Wx9@127.0.0.1:9/__api__/sources"},
      {"http://admin:se@cr/et@127.0.0.1:9/", "http://admin:***@cr/et@127.0.0.1:9/"},
  };
  for (const Case& c : hidden) EXPECT_EQ(url::HidePasswordInText(c.address), c.shown) << c.address;
  // A signed address carries its signature in the path and query.
  const Case origins[] = {
      {"http://127.0.0.1:9000/bkt/key?X-Amz-Signature=abc", "http://127.0.0.1:9000"},
      {"https://bkt.s3.example/", "https://bkt.s3.example"},
      {"http://h.example", "http://h.example"},
  };
  for (const Case& c : origins) EXPECT_EQ(Origin(c.address), c.shown) << c.address;
}

}  // namespace
}  // namespace qv::http
