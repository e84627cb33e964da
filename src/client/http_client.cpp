#include "client/http_client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <span>

#include "client/proxy_env.h"
#include "client/upload_stream.h"
#include "foundation/text/case.h"
#include "foundation/text/quote.h"
#include "foundation/url/url.h"

namespace qv::client {

std::string Headers::Get(std::string_view name) const {
  for (const Field& f : fields_)
    if (text::EqualFold(f.name, name)) return f.value;
  return {};
}

bool Headers::Has(std::string_view name) const {
  for (const Field& f : fields_)
    if (text::EqualFold(f.name, name)) return true;
  return false;
}

void Headers::Set(std::string_view name, std::string value) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!text::EqualFold(fields_[i].name, name)) continue;
    fields_[i].value = std::move(value);
    for (size_t j = fields_.size(); j-- > i + 1;)
      if (text::EqualFold(fields_[j].name, name)) fields_.erase(fields_.begin() + static_cast<long>(j));
    return;
  }
  fields_.push_back({std::string(name), std::move(value)});
}

void Headers::Add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return text::EqualFold(f.name, name); });
}

std::optional<std::string> ProcessEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string MethodWord(std::string_view method) {
  std::string out = text::ToLower(method);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

namespace {

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void EnsureCurl() { static CurlGlobal once; }

// A large answer is held once at its announced size rather than through a series of doublings, each
// of which briefly holds the old and the new copy. Announcements beyond any sane answer are ignored.
void ReserveAnnouncedBody(Response& resp) {
  constexpr unsigned long long kMostReserved = 1ull << 30;
  std::string length = resp.header.Get("Content-Length");
  if (length.empty()) return;
  char* end = nullptr;
  unsigned long long n = std::strtoull(length.c_str(), &end, 10);
  if (*end == '\0' && n <= kMostReserved) resp.body.reserve(static_cast<size_t>(n));
}

std::string DefaultPort(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme == "socks5" || scheme == "socks5h") return "1080";
  return "80";
}

// Any control byte but the tab, as the platform refuses them.
bool ValidHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t') || b == 0x7f;
  });
}

// `Get "ADDRESS": `, the start of every error of an exchange; the address keeps no secret.
std::string ErrorPrefix(const Request& req) {
  const std::string& shown = req.url_in_errors.empty() ? req.url : req.url_in_errors;
  auto parsed = url::Parse(shown);
  bool has_password = parsed && parsed->User && parsed->User->password;
  return MethodWord(req.method) + " \"" + (has_password ? parsed->PasswordHidden() : shown) + "\": ";
}

// One multi handle and one easy handle: the multi handle keeps the idle connections between requests,
// so a client talks to its server over one connection. Shared by a client and its copy without
// time-out; one exchange at a time.
class CurlTransport {
 public:
  explicit CurlTransport(TransportOptions options) : options_(std::move(options)) {
    EnsureCurl();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  }
  ~CurlTransport() {
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

  Result<Response> Do(const Request& req, std::chrono::milliseconds timeout);

 private:
  struct Exchange {
    Response resp;
    bool head_done = false;  // a final (non-1xx) status and its header block arrived
    io::Reader* stream = nullptr;
    Error stream_error;
    std::string proxy;  // the proxy the request goes through; empty: a direct connection
  };

  static size_t OnHeader(char* data, size_t size, size_t n, void* user);
  static size_t OnBody(char* data, size_t size, size_t n, void* user);
  static size_t OnRead(char* data, size_t size, size_t n, void* user);

  Error Configure(const Request& req, const url::URL& target, std::chrono::milliseconds timeout, Exchange& x,
                  curl_slist*& headers);
  Error TransportError(const Request& req, const url::URL& target, CURLcode code, const Exchange& x,
                       std::chrono::milliseconds timeout) const;

  TransportOptions options_;
  std::mutex mu_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  char errbuf_[CURL_ERROR_SIZE] = {};
};

size_t CurlTransport::OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new head: after a proxy's CONNECT answer or an interim 1xx answer the real one follows.
    x->resp.header = Headers();
    x->head_done = false;
    size_t sp = line.find(' ');
    x->resp.status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
  } else if (line.empty()) {
    if (x->resp.status >= 200) x->head_done = true;
  } else {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      x->resp.header.Add(std::string(line.substr(0, colon)), std::string(value));
    }
  }
  return size * n;
}

size_t CurlTransport::OnBody(char* data, size_t size, size_t n, void* user) {
  std::string& body = static_cast<Exchange*>(user)->resp.body;
  if (body.empty()) ReserveAnnouncedBody(static_cast<Exchange*>(user)->resp);
  body.append(data, size * n);
  return size * n;
}

size_t CurlTransport::OnRead(char* data, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  io::IoResult r = x->stream->Read(std::span<char>(data, size * n));
  if (r.n > 0) return r.n;
  if (!r.err || r.err.Is(io::Eof())) return 0;
  x->stream_error = r.err;
  return CURL_READFUNC_ABORT;
}

