#include "runtime/tracing/tracer.h"

#include <algorithm>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qv::tracing {
namespace {

using ::testing::ElementsAre;

struct RecordedSpan {
  std::string name;
  std::vector<Attribute> attrs;
  std::vector<std::string> errors;
  StatusCode status = StatusCode::kUnset;
  std::string description;
  bool ended = false;
};

class RecordingSpan : public Span {
 public:
  explicit RecordingSpan(RecordedSpan& rec) : rec_(rec) {}
  void SetAttribute(Attribute attr) override { rec_.attrs.push_back(std::move(attr)); }
  void RecordError(const Error& err) override { rec_.errors.push_back(err.Message()); }
  void SetStatus(StatusCode code, std::string_view description) override {
    rec_.status = code;
    rec_.description = std::string(description);
  }
  void End() override { rec_.ended = true; }

 private:
  RecordedSpan& rec_;
};

class RecordingTracer : public SpanTracer {
 public:
  std::pair<log::Context, std::shared_ptr<Span>> Start(const log::Context& ctx, std::string_view name) override {
    spans.push_back(std::make_unique<RecordedSpan>());
    spans.back()->name = std::string(name);
    auto span = std::make_shared<RecordingSpan>(*spans.back());
    return {ContextWithSpan(ctx, span), span};
  }
  std::vector<std::unique_ptr<RecordedSpan>> spans;
};

// What the client would see.
class FakeWriter : public ResponseWriter {
 public:
  tracing::Header& Header() override { return header; }
  void WriteHeader(int code) override { codes.push_back(code); }
  io::IoResult Write(std::string_view data) override {
    body.append(data);
    return {data.size(), Error()};
  }
  tracing::Header header;
  std::vector<int> codes;
  std::string body;
};

class TracerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = GetTracer();
    recording_ = std::make_shared<RecordingTracer>();
    SetTracer(std::make_shared<DefaultTracer>(recording_, nullptr));
  }
  void TearDown() override { SetTracer(saved_); }

  static Request NewRequest() {
    Request r;
    r.Method = "GET";
    r.RequestURI = "/repos/a%20b/x?q=1";
    EXPECT_FALSE(r.URL.SetPath("/repos/a%20b/x"));
    r.RemoteAddr = "10.0.0.7:5123";
    return r;
  }

  // Serves one request through the middleware and returns its span.
  const RecordedSpan& Serve(const Handler& h, const Request& r, FakeWriter& w) {
    GetTracer()->Middleware(h)(w, r);
    EXPECT_EQ(recording_->spans.size(), 1u);
    return *recording_->spans.back();
  }

  std::shared_ptr<RecordingTracer> recording_;

 private:
  std::shared_ptr<Tracer> saved_;
};

Attribute Text(std::string k, std::string v) { return {std::move(k), std::move(v)}; }
Attribute Int(std::string k, int64_t v) { return {std::move(k), v}; }

TEST_F(TracerTest, AttributesOfAFullRequest) {
  Request r = NewRequest();
  r.Header.Set("user-agent", "cli/1.0");
  r.Header.Set("Content-Type", "application/json");
  r.Header.Set("Accept", "*/*");
  r.Header.Set("Referer", "https://example.test/");
  r.Header.Set("Request-Id", "plain-id");
  r.Header.Set("X-Request-Id", "x-id");
  FakeWriter w;
  const RecordedSpan& span = Serve(
      [](ResponseWriter& w, const Request&) {
        w.Header().Set("Content-Type", "text/plain");
        w.Write("hello");
      },
      r, w);
  EXPECT_EQ(span.name, "/repos/a b/x");
  EXPECT_THAT(span.attrs,
              ElementsAre(Text("component", "net/http"), Text("http.uri", "/repos/a%20b/x?q=1"),
                          Text("http.path", "/repos/a%20b/x"), Text("http.method", "GET"),
                          Text("http.user_agent", "cli/1.0"), Text("http.remote_addr", "10.0.0.7:5123"),
                          Text("http.request.content_type", "application/json"),
                          Text("http.request.accept", "*/*"), Text("http.referer", "https://example.test/"),
                          Text("http.request_id", "x-id"), Int("http.status_code", 200),
                          Int("http.response.size", 5), Text("http.response.content_type", "text/plain")));
  EXPECT_TRUE(span.ended);
  EXPECT_EQ(w.body, "hello");
}

