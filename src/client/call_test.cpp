/*
 * Runs calls through the real transport against a scripted local server and checks two sides: the
 * request as the server logged it, and the error or record the caller gets back. The tests share
 * one server, over plain TCP, TLS and a Unix socket, so a test first scripts the answers it needs
 * and then reads the log that SetUp emptied for it. Small readers, a forwarding client and silent
 * peers stand in where a scripted answer cannot produce the case, such as a stalled upload or a
 * body that fails halfway. Error texts are compared whole almost throughout, so a change of
 * wording in the transport shows up here.
 */
#include "client/call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "client/client_test_support.h"
#include "foundation/sync/signals.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/testing/loopback.h"

namespace qv::client {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using qv::testing::FakeServer;
using testing::ClientFor;
using testing::Via;

// A request that must end at once is held to a tenth of the client's time-out (600 s unless set), the
// wait it would otherwise do: a margin a loaded machine keeps.
const auto kWellBeforeTheTimeOut = TransportOptions().timeout / 10;

// The record that the tests both send as a JSON body and decode from answers. Its type name is
// part of the decoder's message checked in DecodeFailureWithContext, so renaming it changes an
// expected text.
struct Item {
  int64_t Id = 0;
  std::string Name;
  QV_RECORD(Item, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name", "-"))
};

// Owns the server for the whole suite, so that its listeners are started once. SetUp empties the
// request log but sets no answers, which is why a test scripts every path it depends on.
class CallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first because the server's Unix socket is created inside it;
    // TearDownTestSuite deletes the two in the opposite order.
    dir_ = new qv::testing::TempDir();
    server_ = new FakeServer({.tls = true, .unix_socket = *dir_ / "dravik.sock", .names = {}});
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(server_->ok());
    server_->ClearLog();
  }

  static FakeServer& server() { return *server_; }
  // Returns a reference to one static copy, which the next call overwrites: finish with one
  // request before asking for another. With an empty log the value is a JSON null.
  static const json& LastRequest() {
    static json last;
    auto all = server_->Requests();
    last = all.empty() ? json() : all.back();
    return last;
  }

  static inline qv::testing::TempDir* dir_ = nullptr;
  static inline FakeServer* server_ = nullptr;
};

// Tests that loop over this list check that a call behaves the same whichever way the client
// reaches the server.
constexpr Via kAllVias[] = {Via::kTcp, Via::kTls, Via::kUnix};

// Sends each row over every transport and compares method, target, body and main header fields
// with what the server received.
TEST_F(CallTest, RequestForm) {
  Item odd{7, "<b> & c"};
  url::Values form{{"scope", {"a b"}}, {"grant_type", {"x:y"}}};
  struct Case {
    std::string name;
    Call call;
    std::string target;
    std::optional<std::string> content_type;
    std::string body;
  };
  // Added out of order on purpose. Bytewise, "_" (0x5F) comes before the lower-case letters, so
  // "_page" leads; the two "pkgname" values stay "z" then "a", which a sort by value or an
  // unstable sort could turn round.
  Query sorted;
  sorted.Add("name_like", "a b");
  sorted.Add("exact_first", "true");
  sorted.Add("_page", "2");
  sorted.Add("pkgname", "z");
  sorted.Add("pkgname", "a");
  // Sorting would move "_limit" to the front, so the expected target shows that kAsAdded leaves
  // the pairs alone.
  Query fixed(Query::Order::kAsAdded);
  fixed.Add("name", "n");
  fixed.Add("source", "s/1");
  fixed.Add("_limit", "10");
  Query marked;
  marked.AlwaysMark();
  std::vector<Case> cases = {
      {"sorted query, repeated key in order added",
       {"GET", "/repos/" + Esc("my repo/x") + "/packages", sorted},
       "/__api__/repos/my+repo%2Fx/packages?_page=2&exact_first=true&name_like=a+b&pkgname=z&pkgname=a",
       std::nullopt,
       ""},
      {"fixed query order",
       {"GET", "/git-package-builds", fixed},
       "/__api__/git-package-builds?name=n&source=s%2F1&_limit=10",
       std::nullopt,
       ""},
      {"question mark without a query",
       {"GET", "/sources/s/packages", marked},
       "/__api__/sources/s/packages?",
       std::nullopt,
       ""},
      {"json with content type, html characters escaped",
       {"POST", "/sources", {}, JsonBody(odd)},
       "/__api__/sources",
       "application/json",
       R"({"id":7,"name":"\u003cb\u003e \u0026 c"})"},
      {"json without content type",
       {"POST", "/blocklist/rules", {}, JsonBody(odd, false)},
       "/__api__/blocklist/rules",
       std::nullopt,
       R"({"id":7,"name":"\u003cb\u003e \u0026 c"})"},
      {"no body, content type",
       {"POST", "/sync-vulns", {}, Body::None(std::string(kJsonType))},
       "/__api__/sync-vulns",
       "application/json",
       ""},
      {"empty body on delete, no content type",
       {"DELETE", "/repos/r/sources/s", {}, Body::Empty()},
       "/__api__/repos/r/sources/s",
       std::nullopt,
       ""},
      {"put",
       {"PUT", "/git-credentials", {}, JsonBody(odd)},
       "/__api__/git-credentials",
       "application/json",
       R"({"id":7,"name":"\u003cb\u003e \u0026 c"})"},
      {"form",
       {"POST", "/oauth", {}, FormBody(form)},
       "/__api__/oauth",
       "application/x-www-form-urlencoded",
       "grant_type=x%3Ay&scope=a+b"},
  };
  // The default answer serves every path in the table, so the rows need no script of their own.
  server().SetScript({{"default", {{"status", 200}}}});
  for (Via via : kAllVias) {
    QUVOClient client = ClientFor(server(), via);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::ViaName(via) + ": " + c.name);
      // The row is const and Execute takes its Call by value, so this sends a copy and the row
      // keeps its body for the next transport.
      ASSERT_FALSE(Execute(client, sync::Background(), c.call));
      const json& req = LastRequest();
      EXPECT_EQ(req["method"], c.call.method);
      EXPECT_EQ(req["target"], c.target);
      EXPECT_EQ(req["body"], c.body);
      // Both sides are optional strings: nullopt means that the field must be absent, which is not
      // the same as present with an empty value.
      EXPECT_EQ(FakeServer::Header(req, "Content-Type"), c.content_type);
      EXPECT_EQ(FakeServer::Header(req, "X-Min-Compat-Version"), testing::kVersion);
      EXPECT_EQ(FakeServer::Header(req, "Host"),
                via == Via::kUnix
                    ? "unix"
                    : std::optional<std::string>(via == Via::kTls ? "localhost:" + std::to_string(server().tls_port())
                                                                  : "127.0.0.1:" + std::to_string(server().port())));
      // This client was made without credentials, so the field must be missing altogether, not
      // sent empty.
      EXPECT_EQ(FakeServer::Header(req, "Authorization"), std::nullopt);
      EXPECT_EQ(req["version"], "HTTP/1.1");
    }
  }
}

