#include "runtime/s3/http_transport.h"

#include <condition_variable>
#include <thread>

#include "foundation/io/pipe.h"
#include "foundation/text/case.h"

namespace qv::s3 {
namespace {

// Failures that leave the request unanswered: nothing of an answer arrived, so it can be sent again.
bool NoAnswerFailure(http::Failure f) {
  return f == http::Failure::kGotNothing || f == http::Failure::kSend || f == http::Failure::kReceive ||
         f == http::Failure::kTimeout;
}

// The head of an answer in the form the S3 client reads.
void TakeHead(const http::Response& from, HttpResponse& to) {
  to.status = from.status;
  to.header = from.header;
}

}  // namespace

bool IsNoAnswer(const Error& err) { return err.As<NoAnswerError>() != nullptr; }

bool NothingSent(const Error& err) {
  const auto* d = err.As<NoAnswerError>();
  return d != nullptr && !d->may_have_arrived;
}

HttpRequest NewRequest(std::string method, std::string url, std::string_view body) {
  HttpRequest req;
  if (method == "PUT" || method == "POST" || !body.empty()) req.body = http::Body::Borrowed(body);
  req.method = std::move(method);
  req.url = std::move(url);
  return req;
}

const std::string* HttpResponse::Find(std::string_view name) const {
  for (const http::Headers::Field& f : header.fields())
    if (text::EqualFoldAscii(f.name, name)) return &f.value;
  return nullptr;
}

HttpTransport::HttpTransport(TransportOptions opts) : opts_(std::move(opts)) {}

HttpTransport::~HttpTransport() = default;

std::unique_ptr<http::Session> HttpTransport::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      auto session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  return std::make_unique<http::Session>(static_cast<const http::Settings&>(opts_));
}

void HttpTransport::Release(std::unique_ptr<http::Session> session) {
  std::lock_guard<std::mutex> lock(mu_);
  idle_.push_back(std::move(session));
}

// One exchange on one session. With streaming on, a success body goes into a pipe that the caller
// reads while the exchange runs on a thread of its own; the head is handed over once it is complete.
struct TransferJob {
  TransferJob(HttpTransport* t, sync::Context c, const HttpRequest* r) : transport(t), ctx(std::move(c)), req(r) {}

  HttpTransport* transport;
  sync::Context ctx;
  const HttpRequest* req;
  bool streaming = false;
  io::PipeWriter* sink = nullptr;

  // Head hand-over to the caller of a streamed exchange; resp is written under mu.
  std::mutex mu;
  std::condition_variable cv;
  HttpResponse resp;
  bool head_ready = false;
  bool streaming_body = false;

  void HandOverHead(const http::Response* head) {
    std::lock_guard<std::mutex> lock(mu);
    if (head_ready) return;
    if (head) TakeHead(*head, resp);
    streaming_body = head != nullptr;
    head_ready = true;
    cv.notify_all();
  }

  // Runs the exchange; the head (and a body not streamed) lands in resp.
  Error Perform() {
    std::string where = http::Origin(req->url.text());
    const http::Request* sent = req;
    http::Request with_stall;
    if (req->stall.count() == 0) {
      with_stall = *req;
      with_stall.stall = transport->opts_.stall_timeout;
      sent = &with_stall;
    }
    const http::Request& r = *sent;
    std::string error_body;
    http::BodySink to_pipe;
    if (streaming && sink) {
      to_pipe = [this, &error_body](const http::Response& head, std::string_view data) -> Error {
        if (head.status / 100 != 2) {
          error_body.append(data);
          return {};
        }
        HandOverHead(&head);
        return sink->Write(data).err;
      };
    }
    std::unique_ptr<http::Session> session = transport->Acquire();
    Result<http::Exchange> done = session->Perform(ctx, r, to_pipe);
    transport->Release(std::move(session));
    if (!done) return Error::New(req->method + " " + where + ": " + done.error().Message());
    http::Exchange& x = *done;
    const int answered = x.response.status;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!streaming_body) {
        static_cast<http::Response&>(resp) = std::move(x.response);
        if (to_pipe) resp.body = std::move(error_body);
      }
    }
    if (x.ok()) return Error();
    if (x.failure == http::Failure::kCancelled && ctx.Err())
      return WrapMessage(ctx.Err(), req->method + " " + where + ": " + ctx.Err().Message());
    if (x.failure == http::Failure::kSink && x.sink_error) return x.sink_error;
    std::string text = req->method + " " + where + ": " + x.Cause();
    if (x.failure == http::Failure::kConnect)
      return Error::WithDetail(std::move(text), std::make_shared<NoAnswerError>(false));
    if (answered == 0 && NoAnswerFailure(x.failure))
      return Error::WithDetail(std::move(text), std::make_shared<NoAnswerError>(true));
    return Error::New(std::move(text));
  }
};

