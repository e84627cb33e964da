#include "http/session.h"

#include <curl/curl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>

#include "foundation/url/url.h"
#include "platform/files.h"
#include "platform/network.h"

namespace qv::http {
namespace {

struct CurlGlobal {
  std::mutex mu;
  bool started = false;
};

// Never destroyed: the program ends libcurl itself, before the exit handlers of the libraries below it.
CurlGlobal& Curl() {
  static CurlGlobal* curl = new CurlGlobal;
  return *curl;
}

void EnsureCurl() {
  CurlGlobal& curl = Curl();
  std::lock_guard lock(curl.mu);
  if (!curl.started) curl_global_init(CURL_GLOBAL_DEFAULT);
  curl.started = true;
}

std::string DefaultPort(std::string_view scheme) {
  if (scheme == "https") return "443";
  if (scheme == "socks5" || scheme == "socks5h") return "1080";
  return "80";
}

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

Failure FailureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return Failure::kNone;
    case CURLE_COULDNT_CONNECT:
      return Failure::kConnect;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Failure::kResolveHost;
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Failure::kResolveProxy;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::kTimeout;
    case CURLE_GOT_NOTHING:
      return Failure::kGotNothing;
    case CURLE_PEER_FAILED_VERIFICATION:
      return Failure::kTls;
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_READ_ERROR:
      return Failure::kSource;
    case CURLE_WRITE_ERROR:
      return Failure::kSink;
    case CURLE_RECV_ERROR:
      return Failure::kReceive;
    case CURLE_SEND_ERROR:
      return Failure::kSend;
    case CURLE_PARTIAL_FILE:
      return Failure::kPartial;
    default:
      return Failure::kOther;
  }
}

// Where the sending of a body in pieces stands.
struct PiecesCursor {
  const std::vector<std::string_view>* pieces = nullptr;
  size_t piece = 0;
  size_t offset = 0;  // within the piece
};

using Clock = std::chrono::steady_clock;

// The state one exchange's callbacks share.
struct Transfer {
  Exchange x;
  // When the last TLS handshake of the connect phase began (with the proxy, then with the server).
  std::optional<Clock::time_point> handshake_started;
  const BodySink* sink = nullptr;
  io::Reader* stream = nullptr;
  bool https_proxy = false;
  PiecesCursor pieces;
  // A GET or HEAD without a body: nothing the peer does with it changes anything, so it may go out twice.
  bool replayable = false;
  int attempts = 0;             // the request's starts on a connection
  bool resend_refused = false;  // libcurl meant to send it once more, and was stopped
};

// "HTTP/1.1 200 OK": its status.
int StatusOf(std::string_view line) {
  size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return 0;
  std::string_view rest = line.substr(sp + 1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return std::atoi(std::string(rest.substr(0, 3)).c_str());
}

size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  Exchange& x = t->x;
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new head: after an interim 1xx answer the real one follows.
    x.response.header = Headers();
    x.head_done = false;
    x.response.status = StatusOf(line);
  } else if (line.empty()) {
    if (x.response.status >= 200) x.head_done = true;
  } else {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      x.response.header.Add(std::string(line.substr(0, colon)), std::string(value));
    }
  }
  return size * n;
}

size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (t->sink && *t->sink) {
    if (Error err = (*t->sink)(t->x.response, std::string_view(data, size * n))) {
      t->x.sink_error = err;
      return 0;  // aborts the transfer
    }
    return size * n;
  }
  std::string& body = t->x.response.body;
  if (body.empty()) ReserveAnnouncedBody(t->x.response);
  body.append(data, size * n);
  return size * n;
}

size_t OnRead(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  io::IoResult r = t->stream->Read(std::span<char>(data, size * n));
  if (r.n > 0) return r.n;
  if (!r.err || r.err.Is(io::Eof())) {
    t->x.body_sent = true;
    return 0;
  }
  t->x.source_error = r.err;
  return CURL_READFUNC_ABORT;
}