// Every form of body puts its content type in one place among the fields: after the authorization,
// before the version the transport adds; and a stream of unknown length goes chunked.
TEST_F(CallTest, FieldsInOrderForEveryFormOfBody) {
  struct Case {
    std::string name;
    Result<Body> body;
    std::vector<std::string> fields;
  };
  // Used by the rows that have a content type and a known length. The stream row differs because
  // Transfer-Encoding takes the place of Content-Length and stands right after Host.
  const std::vector<std::string> typed = {"Host", "Authorization", "X-JQD-Authorization", "Content-Type",
                                          "X-Min-Compat-Version", "Content-Length"};
  std::vector<Case> cases = {
      {"bytes", JsonBody(Item{1, "a"}), typed},
      {"pieces", Body::Pieces({"{\"id\":", "1}"}, nullptr, std::string(kJsonType)), typed},
      {"empty", Body::Empty(std::string(kJsonType)), typed},
      {"none, with a type", Body::None(std::string(kJsonType)), typed},
      {"stream",
       Body::Stream(std::make_shared<io::StringReader>("{}"), -1, std::string(kJsonType)),
       {"Host", "Transfer-Encoding", "Authorization", "X-JQD-Authorization", "Content-Type", "X-Min-Compat-Version"}},
      {"none", Body::None(),
       {"Host", "Authorization", "X-JQD-Authorization", "X-Min-Compat-Version", "Content-Length"}},
  };
  server().Answer("POST", "/__api__/sources", {{"status", 200}});
  // The last two arguments give the client its credentials, which brings the two authorization
  // fields into the expected lists.
  QUVOClient client = ClientFor(server(), Via::kTcp, {}, {}, "t", "p");
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is moved out of the row, so a row can be sent once. That suits the stream, whose
    // reader could not be read a second time anyway.
    ASSERT_FALSE(Execute(client, sync::Background(), Call{"POST", "/sources", {}, std::move(c.body)}));
    std::vector<std::string> names;
    // The log keeps the fields as a list of pairs in order of arrival, so comparing the names
    // checks their order and catches extra fields as well as missing ones.
    for (const json& field : LastRequest()["headers"]) names.push_back(field[0]);
    EXPECT_EQ(names, c.fields);
  }
}

// A Call can carry an error in place of its body. Send returns that error before it builds a
// request, so its text gets no method or URL in front and the server's log stays empty.
TEST_F(CallTest, ABodyThatCannotBeEncodedIsReturnedBeforeSending) {
  Call call{"POST", "/sources", {}, Error::New("json: unsupported value: NaN")};
  EXPECT_EQ(Execute(ClientFor(server(), Via::kTcp), sync::Background(), call).Message(),
            "json: unsupported value: NaN");
  EXPECT_TRUE(server().Requests().empty());
}

TEST_F(CallTest, StatusAndDecoding) {
  // The expected text for code 37: the server's own words, then a hint on how to log in again.
  const std::string kToken37 = "token rejected. Please update the `VANTOR_TOKEN` variable or log in with `quvo login`.";
  struct Case {
    std::string name;
    json answer;
    int expect;
    OnStatus on_status;
    std::string error;  // empty: success
    int client_code;    // the ClientError's status, 0: no ClientError expected
  };
  // Only a target for the Unmarshal call in the table, which obtains the decoder's own message for
  // the text "nope". Nothing reads its value.
  Item decoded;
  std::vector<Case> cases = {
      {"expected status decodes",
       {{"status", 200}, {"json", {{"id", 3}, {"name", "x"}}}},
       200,
       OnStatus::kPlain,
       "",
       0},
      {"expected 204", {{"status", 204}}, 204, OnStatus::kPlain, "", 0},
      {"503 whatever the body",
       {{"status", 503}, {"json", {{"error", "down"}}}},
       200,
       OnStatus::kPlain,
       "The Brenn Vantor service is unavailable. Please check back soon.",
       0},
      {"empty body", {{"status", 502}}, 200, OnStatus::kPlain, "expected status 200, instead received 502", 0},
      {"body not json",
       {{"status", 502}, {"body", "<html>bad gateway</html>"}},
       200,
       OnStatus::kPlain,
       "expected status 200, instead received 502, with body: <html>bad gateway</html>",
       0},
      {"server error text",
       {{"status", 404}, {"json", {{"code", 12}, {"error", "not found"}}}},
       200,
       OnStatus::kPlain,
       "not found",
       0},
      {"code 37 hint",
       {{"status", 401}, {"json", {{"code", 37}, {"error", "token rejected"}}}},
       200,
       OnStatus::kPlain,
       kToken37,
       0},
      {"oauth invalid_request",
       {{"status", 400}, {"json", {{"error", "invalid_request"}, {"error_description", "bad code"}}}},
       200,
       OnStatus::kPlain,
       "bad code",
       0},
      {"redirect not followed",
       {{"status", 302}, {"headers", {{"Location", "/elsewhere"}}}},
       200,
       OnStatus::kPlain,
       "expected status 200, instead received 302",
       0},
      {"client error keeps status",
       {{"status", 422}, {"json", {{"code", 1}, {"error", "exists"}}}},
       200,
       OnStatus::kClientError,
       "exists",
       422},
      {"client error on 204 row",
       {{"status", 200}},
       204,
       OnStatus::kClientError,
       "expected status 204, instead received 200",
       200},
      {"undecodable success, the decoder's own error",
       {{"status", 200}, {"body", "nope"}},
       200,
       OnStatus::kClientError,
       qv::json::Unmarshal("nope", decoded).Message(),
       0},
      {"body cut off after a good status",
       {{"status", 200}, {"body", std::string(400, 'x')}, {"action", "truncate"}},
       200,
       OnStatus::kPlain,
       "unexpected EOF",
       0},
      {"body cut off after a bad status",
       {{"status", 500}, {"body", std::string(400, 'x')}, {"action", "truncate"}},
       200,
       OnStatus::kPlain,
       "expected status 200, instead received 500",
       0},
  };
  for (Via via : kAllVias) {
    QUVOClient client = ClientFor(server(), via);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::ViaName(via) + ": " + c.name);
      server().Answer("GET", "/__api__/item", c.answer);
      Call call{"GET", "/item"};
      call.expect = c.expect;
      call.on_status = c.on_status;
      Item out;
      // Rows that expect 204 have no record to decode and take the overload without out, which
      // stops after the status check. The others go on to decode into out.
      Error err =
          c.expect == 204 ? Execute(client, sync::Background(), call) : Execute(client, sync::Background(), call, out);
      EXPECT_EQ(err ? err.Message() : "", c.error);
      // Without a ClientError in the chain the pointer is null, which the next check turns into
      // the 0 used by the table. An undecodable body gives 0 even with kClientError, since
      // on_status governs the status check and not the decoding.
      const ClientError* ce = FindClientError(err);
      EXPECT_EQ(ce ? ce->StatusCode() : 0, c.client_code);
      // The ClientError adds the status beside the error, not in its text: the error inside reads
      // the same as the whole.
      if (ce) {
        EXPECT_EQ(ce->Err.Message(), c.error);
      }
      // Only a decoded success fills the record; for the 204 rows out was never passed.
      if (c.error.empty() && c.expect == 200) {
        EXPECT_EQ(out.Name, "x");
      }
    }
  }
}