Error CurlTransport::Configure(const Request& req, const url::URL& target, std::chrono::milliseconds timeout,
                               Exchange& x, curl_slist*& headers) {
  CURL* e = easy_;
  curl_easy_reset(e);
  errbuf_[0] = '\0';
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf_);
  curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
  // What the operation built is what is sent: libcurl would otherwise remove dot segments.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);

  if (!options_.unix_socket.empty()) {
    curl_easy_setopt(e, CURLOPT_UNIX_SOCKET_PATH, options_.unix_socket.c_str());
    // The local server is reached directly: a proxy would receive the request and its credentials.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  } else {
    Result<std::string> proxy = ProxyConfig::FromEnv(options_.env).ProxyFor(target);
    if (!proxy) return proxy.error();
    x.proxy = *proxy;
    curl_easy_setopt(e, CURLOPT_PROXY, x.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  }

  if (options_.insecure_skip_verify) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
  } else {
    // As the platform reads them: SSL_CERT_FILE replaces the system bundle (an unreadable file adds
    // nothing), SSL_CERT_DIR the system folder.
    if (auto file = options_.env("SSL_CERT_FILE"); file && !file->empty()) {
      if (::access(file->c_str(), R_OK) == 0)
        curl_easy_setopt(e, CURLOPT_CAINFO, file->c_str());
      else
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    }
    if (auto dir = options_.env("SSL_CERT_DIR"); dir && !dir->empty())
      curl_easy_setopt(e, CURLOPT_CAPATH, dir->c_str());
  }

  bool has_body = req.body.has_value() || req.stream;
  const std::string& m = req.method;
  if (m == "GET" && !has_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    bool sends_body = has_body || m == "POST" || m == "PUT" || m == "PATCH";
    if (sends_body) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      if (req.stream) {
        x.stream = req.stream.get();
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &x);
        curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(kUploadBlock));
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.stream_length));
      } else {
        // POSTFIELDS is not copied: the bytes must live until the exchange ends, as req does.
        static const std::string kNoBytes;
        const std::string& body = req.body ? *req.body : kNoBytes;
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
      }
    }
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  for (const Headers::Field& f : req.header.fields()) {
    // "Name;" is libcurl's way of sending a field with an empty value.
    std::string line = f.value.empty() ? f.name + ";" : f.name + ": " + f.value;
    headers = curl_slist_append(headers, line.c_str());
  }
  // libcurl's own defaults that the server should not see: a form content type on every POST,
  // "Accept: */*", and a 100-continue pause before large bodies.
  if (!req.header.Has("Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
  if (!req.header.Has("Accept")) headers = curl_slist_append(headers, "Accept:");
  if (!req.header.Has("Expect")) headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
  return {};
}

Error CurlTransport::TransportError(const Request& req, const url::URL& target, CURLcode code, const Exchange& x,
                                    std::chrono::milliseconds timeout) const {
  long os_errno = 0;
  curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
  std::string detail = errbuf_[0] ? errbuf_ : curl_easy_strerror(code);
  std::string cause;
  std::string dial_target = options_.unix_socket;
  std::string network = "unix";
  // A connection through a proxy is a connection to the proxy: its failure names the proxy.
  std::optional<url::URL> proxy;
  if (!x.proxy.empty())
    if (auto parsed = url::Parse(x.proxy)) proxy = *parsed;
  if (dial_target.empty()) {
    network = "tcp";
    const url::URL& peer = proxy ? *proxy : target;
    dial_target = peer.Host;
    if (dial_target.find(':') == std::string::npos || dial_target.back() == ']')
      dial_target += ":" + DefaultPort(peer.Scheme);
  }
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      cause = std::string(proxy ? "proxyconnect tcp: " : "") + "dial " + network + " " + dial_target +
              ": connect: " + (os_errno ? ErrnoText(static_cast<int>(os_errno)) : detail);
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
      cause = "dial tcp: lookup " + target.Host + ": no such host";
      break;
    case CURLE_COULDNT_RESOLVE_PROXY:
      cause = "proxyconnect tcp: " + detail;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      if (timeout.count() == 0 || !x.head_done)
        cause = "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
      else
        cause = "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
      break;
    case CURLE_GOT_NOTHING:
      cause = "EOF";
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
      cause = "tls: failed to verify certificate: " + detail;
      break;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
      cause = x.stream_error ? x.stream_error.Message() : detail;
      break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      cause = os_errno
                  ? std::string(code == CURLE_RECV_ERROR ? "read: " : "write: ") + ErrnoText(static_cast<int>(os_errno))
                  : detail;
      break;
    default:
      cause = detail;
  }
  Error inner = x.stream_error && (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_READ_ERROR)
                    ? WrapMessage(x.stream_error, ErrorPrefix(req) + cause)
                    : Error::New(ErrorPrefix(req) + cause);
  return inner;
}