size_t OnReadPieces(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  PiecesCursor& c = t->pieces;
  const size_t room = size * n;
  size_t done = 0;
  while (done < room && c.piece < c.pieces->size()) {
    std::string_view p = (*c.pieces)[c.piece].substr(c.offset);
    const size_t take = std::min(p.size(), room - done);
    std::memcpy(data + done, p.data(), take);
    done += take;
    c.offset += take;
    if (c.offset == (*c.pieces)[c.piece].size()) {
      ++c.piece;
      c.offset = 0;
    }
  }
  if (c.piece == c.pieces->size()) t->x.body_sent = true;
  return done;
}

// libcurl makes a TLS context as a handshake begins, once the connection under it stands.
CURLcode OnTlsContext(CURL*, void*, void* user) {
  static_cast<Transfer*>(user)->handshake_started = Clock::now();
  return CURLE_OK;
}

// libcurl calls this as each attempt at the request is about to go out on a connection, kept or new.
// When a kept connection dies before a byte of the answer, libcurl sends the request once more on a
// new one, whatever its method; but the peer may have read it and acted on it. Only a request that
// changes nothing is let out a second time; any other ends as on a connection of its own, unanswered.
int OnRequestStart(void* user, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(user);
  if (++t->attempts > 1 && !t->replayable) {
    t->resend_refused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  return CURL_PREREQFUNC_OK;
}

// A body read through a callback is rewound only to go out once more, which a body never does; libcurl
// asks before it starts the request again.
int OnRewind(void* user, curl_off_t, int) {
  static_cast<Transfer*>(user)->resend_refused = true;
  return CURL_SEEKFUNC_CANTSEEK;
}

// The limits of the connect phase that libcurl keeps as one.
struct ConnectLimits {
  std::chrono::milliseconds dial{0};       // zero: none
  std::chrono::milliseconds handshake{0};  // zero: none
  std::chrono::milliseconds exchange{0};   // the request's own limit; zero: none
  std::chrono::milliseconds stall{0};      // the request's stall limit; zero: none

  // Whether a limit that libcurl or Run keeps could have run out after elapsed.
  bool AnyReached(Clock::duration elapsed) const {
    for (std::chrono::milliseconds limit : {dial, exchange, stall})
      if (limit.count() > 0 && elapsed >= limit) return true;
    return false;
  }
};

struct ConnectDeadline {
  Clock::time_point at;
  Limit limit;
};

}  // namespace

// One multi handle and one easy handle: the multi handle keeps the idle connections between
// exchanges, so a session talks to its peer over one connection.
struct Session::Handles {
  Handles() {
    EnsureCurl();
    multi = curl_multi_init();
    easy = curl_easy_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 1L);
  }
  ~Handles() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }

  // Sets every option of one exchange; an error means it cannot be sent.
  Error Configure(const Settings& settings, const Request& req, const url::URL& target, Transfer& t);
  void ConfigureTimeouts(const Settings& settings, const Request& req, Transfer& t);
  Error ConfigureProxy(const Settings& settings, const url::URL& target, Transfer& t);
  void ConfigureTls(const Settings& settings);
  void ConfigureMethodAndBody(const Request& req, Transfer& t);
  void ConfigureHeaders(const Request& req);
  // Runs the configured exchange until it ends or ctx does; the libcurl result, or nothing when
  // cancelled. A time-out of the connect phase sets the limit it ran into.
  std::optional<CURLcode> Run(const sync::Context& ctx, const ConnectLimits& limits, Transfer& t);
  // The system ended the attempt to connect, its SYNs unanswered, and no connection stood: libcurl
  // words that as a time-out of its own, yet no limit of libcurl's or ours ran out (the caller knows).
  bool SystemGaveUpOnTheConnection();
  // The limit of the connect phase now running, or nothing once the connection is ready.
  std::optional<ConnectDeadline> NextConnectDeadline(const ConnectLimits& limits, Clock::time_point start,
                                                     const Transfer& t);

  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
};