// The status line and headers arrive before the reset, so Send succeeds and the failure is found
// in the response's body_error. DecodeConsumingBody returns it as it is, which is why the text has
// no "Get" and URL in front, unlike a failed exchange.
TEST_F(CallTest, ResetWhileReadingTheBody) {
  server().Answer("GET", "/__api__/item", {{"status", 200}, {"body", std::string(400, 'x')}, {"action", "reset"}});
  Item out;
  EXPECT_EQ(Execute(ClientFor(server(), Via::kTcp), sync::Background(), Call{"GET", "/item"}, out).Message(),
            "read: connection reset by peer");
}

// Hands out its pieces one read at a time, then fails with error (or ends).
class PieceReader : public io::Reader {
 public:
  PieceReader(std::vector<std::string> pieces, Error error) : pieces_(std::move(pieces)), error_(std::move(error)) {}
  io::IoResult Read(std::span<char> buf) override {
    // Past the last piece every further read gives the same result, so a caller that reads again
    // after the end or the failure learns nothing different.
    if (next_ == pieces_.size()) return {0, error_ ? error_ : io::Eof()};
    const std::string& p = pieces_[next_++];
    // Keep the pieces shorter than the caller's buffer: next_ has already moved on, so whatever
    // does not fit in buf is not handed out later.
    size_t n = std::min(p.size(), buf.size());
    std::copy_n(p.data(), n, buf.data());
    return {n, Error()};
  }

 private:
  std::vector<std::string> pieces_;
  Error error_;
  size_t next_ = 0;
};

// Sends a stream of unknown length twice per transport, once whole and once with a reader that
// fails after its first piece.
TEST_F(CallTest, StreamedBodies) {
  server().Answer("POST", "/__api__/sources/s/packages", {{"status", 204}});
  for (Via via : kAllVias) {
    SCOPED_TRACE(testing::ViaName(via));
    server().ClearLog();
    QUVOClient client = ClientFor(server(), via);
    Call call{"POST", "/sources/s/packages"};
    call.expect = 204;
    // The length -1 means unknown, so the request goes chunked. The three pieces must arrive
    // joined, with no trace of where one read ended and the next began.
    call.body =
        Body::Stream(std::make_shared<PieceReader>(std::vector<std::string>{"--b\r\n", "part", "--b--"}, Error()), -1,
                     "multipart/form-data; boundary=b");
    // The copy of the call shares the reader with the original, and sending it uses the reader up.
    // That is why a new body is assigned before the second send.
    ASSERT_FALSE(Execute(client, sync::Background(), call));
    const json& req = LastRequest();
    EXPECT_TRUE(req["chunked"].get<bool>());
    EXPECT_EQ(req["body"], "--b\r\npart--b--");

    // A writer that fails ends the request at once, with its error, not after the time-out.
    server().ClearLog();
    Error gone = NewPathError("open", "/pkgs/a.tar.gz", ENOENT);
    call.body =
        Body::Stream(std::make_shared<PieceReader>(std::vector<std::string>{"--b\r\n"}, gone), -1, "text/plain");
    call.on_transport = OnTransport::kClientError;
    auto start = std::chrono::steady_clock::now();
    Error err = Execute(client, sync::Background(), call);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTimeOut);
    // The reader's error takes the place of a network error in the usual form: the method with one
    // capital, the quoted URL, then the cause.
    EXPECT_EQ(err.Message(), "Post \"" + client.GetAddress() + "/__api__/sources/s/packages\": " + gone.Message());
    ASSERT_NE(FindClientError(err), nullptr);
    EXPECT_EQ(FindClientError(err)->StatusCode(), -1);
    // The original error can still be found through both layers put round it, the transport's
    // method and URL and the ClientError, so callers can test for the cause itself.
    EXPECT_TRUE(err.Is(gone));
    // A request whose body broke off is not logged by the server, so the log cleared above is
    // still empty.
    EXPECT_TRUE(server().Requests().empty());
  }
}