Result<HttpResponse> HttpTransport::Do(const sync::Context& ctx, const HttpRequest& req) {
  if (auto err = ctx.Err()) return err;
  TransferJob job(this, ctx, &req);
  if (auto err = job.Perform()) return err;
  return std::move(job.resp);
}

namespace {

class EmptyBody : public io::ReadCloser {
 public:
  io::IoResult Read(std::span<char>) override { return {0, io::Eof()}; }
  Error Close() override { return Error(); }
};

// The body of a streamed answer: reads come from the pipe that the transfer thread fills; closing stops
// the transfer and waits for its thread.
class StreamBody : public io::ReadCloser {
 public:
  StreamBody(std::unique_ptr<TransferJob> job, io::PipeReader reader, std::thread thread,
             std::shared_ptr<Error> result)
      : job_(std::move(job)), reader_(std::move(reader)), thread_(std::move(thread)), result_(std::move(result)) {}
  ~StreamBody() override { IgnoreError(Close(), "a body dropped unclosed has no one to report to"); }

  io::IoResult Read(std::span<char> buf) override { return reader_.Read(buf); }

  Error Close() override {
    if (!thread_.joinable()) return Error();
    reader_.Close();
    thread_.join();
    return Error();
  }

 private:
  std::unique_ptr<TransferJob> job_;
  io::PipeReader reader_;
  std::thread thread_;
  std::shared_ptr<Error> result_;
};

}  // namespace

Result<StreamedResponse> HttpTransport::Stream(const sync::Context& ctx, const HttpRequest& req) {
  if (auto err = ctx.Err()) return err;
  auto job = std::make_unique<TransferJob>(this, ctx, &req);
  job->streaming = true;
  auto [reader, writer] = io::Pipe();
  auto writer_ptr = std::make_shared<io::PipeWriter>(writer);
  job->sink = writer_ptr.get();
  auto result = std::make_shared<Error>();
  TransferJob* j = job.get();
  // Its own thread, not the producer helper: it hands over the answer's head before its body, and the
  // caller joins it without closing the body's pipe when no body follows.
  std::thread thread([j, writer_ptr, result] {
    Error err = j->Perform();
    *result = err;
    // The body ends with the transfer's failure, so a cut-off answer is never taken for a whole one.
    writer_ptr->CloseWithError(err);
    j->HandOverHead(nullptr);
  });
  bool streaming_body = false;
  StreamedResponse out;
  {
    std::unique_lock<std::mutex> lock(j->mu);
    j->cv.wait(lock, [&] { return j->head_ready; });
    streaming_body = j->streaming_body;
    // Complete once the body has begun; the transfer thread no longer writes it.
    if (streaming_body) out.head = j->resp;
  }
  if (!streaming_body) {
    thread.join();
    if (*result) return *result;
    out.head = std::move(j->resp);
    if (out.head.status / 100 == 2) {  // a success without a body
      out.body = std::make_unique<EmptyBody>();
    }
    return out;
  }
  out.body = std::make_unique<StreamBody>(std::move(job), reader, std::move(thread), result);
  return out;
}

}  // namespace qv::s3