Error Session::Handles::Configure(const Settings& settings, const Request& req, const url::URL& target,
                                  Transfer& t) {
  CURL* e = easy;
  curl_easy_reset(e);
  errbuf[0] = '\0';
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_URL, req.url.text().c_str());
  // What the caller built (or signed) is what is sent: libcurl would otherwise remove dot segments.
  curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPIDLE, 30L);
  curl_easy_setopt(e, CURLOPT_TCP_KEEPINTVL, 30L);
  ConfigureTimeouts(settings, req, t);
  // A proxy's answer to the request for a tunnel (on every new connection, also when libcurl sends the
  // request again) is never the server's answer: only the server's heads reach OnHeader.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);

  if (Error err = ConfigureProxy(settings, target, t)) return err;
  ConfigureTls(settings);
  ConfigureMethodAndBody(req, t);
  ConfigureHeaders(req);
  return {};
}

void Session::Handles::ConfigureTimeouts(const Settings& settings, const Request& req, Transfer& t) {
  CURL* e = easy;
  // libcurl's limit covers the whole connect phase, handshakes included: with a handshake limit it is
  // only the outer bound of the two limits that Run keeps apart. Without a dial limit of the session's
  // the request's limits bound it (a request bounded by stalls: as one that makes no progress), and
  // libcurl's own default of a few minutes must not: a connection then has no limit of its own.
  std::chrono::milliseconds connect_phase = settings.connect_timeout;
  if (connect_phase.count() > 0) {
    connect_phase += settings.tls_handshake_timeout;
  } else if (req.timeout.count() > 0) {
    connect_phase = req.timeout;
  } else if (req.stall.count() > 0) {
    connect_phase = req.stall;
  } else {
    connect_phase = std::chrono::milliseconds(INT_MAX);
  }
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_phase.count()));
  // Tells Run when the dial's limit has given way to a handshake.
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnTlsContext);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &t);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(req.timeout.count()));
  if (req.stall.count() > 0) {
    // At least one byte a second in either direction.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::chrono::ceil<std::chrono::seconds>(req.stall).count()));
  }
}

// The local socket, or the proxy that the environment names for the target (none: an empty one,
// which keeps libcurl from reading the environment itself).
Error Session::Handles::ConfigureProxy(const Settings& settings, const url::URL& target, Transfer& t) {
  CURL* e = easy;
  if (!settings.unix_socket.empty()) {
    curl_easy_setopt(e, CURLOPT_UNIX_SOCKET_PATH, settings.unix_socket.c_str());
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  } else {
    Result<std::string> proxy = ProxyConfig::FromEnv(settings.env).ProxyFor(target);
    if (!proxy) return proxy.error();
    if (!proxy->empty()) {
      // The credentials go apart, as they decode: libcurl would decode them itself and drop the whole
      // proxy, going straight to the server, when they decode to a control byte; and its error texts,
      // which quote the proxy, never hold them.
      auto parsed = url::Parse(*proxy);
      if (!parsed) return url::HidePasswordInError(parsed.error());
      if (parsed->User) {
        curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, parsed->User->username.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, parsed->User->password.value_or("").c_str());
        parsed->User.reset();
      }
      t.x.proxy = parsed->String();
      t.https_proxy = parsed->Scheme == "https";
    }
    curl_easy_setopt(e, CURLOPT_PROXY, t.x.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, "");
  }
  return {};
}

void Session::Handles::ConfigureTls(const Settings& settings) {
  CURL* e = easy;
  // Nothing older than TLS 1.2 with the server or an https:// proxy, whatever the system's
  // configuration of the TLS library allows.
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(e, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));

  // The server's certificate and an https:// proxy's are checked by the same rules.
  if (settings.insecure_skip_verify) {
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY_SSL_VERIFYHOST, 0L);
  } else {
    // Where the system's trusted certificates are not files, they are asked for from its store, and
    // the variables below add to them.
    if (platform::kCertificateStoreOfItsOwn) {
      curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
      curl_easy_setopt(e, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    }
    // As the platform reads them: SSL_CERT_FILE replaces the system bundle (an unreadable file adds
    // nothing), SSL_CERT_DIR the system folder.
    if (auto file = settings.env("SSL_CERT_FILE"); file && !file->empty()) {
      const char* readable = platform::IsReadable(*file) ? file->c_str() : nullptr;
      curl_easy_setopt(e, CURLOPT_CAINFO, readable);
      curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, readable);
    }
    if (auto dir = settings.env("SSL_CERT_DIR"); dir && !dir->empty()) {
      curl_easy_setopt(e, CURLOPT_CAPATH, dir->c_str());
      curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, dir->c_str());
    }
  }
}