// Forwards to the real transport, noting where the body's bytes it was handed live.
class BodyAddressNoter : public HttpClient {
 public:
  explicit BodyAddressNoter(std::shared_ptr<HttpClient> next) : next_(std::move(next)) {}
  Result<Response> Do(Request req) override {
    // The address is taken before req is moved on, while its body is still in place. A body that
    // is not held as bytes is noted as 0, so seen has one entry per request.
    seen.push_back(req.body.kind() == Body::Kind::kBytes ? reinterpret_cast<std::uintptr_t>(req.body.bytes().data()) : 0);
    return next_->Do(std::move(req));
  }
  Result<Response> Get(const sync::Context& ctx, std::string url) override { return next_->Get(ctx, std::move(url)); }
  Result<Response> Post(const sync::Context& ctx, std::string url, std::string content_type,
                        std::string body) override {
    return next_->Post(ctx, std::move(url), std::move(content_type), std::move(body));
  }
  // Returns the inner transport's copy without a wrapper, so a long-running call would pass by
  // unnoted. The test below sends none.
  std::shared_ptr<HttpClient> WithNoTimeout() const override { return next_->WithNoTimeout(); }

  std::vector<std::uintptr_t> seen;  // addresses, not texts: a copy's bytes may be gone when compared

 private:
  std::shared_ptr<HttpClient> next_;
};

// A bulk body is as large as the user's file: a copy on its way to the transport would double the
// peak memory of the command that sends it.
TEST_F(CallTest, TheBodyIsMovedToTheTransportNotCopied) {
  server().Answer("POST", "/__api__/blocklist/rules/bulk", {{"status", 200}, {"body", "{}"}});
  QUVOClient client = ClientFor(server(), Via::kTcp);
  // The client's transport is wrapped, then replaced by its wrapper: the requests still reach the
  // real server, and the noter sees them first.
  auto noter = std::make_shared<BodyAddressNoter>(client.TransportClient);
  client.TransportClient = noter;
  // A std::string of over 1 MiB keeps its bytes on the heap, where a move hands over the same
  // address. A very short one may live inside the string object and change address even when
  // moved.
  const std::string bytes = "{\"rules\":[" + std::string(1 << 20, ' ') + "]}";
  // Every call gets its own copy of bytes, so the two addresses noted below belong to two separate
  // bodies.
  auto call = [&] { return Call{"POST", "/blocklist/rules/bulk", {}, Body::Bytes(bytes)}; };

  Call sent = call();
  const auto held = reinterpret_cast<std::uintptr_t>(sent.body->bytes().data());
  // A named Call binds to the overload that takes a reference, so Send takes the body out of sent
  // itself and leaves the other fields readable.
  Result<Response> resp = Send(client, sync::Background(), sent);
  ASSERT_TRUE(resp) << resp.error().Message();
  EXPECT_EQ(sent.expect, 200);  // the rest of the call stays for the status check

  Call executed = call();
  const auto held_too = reinterpret_cast<std::uintptr_t>(executed.body->bytes().data());
  // Execute takes its Call by value, so std::move is needed here: passing the name alone would
  // copy the body and the address would differ from held_too.
  ASSERT_FALSE(Execute(client, sync::Background(), std::move(executed)));

  // Equal addresses show that no copy was made on either way; the order is that of the two sends.
  EXPECT_EQ(noter->seen, (std::vector<std::uintptr_t>{held, held_too}));
  EXPECT_EQ(LastRequest()["body"], bytes);
}

// Covers answers that carry a result even when refused. The record is decoded first, so a refused
// status leaves it filled, while a failure to decode wins over any status and empties it.
TEST_F(CallTest, DecodingBeforeTheStatusCheck) {
  struct Case {
    std::string name;
    json answer;
    std::string error;
    // The value -2 marks the rows whose error is the decoder's; their error column is left empty
    // and the expected text is worked out in the loop.
    int client_code;
    std::string decoded_name;
  };
  std::vector<Case> cases = {
      {"accepted", {{"status", 200}, {"json", {{"name", "all"}}}}, "", 0, "all"},
      {"refused keeps what was decoded",
       {{"status", 422}, {"json", {{"name", "some"}, {"error", "refused"}}}},
       "refused",
       422,
       "some"},
      {"refused without a body fails in decoding", {{"status", 422}}, "", -2, ""},
      {"undecodable fails whatever the status", {{"status", 500}, {"body", "oops"}}, "", -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Answer("POST", "/__api__/bulk", c.answer);
    Call call{"POST", "/bulk"};
    call.on_status = OnStatus::kClientError;
    call.decode_before_status = true;
    // Starts with a value that must not survive. In the failing rows the expected name is empty,
    // which holds only if Execute resets out before it returns the error.
    Item out{1, "before"};
    Error err = Execute(ClientFor(server(), Via::kTcp), sync::Background(), call, out);
    EXPECT_EQ(out.Name, c.decoded_name);
    const ClientError* ce = FindClientError(err);
    if (c.client_code == -2) {
      // The decoder's error alone, no ClientError.
      Item scratch;
      // A row without a body is compared with decoding an empty text. With 422 and no body the
      // caller therefore gets the decoder's message and not one about the status.
      std::string body = c.answer.contains("body") ? c.answer["body"].get<std::string>() : "";
      EXPECT_EQ(err.Message(), qv::json::Unmarshal(body, scratch).Message());
      EXPECT_EQ(ce, nullptr);
      continue;
    }
    EXPECT_EQ(err ? err.Message() : "", c.error);
    EXPECT_EQ(ce ? ce->StatusCode() : 0, c.client_code);
  }
}

// The body is valid JSON of the wrong kind, an array where the record is an object. The prefix is
// joined to the decoder's text as it stands, so its colon and space must be part of
// decode_context.
TEST_F(CallTest, DecodeFailureWithContext) {
  server().Answer("GET", "/__api__/item", {{"status", 200}, {"body", "[1]"}});
  Call call{"GET", "/item"};
  call.decode_context = "failed to parse response: ";
  Item out;
  EXPECT_EQ(Execute(ClientFor(server(), Via::kTcp), sync::Background(), call, out).Message(),
            "failed to parse response: json: cannot unmarshal array into Go value of type Item");
}

// A listing of several MiB is given back as it is decoded: every item still arrives, and a type error
// late in it or a body cut short reads as it does from the decoder on the whole text.
TEST_F(CallTest, LargeListingsDecodeAsTheWholeTextDoes) {
  // The 25000 items have at most 46 bytes each and, with their commas, come to about 1.15 million
  // bytes, little more than the 1 << 20 asserted below. Fewer or shorter items would fail that
  // check.
  std::string items = "[";
  for (int i = 0; i < 25000; ++i)
    items += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"item \u00e9 number )" +
             std::to_string(i) + "\"}";
  items += "]";
  std::string late_type_error = items;
  // The 11 characters replaced are {"id": and the five digits of 24990. The wrong type thus stands
  // ten items from the end, after nearly the whole text has been consumed. The search includes the
  // key, so the same number in a name cannot match.
  late_type_error.replace(late_type_error.rfind(R"({"id":24990)"), 11, R"({"id":"x")");
  // The third text lacks its closing bracket. The server sends it as a complete answer, so the
  // failure comes from the decoder and not from the connection.
  for (const std::string& body : {items, late_type_error, items.substr(0, items.size() - 1)}) {
    SCOPED_TRACE(body.substr(body.size() - 30));
    ASSERT_GT(body.size(), 1u << 20);
    server().Answer("GET", "/__api__/items", {{"status", 200}, {"body", body}});
    Call call{"GET", "/items"};
    call.decode_context = "failed to parse response: ";
    std::vector<Item> got, want;
    Error err = Execute(ClientFor(server(), Via::kTcp), sync::Background(), call, got);
    // Decodes the same text in one piece with the plain decoder as the yardstick, while Execute
    // uses the consuming one. The records are compared after a failure too, so both must stop with
    // the same items decoded.
    Error want_err = qv::json::Unmarshal(body, want);
    EXPECT_EQ(err ? err.Message() : "", want_err ? "failed to parse response: " + want_err.Message() : "");
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin(), [](const Item& a, const Item& b) {
      return a.Id == b.Id && a.Name == b.Name;
    }));
  }
}