Result<Response> CurlTransport::Do(const Request& req, std::chrono::milliseconds timeout) {
  std::lock_guard lock(mu_);
  auto target = url::Parse(req.url);
  if (!target) return target.error();
  // libcurl sends a value as it is: a line break in it would start a header of the value's choosing.
  for (const Headers::Field& f : req.header.fields())
    if (!ValidHeaderValue(f.value))
      return Error::New(ErrorPrefix(req) + "net/http: invalid header field value for " + text::Quote(f.name));
  if (Error err = req.ctx.Err()) return Error::New(ErrorPrefix(req) + err.Message());

  Exchange x;
  curl_slist* headers = nullptr;
  struct SlistFree {
    curl_slist*& list;
    ~SlistFree() { curl_slist_free_all(list); }
  } free_headers{headers};
  if (Error err = Configure(req, *target, timeout, x, headers); err) return Error::New(ErrorPrefix(req) + err.Message());

  curl_multi_add_handle(multi_, easy_);
  // The cancelling thread wakes the poll below; the waker is disarmed before the handle can go away.
  struct Waker {
    std::mutex mu;
    CURLM* multi = nullptr;
  };
  auto waker = std::make_shared<Waker>();
  waker->multi = multi_;
  auto unregister = sync::AfterFunc(req.ctx, [waker] {
    std::lock_guard wake_lock(waker->mu);
    if (waker->multi) curl_multi_wakeup(waker->multi);
  });
  CURLcode result = CURLE_OK;
  bool finished = false;
  bool cancelled = false;
  while (!finished) {
    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
        result = msg->data.result;
        finished = true;
      }
    }
    if (finished) break;
    if (req.ctx.Done()) {
      cancelled = true;
      break;
    }
    curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
  }
  unregister();
  {
    std::lock_guard wake_lock(waker->mu);
    waker->multi = nullptr;
  }
  curl_multi_remove_handle(multi_, easy_);

  if (cancelled) {
    Error err = Error::New(ErrorPrefix(req) + req.ctx.Err().Message());
    if (!x.head_done) return err;
    x.resp.body_error = req.ctx.Err();
    return std::move(x.resp);
  }
  if (result == CURLE_OK) return std::move(x.resp);
  if (!x.head_done) return TransportError(req, *target, result, x, timeout);
  // The head came, the body did not come whole: the answer stands, reading it fails.
  switch (result) {
    case CURLE_PARTIAL_FILE:
      x.resp.body_error = io::ErrUnexpectedEof();
      break;
    case CURLE_OPERATION_TIMEDOUT:
      x.resp.body_error =
          Error::New("context deadline exceeded (Client.Timeout or context cancellation while reading body)");
      break;
    default: {
      long os_errno = 0;
      curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &os_errno);
      x.resp.body_error = os_errno ? Error::New("read: " + ErrnoText(static_cast<int>(os_errno)))
                                   : Error::New(errbuf_[0] ? errbuf_ : curl_easy_strerror(result));
    }
  }
  return std::move(x.resp);
}

class DefaultClient : public HttpClient {
 public:
  DefaultClient(std::shared_ptr<CurlTransport> transport, std::chrono::milliseconds timeout,
                std::optional<std::string> version)
      : transport_(std::move(transport)), timeout_(timeout), version_(std::move(version)) {}

  Result<Response> Do(Request req) override {
    if (version_) req.header.Set("X-Min-Compat-Version", *version_);
    return transport_->Do(req, timeout_);
  }

  Result<Response> Get(const sync::Context& ctx, std::string url) override {
    Request req;
    req.ctx = ctx;
    req.method = "GET";
    req.url = std::move(url);
    return Do(std::move(req));
  }

  Result<Response> Post(const sync::Context& ctx, std::string url, std::string content_type,
                        std::string body) override {
    Request req;
    req.ctx = ctx;
    req.method = "POST";
    req.url = std::move(url);
    req.header.Set("Content-Type", std::move(content_type));
    req.body = std::move(body);
    return Do(std::move(req));
  }

  std::shared_ptr<HttpClient> WithNoTimeout() const override {
    return std::make_shared<DefaultClient>(transport_, std::chrono::milliseconds(0), version_);
  }

 private:
  std::shared_ptr<CurlTransport> transport_;
  std::chrono::milliseconds timeout_;
  std::optional<std::string> version_;
};

}  // namespace

std::shared_ptr<HttpClient> NewDefaultClient(TransportOptions options, std::string version) {
  std::chrono::milliseconds timeout = options.timeout;
  return std::make_shared<DefaultClient>(std::make_shared<CurlTransport>(std::move(options)), timeout,
                                         std::optional<std::string>(std::move(version)));
}

std::shared_ptr<HttpClient> NewPlainClient(TransportOptions options) {
  std::chrono::milliseconds timeout = options.timeout;
  return std::make_shared<DefaultClient>(std::make_shared<CurlTransport>(std::move(options)), timeout, std::nullopt);
}

}  // namespace qv::client
