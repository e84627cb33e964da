// The one HTTP transport of the programs, over libcurl: a `Session` runs one exchange at a time on
// its own handle and keeps its connections between exchanges. Every rule of the wire is written here
// once: paths sent as built, no redirects followed, proxies chosen from the environment, TLS verified
// against SSL_CERT_FILE / SSL_CERT_DIR unless turned off, header values checked, cancellation by context.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "http/address.h"
#include "http/body.h"
#include "http/headers.h"
#include "http/proxy_env.h"

namespace qv::http {

// How a session reaches its peers; fixed for its life.
struct Settings {
  // When set, every connection goes to this local stream socket, whatever the URL's host, and no
  // proxy is used: a proxy would receive the request and its credentials.
  std::string unix_socket;
  // Applies to the proxy's certificate as to the server's, as SSL_CERT_FILE and SSL_CERT_DIR do.
  bool insecure_skip_verify = false;
  // The wait for a connection up to its first TLS handshake: the name lookup, the TCP connection to
  // the peer or its proxy, and a plain proxy's tunnel. Without a handshake limit it also bounds the TLS
  // handshakes that follow. Zero: no limit of its own; the request's own limits then bound the
  // connection too (a request bounded by stalls only: its stall limit).
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // When set, each TLS handshake (with an https:// proxy, then with an https:// server) gets this long
  // from its start (the proxy's time includes the tunnel set up after it); zero: no limit of its own.
  std::chrono::milliseconds tls_handshake_timeout{0};
  // Proxy variables, SSL_CERT_FILE and SSL_CERT_DIR are read through this.
  EnvLookup env = ProcessEnv;
};

// What one exchange sends.
struct Request {
  std::string method;  // "GET", "POST", ...
  Address url;
  Headers header;
  Body body;
  size_t upload_buffer = 0;  // libcurl's upload block for a stream or pieces; zero: its default
  // The whole exchange; zero means none.
  std::chrono::milliseconds timeout{0};
  // A transfer that moves nothing for this long fails (libcurl counts it in whole seconds); zero: none.
  std::chrono::milliseconds stall{0};
};

// The answer as far as it came: its head, and its body unless a sink took it.
struct Response {
  int status = 0;
  Headers header;
  std::string body;
};

// Takes the body as it arrives, the head complete in head; an error stops the exchange.
using BodySink = std::function<Error(const Response& head, std::string_view data)>;

// Why an exchange stopped short.
enum class Failure {
  kNone,
  kCancelled,     // the request's context ended
  kConnect,       // no connection to the peer (or its proxy)
  kResolveHost,
  kResolveProxy,
  kTimeout,
  kGotNothing,    // the peer closed without a byte of an answer
  kTls,           // the peer's certificate did not verify
  kTunnel,        // the proxy refused the tunnel (tunnel_status)
  kSource,        // the request's stream failed (source_error)
  kSink,          // the body sink refused the body (sink_error)
  kReceive,
  kSend,
  kPartial,       // the body ended before its announced length
  kOther,
};

// The limit that a timed-out exchange (Failure::kTimeout) ran into.
enum class Limit {
  kExchange,      // the request's timeout or its stall limit
  kDial,          // the session's connect_timeout
  kTlsHandshake,  // the session's tls_handshake_timeout
};

// The outcome of one exchange: the answer as far as it came, and why it stopped if it did.
struct Exchange {
  Response response;
  bool head_done = false;  // a final (non-1xx) status and its header block arrived
  bool body_sent = false;  // the request's stream ended: what followed was the wait for the answer
  // The status of the proxy's answer to the request for a tunnel, which is never the server's answer
  // (zero when none came on this exchange).
  int tunnel_status = 0;
  // The failure was the TLS handshake with an https:// proxy, before any tunnel stood.
  bool at_proxy_tls = false;
  Failure failure = Failure::kNone;
  Limit limit = Limit::kExchange;  // for kTimeout
  int os_errno = 0;
  std::string detail;      // libcurl's own words for the failure
  std::string proxy;       // the proxy the request went through, without its credentials;
                           // empty: a direct connection
  Error source_error, sink_error;

  bool ok() const { return failure == Failure::kNone; }
  // The failure as the platform words a failed exchange ("dial tcp HOST:PORT: connect: connection
  // refused" or "...: connect: connection timed out" when the system gave up on it, "proxyconnect tcp: ...",
  // "EOF", "tls: failed to verify certificate: ..."): a failed
  // connection, TLS handshake or tunnel with a proxy names the proxy. The connection's own limits are worded as the
  // platform words them ("dial tcp HOST:PORT: i/o timeout", "net/http: TLS handshake timeout"); the
  // exchange's timeout and cancellation are the caller's to word.
  std::string Cause() const;
  // The failure of a body whose head came, as a reader of the body would see it.
  Error BodyError() const;

  // Set by the session: the peer the connection was meant for ("unix" and the socket, or "tcp").
  std::string dial_network, dial_target, target_host;
};

// The kind of an error for a connection that was never made to the peer itself (not through a proxy):
// the peer it was meant for and the system's reason (0 where libcurl gave none), so that callers decide
// by what happened rather than by how it was worded.
class ConnectFailure : public ErrorDetail {
 public:
  ConnectFailure(std::string network, std::string target, int os_errno)
      : network(std::move(network)), target(std::move(target)), os_errno(os_errno) {}
  std::string network, target;  // as Exchange's dial_network and dial_target
  int os_errno;
};

// The session: its libcurl handles, its kept connections and the settings every exchange runs with.
class Session {
 public:
  explicit Session(Settings settings = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  const Settings& settings() const { return settings_; }

  // Runs one exchange. An error means nothing was sent: the URL did not parse, a header value was
  // refused, the proxy setting is unusable, or ctx had already ended; its text shows no password.
  // Body bytes go to sink when one is given, else into the response. Only a GET or HEAD without a
  // body goes out a second time, once, when the kept connection it went on dies before any answer:
  // any other request may have been acted on, and then fails as one that got no answer (kGotNothing).
  Result<Exchange> Perform(const sync::Context& ctx, const Request& req, const BodySink& sink = {});

 private:
  struct Handles;
  Settings settings_;
  std::mutex mu_;
  std::unique_ptr<Handles> handles_;
};

// Releases libcurl's process-wide state. A program's main calls it as it ends, once every session
// is gone; a session made later starts libcurl again.
void EndCurl();

// Scheme, host and port of an address, for peers whose paths and queries carry secrets (signatures).
std::string Origin(std::string_view address);

}  // namespace qv::http