// Checks the three OnTransport settings. They differ in whether a ClientError is present, which
// the text alone does not show: the two rows for a closed connection expect the same message.
TEST_F(CallTest, TransportFailures) {
  std::string url = server().Url() + "/__api__/item";
  // Nothing listens on this port, so connecting to it is refused at once; the answer scripted for
  // that row is never asked for.
  int closed = qv::testing::ClosedLoopbackPort();
  std::string refused_url = "http://127.0.0.1:" + std::to_string(closed) + "/__api__/item";
  struct Case {
    std::string name;
    json answer;
    std::string address;
    OnTransport on_transport;
    std::string error;
    bool client_error;
  };
  std::vector<Case> cases = {
      {"closed without answer",
       {{"action", "close"}},
       server().Url(),
       OnTransport::kWrapped,
       "Get \"" + url + "\": EOF",
       false},
      {"closed, as client error",
       {{"action", "close"}},
       server().Url(),
       OnTransport::kClientError,
       "Get \"" + url + "\": EOF",
       true},
      {"refused",
       {},
       "http://127.0.0.1:" + std::to_string(closed),
       OnTransport::kUnchanged,
       "Get \"" + refused_url + "\": dial tcp 127.0.0.1:" + std::to_string(closed) + ": connect: connection refused",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server().Answer("GET", "/__api__/item", c.answer);
    TransportOptions options;
    options.env = testing::FixedEnv();
    // The client is made from the row's address instead of by ClientFor, since one row must point
    // away from the server.
    QUVOClient client = NewRemoteQUVOClient(c.address, "", "", testing::kVersion, options);
    Call call{"GET", "/item"};
    call.on_transport = c.on_transport;
    Error err = Execute(client, sync::Background(), call);
    EXPECT_EQ(err.Message(), c.error);
    const ClientError* ce = FindClientError(err);
    // An assertion and not an expectation, so that ce is read below only when the row calls for
    // it.
    ASSERT_EQ(ce != nullptr, c.client_error);
    if (ce) {
      EXPECT_EQ(ce->StatusCode(), -1);
    }
  }
}

TEST_F(CallTest, ClosedWithoutAnswerOnEveryTransport) {
  server().Answer("DELETE", "/__api__/item", {{"action", "close"}});
  // The message names the address the client itself reports, so the same expectation holds for
  // TCP, TLS and the socket.
  for (Via via : kAllVias) {
    SCOPED_TRACE(testing::ViaName(via));
    QUVOClient client = ClientFor(server(), via);
    Call call{"DELETE", "/item"};
    call.on_transport = OnTransport::kClientError;
    Error err = Execute(client, sync::Background(), call);
    EXPECT_EQ(err.Message(), "Delete \"" + client.GetAddress() + "/__api__/item\": EOF");
    ASSERT_NE(FindClientError(err), nullptr);
    EXPECT_EQ(FindClientError(err)->StatusCode(), -1);
  }
}

// A request that the server reads on a kept connection and drops unanswered may have been acted on: only
// a GET goes out once more (on a new connection); every other method fails as on a connection of its own.
TEST_F(CallTest, OnlyAGetIsSentAgainWhenAKeptConnectionDropsIt) {
  struct Case {
    std::string method, verb;
    // A function and not a value, so that every transport gets a newly made body.
    std::function<Result<Body>()> body;
  } cases[] = {
      {"GET", "Get", [] { return Body::None(); }},
      {"POST", "Post", [] { return Body::Bytes("{\"a\":1}", "application/json"); }},
      {"PUT", "Put", [] { return Body::Bytes("{\"a\":1}", "application/json"); }},
      {"DELETE", "Delete", [] { return Body::None(); }},
  };
  for (Via via : kAllVias) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::ViaName(via) + " " + c.method);
      // The item path answers first by closing the connection, then with 204. A method that is
      // sent again therefore succeeds, and one that is not keeps the error of the close.
      server().SetScript({{"serial", testing::ViaName(via) + c.method},
                          {"rules",
                           {{{"method", "GET"}, {"path", "/__api__/warm"}, {"responses", {{{"status", 204}}}}},
                            {{"method", c.method},
                             {"path", "/__api__/item"},
                             {"responses", {{{"action", "close"}}, {{"status", 204}}}}}}}});
      server().ClearLog();
      QUVOClient client = ClientFor(server(), via);
      // This first call opens the connection and leaves it idle, so that the next request goes out
      // on a kept one, the condition the test is about.
      Call warm{"GET", "/warm"};
      warm.expect = 204;
      ASSERT_FALSE(Execute(client, sync::Background(), warm));
      Call call{c.method, "/item"};
      call.body = c.body();
      call.expect = 204;
      Error err = Execute(client, sync::Background(), call);
      auto reqs = server().Requests();
      const bool again = c.method == "GET";
      // A GET leaves three entries in the log: the warm-up, the dropped request and its
      // repetition. The other methods leave two. The assertion also guards the indexes used below.
      ASSERT_EQ(reqs.size(), again ? 3u : 2u);
      EXPECT_EQ(reqs[1]["conn"], reqs[0]["conn"]) << "the request went on the kept connection";
      if (again) {
        EXPECT_FALSE(err) << err.Message();
        EXPECT_NE(reqs[2]["conn"], reqs[1]["conn"]);
      } else {
        EXPECT_EQ(err.Message(), c.verb + " \"" + client.GetAddress() + "/__api__/item\": EOF");
      }
    }
  }
}