void Session::Handles::ConfigureMethodAndBody(const Request& req, Transfer& t) {
  CURL* e = easy;
  const Body& body = req.body;
  const bool has_body = body.present();
  const std::string& m = req.method;
  t.replayable = (m == "GET" || m == "HEAD") && !has_body;
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &OnRequestStart);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &t);
  if (m == "GET" && !has_body) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    bool sends_body = has_body || m == "POST" || m == "PUT" || m == "PATCH";
    if (sends_body) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      if (body.kind() == Body::Kind::kStream) {
        t.stream = body.stream();
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &OnRead);
        curl_easy_setopt(e, CURLOPT_READDATA, &t);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &OnRewind);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
        if (req.upload_buffer > 0)
          curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(req.upload_buffer));
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.length()));
      } else if (body.kind() == Body::Kind::kPieces) {
        t.pieces.pieces = &body.pieces();
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &OnReadPieces);
        curl_easy_setopt(e, CURLOPT_READDATA, &t);
        curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &OnRewind);
        curl_easy_setopt(e, CURLOPT_SEEKDATA, &t);
        if (req.upload_buffer > 0)
          curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(req.upload_buffer));
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.length()));
      } else {
        // POSTFIELDS is not copied: the bytes live until the exchange ends, as the body says.
        std::string_view bytes = body.bytes();
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, bytes.empty() ? "" : bytes.data());
      }
    }
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
}

void Session::Handles::ConfigureHeaders(const Request& req) {
  for (const Headers::Field& f : req.header.fields()) {
    // "Name;" is libcurl's way of sending a field with an empty value. A value of blanks only is one
    // too, as a peer reads it and as a signer signs it, and libcurl would drop "Name:  " unsent.
    bool blank = std::all_of(f.value.begin(), f.value.end(), [](char c) { return c == ' ' || c == '\t'; });
    std::string line = blank ? f.name + ";" : f.name + ": " + f.value;
    headers = curl_slist_append(headers, line.c_str());
  }
  // libcurl's own defaults that a peer should not see: a form content type on every POST,
  // "Accept: */*", and a 100-continue pause before large bodies.
  if (!req.header.Has("Content-Type")) headers = curl_slist_append(headers, "Content-Type:");
  if (!req.header.Has("Accept")) headers = curl_slist_append(headers, "Accept:");
  if (!req.header.Has("Expect")) headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
}

std::optional<ConnectDeadline> Session::Handles::NextConnectDeadline(const ConnectLimits& limits,
                                                                     Clock::time_point start, const Transfer& t) {
  curl_off_t ready = 0, connected = 0;
  curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &ready);
  if (ready > 0) return std::nullopt;
  if (t.handshake_started) {
    if (limits.handshake.count() == 0) return std::nullopt;
    return ConnectDeadline{*t.handshake_started + limits.handshake, Limit::kTlsHandshake};
  }
  // libcurl tells when the connection stood only once the whole connect phase is done (without TLS,
  // as soon as the TCP connection stands): until then, or until a handshake starts, the dial's runs.
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
  if (connected > 0 || limits.dial.count() == 0) return std::nullopt;
  return ConnectDeadline{start + limits.dial, Limit::kDial};
}

bool Session::Handles::SystemGaveUpOnTheConnection() {
  long os_errno = 0;
  curl_off_t connected = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
  curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connected);
  return os_errno == platform::kConnectTimedOut && connected == 0;
}