TEST_F(TracerTest, OptionalHeadersAreLeftOutWhenEmpty) {
  struct Case {
    std::string x_request_id, request_id;
    std::vector<Attribute> want_id;
  };
  for (const Case& c : {Case{"", "", {}}, Case{"", "plain", {Text("http.request_id", "plain")}},
                        Case{"x", "", {Text("http.request_id", "x")}}}) {
    recording_->spans.clear();
    Request r = NewRequest();
    if (!c.x_request_id.empty()) r.Header.Set("X-Request-Id", c.x_request_id);
    if (!c.request_id.empty()) r.Header.Set("Request-Id", c.request_id);
    FakeWriter w;
    const RecordedSpan& span = Serve([](ResponseWriter&, const Request&) {}, r, w);
    std::vector<Attribute> want = {Text("component", "net/http"),
                                   Text("http.uri", "/repos/a%20b/x?q=1"),
                                   Text("http.path", "/repos/a%20b/x"),
                                   Text("http.method", "GET"),
                                   Text("http.user_agent", ""),
                                   Text("http.remote_addr", "10.0.0.7:5123")};
    want.insert(want.end(), c.want_id.begin(), c.want_id.end());
    want.push_back(Int("http.status_code", 0));
    want.push_back(Int("http.response.size", 0));
    EXPECT_EQ(span.attrs, want) << c.x_request_id << "/" << c.request_id;
  }
}

TEST_F(TracerTest, StatusAndErrorOfTheResponse) {
  struct Case {
    std::string name;
    Handler handler;
    int status;
    std::vector<int> client_codes;
    bool error;
    std::string description;
  };
  std::vector<Case> cases = {
      {"body without header", [](ResponseWriter& w, const Request&) { w.Write("x"); }, 200, {}, false, ""},
      {"nothing written", [](ResponseWriter&, const Request&) {}, 0, {}, false, ""},
      {"not found", [](ResponseWriter& w, const Request&) { w.WriteHeader(404); }, 404, {404}, true, "Not Found"},
      {"redirect", [](ResponseWriter& w, const Request&) { w.WriteHeader(302); }, 302, {302}, false, ""},
      {"second header ignored",
       [](ResponseWriter& w, const Request&) {
         w.WriteHeader(200);
         w.WriteHeader(500);
       },
       200, {200}, false, ""},
      {"header after body ignored",
       [](ResponseWriter& w, const Request&) {
         w.Write("x");
         w.WriteHeader(503);
       },
       200, {}, false, ""},
      {"server error", [](ResponseWriter& w, const Request&) { w.WriteHeader(503); }, 503, {503}, true,
       "Service Unavailable"},
  };
  for (const Case& c : cases) {
    recording_->spans.clear();
    FakeWriter w;
    const RecordedSpan& span = Serve(c.handler, NewRequest(), w);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(w.codes, c.client_codes);
    auto it = std::find_if(span.attrs.begin(), span.attrs.end(),
                           [](const Attribute& a) { return a.key == "http.status_code"; });
    ASSERT_NE(it, span.attrs.end());
    EXPECT_EQ(std::get<int64_t>(it->value), c.status);
    if (c.error) {
      EXPECT_THAT(span.errors, ElementsAre("Internal Server Error"));
      EXPECT_EQ(span.status, StatusCode::kError);
      EXPECT_EQ(span.description, c.description);
    } else {
      EXPECT_TRUE(span.errors.empty());
      EXPECT_EQ(span.status, StatusCode::kUnset);
    }
  }
}