// Tries three settings against the same TLS server: no usable CA, verification turned off, and the
// CA found through a folder. The missing SSL_CERT_FILE stays in all three, so it cannot be what
// lets the last two succeed.
TEST_F(CallTest, CertificatesAreVerifiedUnlessSkipped) {
  server().Answer("GET", "/__api__/item", {{"status", 204}});
  Call call{"GET", "/item"};
  call.expect = 204;
  TransportOptions strict;
  Error err = Execute(ClientFor(server(), Via::kTls, strict, {{"SSL_CERT_FILE", "/nonexistent/ca.pem"}}),
                      sync::Background(), call);
  // Only the start is compared, as the reason that follows is worded by the TLS library.
  EXPECT_TRUE(err.Message().starts_with("Get \"" + server().TlsUrl() + "/__api__/item\": ")) << err.Message();
  TransportOptions skip;
  skip.insecure_skip_verify = true;
  EXPECT_FALSE(Execute(ClientFor(server(), Via::kTls, skip, {{"SSL_CERT_FILE", "/nonexistent/ca.pem"}}),
                       sync::Background(), call));
  // SSL_CERT_DIR alone: a folder with the CA under its subject-hash name.
  qv::testing::TempDir certs;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(server().ca_file().c_str(), "r"), BIO_free);
  ASSERT_TRUE(bio);
  std::unique_ptr<X509, decltype(&X509_free)> ca(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
  ASSERT_TRUE(ca);
  char hash_name[16];
  // OpenSSL looks a CA up in a folder by file name: the subject hash as eight hex digits, a dot
  // and a number that tells equal hashes apart, here 0. Under any other name the copied file would
  // not be found. The name takes 10 characters and the ending null, within the 16 of hash_name.
  std::snprintf(hash_name, sizeof hash_name, "%08lx.0", X509_subject_name_hash(ca.get()));
  std::filesystem::copy_file(server().ca_file(), certs / hash_name);
  EXPECT_FALSE(Execute(ClientFor(server(), Via::kTls, strict,
                                 {{"SSL_CERT_FILE", "/nonexistent/ca.pem"}, {"SSL_CERT_DIR", certs.path()}}),
                       sync::Background(), call));
}

TEST_F(CallTest, OneConnectionServesSuccessiveRequests) {
  server().SetScript({{"default", {{"status", 204}}}});
  for (Via via : kAllVias) {
    SCOPED_TRACE(testing::ViaName(via));
    server().ClearLog();
    // A new client per transport starts without connections, so the first call opens one and the
    // two that follow must reuse it.
    QUVOClient client = ClientFor(server(), via);
    Call call{"GET", "/item"};
    call.expect = 204;
    ASSERT_FALSE(Execute(client, sync::Background(), call));
    ASSERT_FALSE(Execute(client, sync::Background(), call));
    call.long_running = true;  // the copy without time-out shares the connections
    ASSERT_FALSE(Execute(client, sync::Background(), call));
    auto reqs = server().Requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The log gives the connection that carried each request; equal values mean that no second
    // connection was opened, not even for the long-running call.
    EXPECT_EQ(reqs[0]["conn"], reqs[1]["conn"]);
    EXPECT_EQ(reqs[0]["conn"], reqs[2]["conn"]);
  }
}

TEST_F(CallTest, TimeOutAndLongDeadline) {
  // The limits are checked against a request that is never answered, so that they, not the answer,
  // certainly end it; the answer that comes after the time-out comes well within the long deadline.
  server().SetScript({{"rules",
                       {{{"method", "GET"}, {"path", "/__api__/held"}, {"responses", {{{"action", "hold"}}}}},
                        {{"method", "GET"}, {"path", "/__api__/slow"}, {"responses", {{{"status", 204}, {"delay_ms", 200}}}}}}}});
  TransportOptions quick;
  // Shorter than the 200 ms delay of the slow path, so the slow call can succeed only if this
  // limit is really lifted for it.
  quick.timeout = 50ms;
  QUVOClient client = ClientFor(server(), Via::kTcp, quick);
  Call held{"GET", "/held"};
  // The part in brackets marks the client's own time-out; the deadline of a long-running call
  // gives the same words without it.
  EXPECT_EQ(Execute(client, sync::Background(), held).Message(),
            "Get \"" + server().Url() +
                "/__api__/held\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");

  // A long-running call is not bound by the client's time-out, only by its own deadline.
  Call slow{"GET", "/slow"};
  slow.expect = 204;
  slow.long_running = true;
  client.long_request_deadline = 60s;
  EXPECT_FALSE(Execute(client, sync::Background(), slow));
  held.long_running = true;
  // Both limits are now 50 ms, so the time taken would not tell which one ended the call. The
  // missing bracketed part in the expected text does.
  client.long_request_deadline = 50ms;
  EXPECT_EQ(Execute(client, sync::Background(), held).Message(),
            "Get \"" + server().Url() + "/__api__/held\": context deadline exceeded");
}