std::optional<CURLcode> Session::Handles::Run(const sync::Context& ctx, const ConnectLimits& limits, Transfer& t) {
  Limit& hit = t.x.limit;
  const Clock::time_point start = Clock::now();
  curl_multi_add_handle(multi, easy);
  // The cancelling thread wakes the poll below; the waker is disarmed before the handle can go away.
  struct Waker {
    std::mutex mu;
    CURLM* multi = nullptr;
  };
  auto waker = std::make_shared<Waker>();
  waker->multi = multi;
  auto unregister = sync::AfterFunc(ctx, [waker] {
    std::lock_guard wake_lock(waker->mu);
    if (waker->multi) curl_multi_wakeup(waker->multi);
  });
  std::optional<CURLcode> result;
  while (!result) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
    if (result || ctx.Done()) break;
    // libcurl keeps the connect phase's limit as one; the dial's and the handshakes' are kept here.
    std::chrono::milliseconds wait(1000);
    if (std::optional<ConnectDeadline> next = NextConnectDeadline(limits, start, t)) {
      Clock::time_point now = Clock::now();
      if (now >= next->at) {
        hit = next->limit;
        result = CURLE_OPERATION_TIMEDOUT;
        break;
      }
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(next->at - now));
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
  if (result == CURLE_OPERATION_TIMEDOUT && hit == Limit::kExchange) {
    // libcurl's own limit, when it stands for the dial's (no handshake limit makes it later), unless
    // the exchange's limit was the nearer. Or no limit at all, when none can have run out yet: the
    // system gave up on the connection, which is then reported as its failure, with its reason.
    Clock::time_point now = Clock::now();
    std::optional<ConnectDeadline> next = NextConnectDeadline(limits, start, t);
    if (next && next->limit == Limit::kDial && now >= next->at &&
        (limits.exchange.count() == 0 || now - start < limits.exchange))
      hit = Limit::kDial;
    else if (!limits.AnyReached(now - start) && !t.handshake_started && SystemGaveUpOnTheConnection())
      result = CURLE_COULDNT_CONNECT;
  }
  unregister();
  {
    std::lock_guard wake_lock(waker->mu);
    waker->multi = nullptr;
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

Session::Session(Settings settings) : settings_(std::move(settings)), handles_(std::make_unique<Handles>()) {}

Session::~Session() = default;

void EndCurl() {
  CurlGlobal& curl = Curl();
  std::lock_guard lock(curl.mu);
  if (curl.started) curl_global_cleanup();
  curl.started = false;
}

Result<Exchange> Session::Perform(const sync::Context& ctx, const Request& req, const BodySink& sink) {
  std::lock_guard lock(mu_);
  const Result<url::URL>& target = req.url.parsed();
  if (!target) return url::HidePasswordInError(target.error());
  if (Error err = CheckHeaderValues(req.header)) return err;
  if (Error err = ctx.Err()) return err;

  Transfer t;
  t.sink = &sink;
  struct SlistFree {
    curl_slist*& list;
    ~SlistFree() {
      curl_slist_free_all(list);
      list = nullptr;
    }
  } free_headers{handles_->headers};
  if (Error err = handles_->Configure(settings_, req, *target, t)) return err;

  Exchange& x = t.x;
  // A connection through a proxy is a connection to the proxy: its failure names the proxy.
  x.target_host = target->Host;
  x.dial_network = settings_.unix_socket.empty() ? "tcp" : "unix";
  x.dial_target = settings_.unix_socket;
  if (x.dial_target.empty()) {
    std::optional<url::URL> proxy;
    if (!x.proxy.empty())
      if (auto parsed = url::Parse(x.proxy)) proxy = *parsed;
    const url::URL& peer = proxy ? *proxy : *target;
    x.dial_target = peer.Host;
    if (x.dial_target.find(':') == std::string::npos || x.dial_target.back() == ']')
      x.dial_target += ":" + DefaultPort(peer.Scheme);
  }

  ConnectLimits limits{settings_.connect_timeout, settings_.tls_handshake_timeout, req.timeout, req.stall};
  std::optional<CURLcode> result = handles_->Run(ctx, limits, t);
  if (!result) {
    x.failure = Failure::kCancelled;
  } else if (*result != CURLE_OK) {
    x.failure = FailureOf(*result);
    long os_errno = 0;
    curl_easy_getinfo(handles_->easy, CURLINFO_OS_ERRNO, &os_errno);
    x.os_errno = static_cast<int>(os_errno);
    x.detail = handles_->errbuf[0] ? handles_->errbuf : curl_easy_strerror(*result);
    // A sink's refusal is its own failure, whatever libcurl calls it.
    if (x.sink_error) x.failure = Failure::kSink;
    // The attempt libcurl gave up on was answered with nothing: that is the exchange's failure.
    if (t.resend_refused) {
      x.failure = Failure::kGotNothing;
      x.detail = "Empty reply from server";
      x.os_errno = 0;
    }
    long tunnel = 0;
    curl_easy_getinfo(handles_->easy, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    x.tunnel_status = static_cast<int>(tunnel);
    if (!x.head_done && x.tunnel_status >= 300) x.failure = Failure::kTunnel;
    // Inside a tunnel through an https:// proxy libcurl words a certificate that did not verify as a
    // broken handshake; the verification's own result says what it was, as it does without the proxy.
    long verified = X509_V_OK;
    curl_easy_getinfo(handles_->easy, CURLINFO_SSL_VERIFYRESULT, &verified);
    if (*result == CURLE_SSL_CONNECT_ERROR && x.tunnel_status == 200 && verified != X509_V_OK) {
      x.failure = Failure::kTls;
      x.detail = std::string("SSL certificate problem: ") + X509_verify_cert_error_string(verified);
    }
    // Before a tunnel stands through an https:// proxy, the only TLS there is is the proxy's.
    x.at_proxy_tls = t.https_proxy && x.tunnel_status == 0 &&
                     (*result == CURLE_PEER_FAILED_VERIFICATION || *result == CURLE_SSL_CONNECT_ERROR);
  }
  return std::move(t.x);
}

std::string Exchange::Cause() const {
  switch (failure) {
    case Failure::kNone:
      return "";
    case Failure::kConnect:
      return std::string(proxy.empty() ? "" : "proxyconnect tcp: ") + "dial " + dial_network + " " + dial_target +
             ": connect: " + (os_errno ? ErrnoText(os_errno) : detail);
    case Failure::kResolveHost:
      return "dial tcp: lookup " + target_host + ": no such host";
    case Failure::kResolveProxy:
      return "proxyconnect tcp: " + detail;
    case Failure::kTimeout:
      if (limit == Limit::kDial)
        return std::string(proxy.empty() ? "" : "proxyconnect tcp: ") + "dial " + dial_network + " " + dial_target +
               ": i/o timeout";
      if (limit == Limit::kTlsHandshake) return "net/http: TLS handshake timeout";
      return head_done ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                       : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    case Failure::kGotNothing:
      return "EOF";
    case Failure::kTls:
      return std::string(at_proxy_tls ? "proxyconnect tcp: " : "") + "tls: failed to verify certificate: " + detail;
    case Failure::kTunnel:
      return "proxyconnect tcp: " + detail;
    case Failure::kSource:
      return source_error ? source_error.Message() : detail;
    case Failure::kSink:
      return sink_error ? sink_error.Message() : detail;
    case Failure::kReceive:
      return os_errno ? "read: " + ErrnoText(os_errno) : detail;
    case Failure::kSend:
      return os_errno ? "write: " + ErrnoText(os_errno) : detail;
    default:
      return std::string(at_proxy_tls ? "proxyconnect tcp: " : "") + detail;
  }
}

Error Exchange::BodyError() const {
  switch (failure) {
    case Failure::kNone:
      return {};
    case Failure::kPartial:
      return io::ErrUnexpectedEof();
    case Failure::kTimeout:
      return Error::New("context deadline exceeded (Client.Timeout or context cancellation while reading body)");
    case Failure::kSink:
      return sink_error;
    default:
      return os_errno ? Error::New("read: " + ErrnoText(os_errno)) : Error::New(detail);
  }
}

std::string Origin(std::string_view address) {
  auto s = address.find("://");
  auto e = address.find('/', s == std::string_view::npos ? 0 : s + 3);
  return std::string(address.substr(0, e));
}

}  // namespace qv::http
