#include "runtime/s3/http_transport.h"

#include <cctype>
#include <condition_variable>
#include <cstring>
#include <thread>

#include <curl/curl.h>

#include "foundation/io/pipe.h"

namespace qv::s3 {
namespace {

std::once_flag curl_init_once;

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Scheme, host and port of an address: what messages may name of it, since the path and query of a
// signed address carry its signature.
std::string Origin(std::string_view url) {
  auto s = url.find("://");
  auto e = url.find('/', s == std::string_view::npos ? 0 : s + 3);
  return std::string(url.substr(0, e));
}

// A control byte other than tab would end the header line (CR, LF) or the text (NUL) on the wire,
// so a value holding one could smuggle in headers of its own.
bool ValidHeaderValue(std::string_view v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// Failures that leave the request unanswered: nothing of an answer arrived, so it can be sent again.
bool NoAnswerCode(CURLcode rc) {
  return rc == CURLE_GOT_NOTHING || rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_OPERATION_TIMEDOUT;
}

}  // namespace

bool IsNoAnswer(const Error& err) { return err.As<NoAnswerError>() != nullptr; }

const std::string* HttpResponse::Find(std::string_view lower_name) const {
  for (const auto& h : headers)
    if (h.name == lower_name) return &h.value;
  return nullptr;
}

HttpTransport::HttpTransport(TransportOptions opts) : opts_(opts) {
  std::call_once(curl_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpTransport::~HttpTransport() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* HttpTransport::Acquire() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void HttpTransport::Release(void* handle) {
  std::lock_guard<std::mutex> lock(mu_);
  idle_.push_back(handle);
}

// One exchange on one easy handle. With streaming on, a success body goes into a pipe that the caller
// reads while perform runs on a thread of its own; the head is handed over once it is complete.
struct TransferJob {
  TransferJob(HttpTransport* t, sync::Context c, const HttpRequest* r) : transport(t), ctx(std::move(c)), req(r) {}

  HttpTransport* transport;
  sync::Context ctx;
  const HttpRequest* req;
  CURL* curl = nullptr;
  bool streaming = false;

  HttpResponse resp;
  std::string_view upload;  // what is left of the body
  io::PipeWriter* sink = nullptr;
  Error sink_err;  // why the reader stopped taking the body

  // Head hand-over to the caller of a streamed exchange.
  std::mutex mu;
  std::condition_variable cv;
  bool head_ready = false;
  bool streaming_body = false;

  void HandOverHead(bool stream_body) {
    std::lock_guard<std::mutex> lock(mu);
    if (head_ready) return;
    streaming_body = stream_body;
    head_ready = true;
    cv.notify_all();
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* self) {
    auto* job = static_cast<TransferJob*>(self);
    std::string_view line(data, size * n);
    if (line.rfind("HTTP/", 0) == 0) {  // a new status line (after a 100 Continue, say) starts afresh
      job->resp.headers.clear();
      return size * n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return size * n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
      value.remove_suffix(1);
    job->resp.headers.push_back({LowerAscii(line.substr(0, colon)), std::string(value)});
    return size * n;
  }

  static size_t OnBody(char* data, size_t size, size_t n, void* self) {
    auto* job = static_cast<TransferJob*>(self);
    size_t len = size * n;
    if (job->streaming && job->sink) {
      if (job->resp.status == 0) curl_easy_getinfo(job->curl, CURLINFO_RESPONSE_CODE, &job->resp.status);
      if (job->resp.status / 100 == 2) {
        job->HandOverHead(true);
        auto r = job->sink->Write(std::string_view(data, len));
        if (r.err) {
          job->sink_err = r.err;
          return 0;  // aborts the transfer
        }
        return len;
      }
    }
    job->resp.body.append(data, len);
    return len;
  }

  static size_t OnRead(char* buf, size_t size, size_t n, void* self) {
    auto* job = static_cast<TransferJob*>(self);
    size_t len = std::min(size * n, job->upload.size());
    std::memcpy(buf, job->upload.data(), len);
    job->upload.remove_prefix(len);
    return len;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* job = static_cast<TransferJob*>(self);
    return job->ctx.Done() ? 1 : 0;
  }

  // Runs the exchange; the head (and an error body) lands in resp.
  Error Perform() {
    for (const auto& h : req->headers)
      if (!ValidHeaderValue(h.value))
        return Error::New(req->method + " " + Origin(req->url) + ": net/http: invalid header field value for \"" +
                          h.name + "\"");
    curl = static_cast<CURL*>(transport->Acquire());
    if (!curl) return Error::New("HTTP client: cannot create a transfer handle");
    curl_easy_reset(curl);
    upload = req->body;
    curl_easy_setopt(curl, CURLOPT_URL, req->url.c_str());
    // Dot segments of a key are part of it: the path goes out as it was signed.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, transport->opts_.connect_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, transport->opts_.stall_timeout_seconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    if (req->method == "HEAD") {
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (req->method == "PUT" || req->method == "POST") {
      curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(curl, CURLOPT_READFUNCTION, &OnRead);
      curl_easy_setopt(curl, CURLOPT_READDATA, this);
      curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req->body.size()));
      if (req->method == "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "POST");
    } else if (req->method != "GET") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, req->method.c_str());
    }
    curl_slist* list = nullptr;
    for (const auto& h : req->headers) list = curl_slist_append(list, (h.name + ": " + h.value).c_str());
    // curl would otherwise add these on its own to uploads.
    list = curl_slist_append(list, "Expect:");
    if (req->method != "PUT" && req->method != "POST") list = curl_slist_append(list, "Content-Type:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(list);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    resp.status = static_cast<int>(status);
    std::string where;
    if (char* effective = nullptr; curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
      where = Origin(effective);
    transport->Release(curl);
    curl = nullptr;
    if (rc == CURLE_OK) return Error();
    if (rc == CURLE_ABORTED_BY_CALLBACK && ctx.Err()) return WrapMessage(ctx.Err(), req->method + " " + where + ": " + ctx.Err().Message());
    if (rc == CURLE_WRITE_ERROR && sink_err) return sink_err;
    std::string text = req->method + " " + where + ": " + curl_easy_strerror(rc);
    if (status == 0 && NoAnswerCode(rc)) return Error::WithDetail(std::move(text), std::make_shared<NoAnswerError>());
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
  std::thread thread([j, writer_ptr, result] {
    Error err = j->Perform();
    *result = err;
    // The body ends with the transfer's failure, so a cut-off answer is never taken for a whole one.
    writer_ptr->CloseWithError(err);
    j->HandOverHead(false);
  });
  {
    std::unique_lock<std::mutex> lock(j->mu);
    j->cv.wait(lock, [&] { return j->head_ready; });
  }
  if (!j->streaming_body) {
    thread.join();
    if (*result) return *result;
    StreamedResponse out;
    out.head = std::move(j->resp);
    if (out.head.status / 100 == 2) {  // a success without a body
      out.body = std::make_unique<EmptyBody>();
    }
    return out;
  }
  StreamedResponse out;
  out.head.status = j->resp.status;
  out.head.headers = j->resp.headers;  // complete: the body has begun
  out.body = std::make_unique<StreamBody>(std::move(job), reader, std::move(thread), result);
  return out;
}

}  // namespace qv::s3