TEST_F(CallTest, TheConnectionsOwnLimitsAreWordedAsTheTransportWordsThem) {
  // A peer that takes the connection and never says a word: a plain HTTP port named with https://.
  qv::testing::SilentPeer silent;
  ASSERT_TRUE(silent.ok());
  TransportOptions options = testing::FixedEnvOptions();
  // Far below the overall time-out, so the handshake limit is the one that ends the call, with its
  // own wording.
  options.tls_handshake_timeout = 200ms;
  const std::string address = "https://127.0.0.1:" + std::to_string(silent.port());
  QUVOClient client = NewRemoteQUVOClient(address, "", "", testing::kVersion, options);
  Call call{"GET", "/item"};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Execute(client, sync::Background(), call).Message(),
            "Get \"" + address + "/__api__/item\": net/http: TLS handshake timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, kWellBeforeTheTimeOut);
}

TEST_F(CallTest, AProxysTunnelIsNeverTheServersAnswer) {
  // The suite's server is the proxy too: it tunnels every CONNECT to 127.0.0.1 at the port asked for.
  qv::testing::SilentPeer silent;
  // The peer accepts connections and stays silent, so behind a tunnel the only answer to be had is
  // the proxy's reply to CONNECT. If that passed for the server's answer, the call would end
  // otherwise than by the time-out.
  ASSERT_TRUE(silent.ok());
  const std::string port = std::to_string(silent.port());
  // The remote client's limits, the overall one made short: the connection has none of its own.
  TransportOptions options;
  options.timeout = 100ms;
  options.connect_timeout = 0ms;
  options.tls_handshake_timeout = 0ms;
  struct Case {
    std::string name, address, proxy;
  };
  // Names under .invalid never resolve, so the proxy rows get through only if the name is left to
  // the proxy. The direct row has to use the numeric address.
  const Case cases[] = {
      {"direct", "https://127.0.0.1:" + port, ""},
      {"http proxy", "https://silent.example.invalid:" + port, server().Url()},
      {"https proxy", "https://silent.example.invalid:" + port, server().TlsUrl()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The CA file lets the client verify the proxy itself in the row that reaches it over TLS. The
    // direct row sets HTTPS_PROXY to an empty text.
    options.env = testing::FixedEnv({{"HTTPS_PROXY", c.proxy}, {"SSL_CERT_FILE", server().ca_file()}});
    QUVOClient client = NewRemoteQUVOClient(c.address, "", "", testing::kVersion, options);
    Call call{"GET", "/item"};
    // One wording for all three rows: whether the tunnel was opened or never needed, the caller
    // sees a server that did not answer.
    EXPECT_EQ(Execute(client, sync::Background(), call).Message(),
              "Get \"" + c.address +
                  "/__api__/item\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  }

  // A refused tunnel is the proxy's words, not an answer of the server's.
  for (int status : {403, 407}) {
    SCOPED_TRACE(status);
    server().ClearLog();
    server().SetScript(
        {{"rules", {{{"method", "CONNECT"}, {"target", "pkgs.example.invalid:443"}, {"responses", {{{"status", status}}}}}}}});
    // Raised from 100 ms so that the refusal ends the call and not the time-out, even on a slow
    // machine.
    options.timeout = 10s;
    options.env = testing::FixedEnv({{"HTTPS_PROXY", server().Url()}});
    QUVOClient client = NewRemoteQUVOClient("https://pkgs.example.invalid", "", "", testing::kVersion, options);
    Call call{"GET", "/item"};
    call.on_transport = OnTransport::kClientError;
    Error err = Execute(client, sync::Background(), call);
    EXPECT_EQ(err.Message(), "Get \"https://pkgs.example.invalid/__api__/item\": proxyconnect tcp: CONNECT tunnel "
                             "failed, response " + std::to_string(status));
    ASSERT_NE(FindClientError(err), nullptr);
    EXPECT_EQ(FindClientError(err)->StatusCode(), -1);
    // One CONNECT and nothing more: the request itself was never sent through the refused tunnel,
    // and a 407 did not lead to a second attempt.
    ASSERT_EQ(server().Requests().size(), 1u);
    EXPECT_EQ(server().Requests()[0]["method"], "CONNECT");
  }
}

// Pieces of a body that come at a steady pace, each after a pause.
class PacedReader : public io::Reader {
 public:
  PacedReader(int pieces, std::chrono::milliseconds pause) : left_(pieces), pause_(pause) {}
  io::IoResult Read(std::span<char> buf) override {
    if (left_ == 0) return {0, io::Eof()};
    --left_;
    // The pause comes before the data, the first piece included, so n pieces take at least n
    // pauses; the end is then reported without a further wait.
    std::this_thread::sleep_for(pause_);
    // Gives 1024 bytes per read if the buffer has room for them. The size check in the upload test
    // counts on this: 24 pieces make 24 * 1024 bytes.
    size_t n = std::min<size_t>(1024, buf.size());
    std::fill_n(buf.data(), n, 'p');
    return {n, Error()};
  }

 private:
  int left_;
  std::chrono::milliseconds pause_;
};

// As many bytes as the peer takes, at once.
class EndlessReader : public io::Reader {
 public:
  // Never reports an end, so a request with this body can finish only by failing.
  io::IoResult Read(std::span<char> buf) override {
    std::fill(buf.begin(), buf.end(), 'z');
    return {buf.size(), Error()};
  }
};

TEST_F(CallTest, AnUploadIsBoundByStallsNotByItsLength) {
  server().Answer("POST", "/__api__/sources/s/packages", {{"status", 204}});
  // A peer that takes the connection (the kernel accepts it) and never reads: the upload stalls once
  // the socket buffers are full.
  qv::testing::SilentPeer sink;
  ASSERT_TRUE(sink.ok());
  std::string sink_address = "http://127.0.0.1:" + std::to_string(sink.port());
  TransportOptions quick;
  quick.timeout = 1s;
  quick.env = testing::FixedEnv();
  QUVOClient to_server = ClientFor(server(), Via::kTcp, quick);
  QUVOClient to_sink = NewRemoteQUVOClient(sink_address, "", "", testing::kVersion, quick);

  // Goes below Execute and sets the upload flag on the request itself, so that the same body can
  // be sent with and without it. The error is wrapped by hand because both returns of the lambda
  // must have the same type.
  auto post = [](const QUVOClient& client, const std::string& path, bool upload, std::shared_ptr<io::Reader> body) {
    Result<Request> req =
        client.NewRequest(sync::Background(), "POST", path, Body::Stream(std::move(body), -1, "application/octet-stream"));
    if (!req) return Result<Response>(req.error());
    req->upload = upload;
    return client.TransportClient->Do(std::move(*req));
  };
  // Two wordings for one limit, which tell whether it ran out before the answer or in the middle
  // of the body.
  const std::string awaiting = "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
  const std::string sending = "context deadline exceeded (Client.Timeout exceeded while sending body)";

  // Moving all the time, for over twice the time-out: the upload goes through whole. Its pauses are a
  // tenth of the time-out, so that a loaded machine's late turn of the reader does not pass for a stall.
  auto start = std::chrono::steady_clock::now();
  // 24 pieces with 100 ms before each take at least 2.4 s against a time-out of 1 s; the check for
  // more than 2 s below makes sure that the limit was really outlasted.
  Result<Response> moving = post(to_server, "/sources/s/packages", true, std::make_shared<PacedReader>(24, 100ms));
  ASSERT_TRUE(moving) << moving.error().Message();
  EXPECT_EQ(moving->status, 204);
  EXPECT_GT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(LastRequest()["body"].get<std::string>().size(), 24u * 1024);

  // Any other request with the same body is still bound by the time-out as a whole.
  Result<Response> bound = post(to_server, "/sources/s/packages", false, std::make_shared<PacedReader>(24, 100ms));
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().Message(), "Post \"" + server().Url() + "/__api__/sources/s/packages\": " + awaiting);

  // A stalled upload fails, and says it was sending.
  start = std::chrono::steady_clock::now();
  Result<Response> stalled = post(to_sink, "/sources/s/packages", true, std::make_shared<EndlessReader>());
  ASSERT_FALSE(stalled);
  EXPECT_EQ(stalled.error().Message(), "Post \"" + sink_address + "/__api__/sources/s/packages\": " + sending);
  // Loose on purpose: the limit is 1 s, and the check need only show that the upload does not
  // hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);

  // The body sent, a server that does not answer fails the upload too.
  server().Answer("POST", "/__api__/sources/s/binaries", {{"status", 204}, {"delay_ms", 30000}});
  start = std::chrono::steady_clock::now();
  // The single short piece is sent at once, so what runs out here is the wait for the answer and
  // the text is the awaiting one.
  Result<Response> unanswered =
      post(to_server, "/sources/s/binaries", true, std::make_shared<PieceReader>(std::vector<std::string>{"x"}, Error()));
  ASSERT_FALSE(unanswered);
  EXPECT_EQ(unanswered.error().Message(), "Post \"" + server().Url() + "/__api__/sources/s/binaries\": " + awaiting);
  // The answer is held back for 30 s, so ending within 20 s means that the time-out, not the late
  // answer, finished the call.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(CallTest, CancellingEndsAHeldRequest) {
  server().Answer("POST", "/__api__/held", {{"action", "hold"}});
  for (Via via : kAllVias) {
    SCOPED_TRACE(testing::ViaName(via));
    QUVOClient client = ClientFor(server(), via);
    // The cancel function is copied into the thread below, while Execute waits on the context in
    // this one.
    auto [ctx, cancel] = sync::WithCancel(sync::Background());
    std::chrono::steady_clock::time_point cancelled;
    std::thread canceller([&, cancel = cancel] {
      // Cancel once the server holds the request.
      for (int i = 0; i < 2000 && server().Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
      cancelled = std::chrono::steady_clock::now();
      cancel();
    });
    Error err = Execute(client, ctx, Call{"POST", "/held"});
    // Taken before the join, so that the time the thread needs to finish is not counted. The
    // thread writes cancelled, and the join orders that write before the comparison below.
    auto ended = std::chrono::steady_clock::now();
    canceller.join();
    EXPECT_EQ(err.Message(), "Post \"" + client.GetAddress() + "/__api__/held\": context canceled");
    EXPECT_LT(ended - cancelled, kWellBeforeTheTimeOut);
    // The next round's thread waits for the log to fill. With this entry left in it, that thread
    // would cancel before its own request had arrived.
    server().ClearLog();
  }
}

// As the program's main does before any thread starts: every later thread (the deadline timer, curl's
// resolver) inherits the mask, so the interrupt reaches only the signal thread.
const bool kInterruptBlocked = (sync::BlockSignals({SIGINT}), true);

TEST_F(CallTest, InterruptEndsAHeldRequest) {
  // The signal is taken by the signal thread and cancels the command's context.
  ASSERT_TRUE(kInterruptBlocked);
  // Set up before the thread that sends the signal exists, so that the context is already
  // listening when SIGINT comes.
  auto [ctx, stop] = sync::NotifyContext(sync::Background(), {SIGINT});
  server().Answer("GET", "/__api__/held", {{"action", "hold"}});
  std::chrono::steady_clock::time_point interrupted;
  std::thread interrupter([&] {
    // As in the test above, the interrupt is held back until the server has the request, for 20 s
    // at most; an earlier one would end the call before it was under way.
    for (int i = 0; i < 2000 && server().Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    interrupted = std::chrono::steady_clock::now();
    ::kill(::getpid(), SIGINT);
  });
  Error err = Execute(ClientFor(server(), Via::kTcp), ctx, Call{"GET", "/held"});
  auto ended = std::chrono::steady_clock::now();
  interrupter.join();
  // Called after the join, when the signal has been sent, so the notification stays in place for
  // as long as SIGINT may still come.
  stop();
  // The same words as for a plain cancel: to the transport an interrupt is just a cancelled
  // context.
  EXPECT_EQ(err.Message(), "Get \"" + server().Url() + "/__api__/held\": context canceled");
  EXPECT_LT(ended - interrupted, kWellBeforeTheTimeOut);
}

}  // namespace
}  // namespace qv::client