TEST_F(TracerTest, AbortingHandlerCompletesTheSpanAndAbortsOn) {
  FakeWriter w;
  Handler traced = GetTracer()->Middleware([](ResponseWriter& w, const Request&) {
    w.Write("part");
    throw std::runtime_error("handler broke");
  });
  EXPECT_THROW(traced(w, NewRequest()), std::runtime_error);
  ASSERT_EQ(recording_->spans.size(), 1u);
  const RecordedSpan& span = *recording_->spans.back();
  EXPECT_TRUE(span.ended);
  EXPECT_THAT(span.errors, ElementsAre("Internal Server Error"));
  EXPECT_EQ(span.status, StatusCode::kError);
  EXPECT_EQ(span.description, "OK");  // the text of the status recorded before the abort
  EXPECT_EQ(span.attrs[span.attrs.size() - 1], Int("http.response.size", 4));
}

TEST_F(TracerTest, MiddlewareUsesTheTracerCurrentAtEachRequest) {
  Handler traced = DefaultTracer(NoopSpanTracer(), nullptr).Middleware([](ResponseWriter&, const Request&) {});
  auto later = std::make_shared<RecordingTracer>();
  SetTracer(std::make_shared<DefaultTracer>(later, nullptr));
  FakeWriter w;
  traced(w, NewRequest());
  EXPECT_TRUE(recording_->spans.empty());
  ASSERT_EQ(later->spans.size(), 1u);
  EXPECT_EQ(later->spans[0]->name, "/repos/a b/x");
}

TEST_F(TracerTest, StartSpanPutsTheSpanInTheContext) {
  auto [ctx, span] = GetTracer()->StartSpan(log::Context(), "sync");
  ASSERT_EQ(recording_->spans.size(), 1u);
  EXPECT_EQ(recording_->spans[0]->name, "sync");
  EXPECT_EQ(SpanFromContext(ctx), span);
  EXPECT_EQ(SpanFromContext(log::Context()), nullptr);
}

TEST(DefaultTracerTest, InstalledTracerRecordsNothingAndClosesQuietly) {
  auto installed = GetTracer();
  EXPECT_FALSE(installed->Close());
  auto [ctx, span] = installed->StartSpan(log::Context(), "x");
  ASSERT_NE(span, nullptr);
  span->SetAttribute({"k", "v"});
  span->End();
}

TEST(DefaultTracerTest, CloseHandsTheCloserALiveContextAndCancelsItAfter) {
  sync::Context seen;
  bool live_during_call = false;
  DefaultTracer t(NoopSpanTracer(), [&](const sync::Context& ctx) {
    seen = ctx;
    live_during_call = !ctx.Done();
  });
  EXPECT_FALSE(t.Close());
  EXPECT_TRUE(live_during_call);
  EXPECT_TRUE(seen.Err().Is(sync::Canceled()));
}

TEST(DefaultTracerTest, InjectWritesTheCarrierAsJsonAndExtractKeepsTheContext) {
  DefaultTracer t(NoopSpanTracer(), nullptr);
  std::map<std::string, std::string> empty;
  EXPECT_EQ(t.Inject(log::Context(), empty), "{}");
  std::map<std::string, std::string> carrier = {{"b", "<2>"}, {"a", "1"}};
  EXPECT_EQ(t.Inject(log::Context(), carrier), R"({"a":"1","b":"\u003c2\u003e"})");

  static const char key = 0;
  log::Context ctx = log::Context().WithValue(&key, 7);
  log::Context out = t.Extract(ctx, MapCarrier(carrier));
  ASSERT_NE(out.Value(&key), nullptr);
  EXPECT_EQ(std::any_cast<int>(*out.Value(&key)), 7);
}

TEST(HttpTest, CanonicalHeaderKeysAndStatusTexts) {
  Header h;
  h.Add("accept", "a");
  h.Add("Accept", "b");
  EXPECT_EQ(h.Get("ACCEPT"), "a");
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(302), "Found");
  EXPECT_EQ(StatusText(599), "");
}

}  // namespace
}  // namespace qv::tracing
