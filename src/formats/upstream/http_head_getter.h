// HEAD probes of upstream addresses: a real HEAD request for web addresses, and for S3 objects and
// local files an answer made up from the object's metadata or the file's digest, so that every kind
// of upstream yields an ETag the same way. No redirect is followed: credentials never reach another
// host, and a redirect comes back as the answer it is.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "foundation/sync/context.h"
#include "formats/upstream/response.h"
#include "runtime/s3/client.h"
#include "runtime/s3/http_transport.h"
#include "runtime/s3/shared_config.h"

namespace qv::upstream {

// The body of the answers made up locally: no data, and err (or "not implemented") at once.
class GetterReadCloser : public io::ReadCloser {
 public:
  explicit GetterReadCloser(Error err = {}) : err_(std::move(err)) {}
  io::IoResult Read(std::span<char> buf) override;
  Error Close() override { return {}; }

 private:
  Error err_;
};

class HttpHeadGetter {
 public:
  virtual ~HttpHeadGetter() = default;
  virtual Result<Response> Head(const sync::Context& ctx, const std::string& address) = 0;
};

// The HTTP client of the probes; it may be shared by concurrent probes.
struct HeadClient {
  std::shared_ptr<s3::Transport> transport = std::make_shared<s3::HttpTransport>();
  std::chrono::nanoseconds timeout{0};  // the whole exchange; zero: none
};

// The S3 client of the s3 probes, built on first use and kept, or the error of building it, for the
// holder's life. Callers that come while it is being built wait for it.
class S3ClientOnce {
 public:
  using Factory = std::function<Result<std::shared_ptr<s3::Client>>()>;
  explicit S3ClientOnce(Factory make) : make_(std::move(make)) {}
  Result<std::shared_ptr<s3::Client>> Get();

 private:
  Factory make_;
  std::once_flag once_;
  std::shared_ptr<s3::Client> client_;
  Error err_;
};

// A client over the shared AWS configuration and credential chain, in "us-east-1" when the
// configuration names no region; base gives everything else (an endpoint, say).
// Fails with "failed to load AWS config: " and the cause.
Result<std::shared_ptr<s3::Client>> NewSharedConfigS3Client(const s3::LoadOptions& load = {},
                                                            s3::ClientOptions base = {});
// The process's one, over the process environment.
S3ClientOnce& ProcessS3Client();

// Probes an address by its kind: HEAD for web addresses, metadata for S3 objects and local files.
class DefaultHttpHeadGetter : public HttpHeadGetter {
 public:
  DefaultHttpHeadGetter() = default;
  DefaultHttpHeadGetter(HeadClient client, std::string user, std::string password)
      : Client(std::move(client)), user(std::move(user)), password(std::move(password)) {}

  Result<Response> Head(const sync::Context& ctx, const std::string& address) override;

  HeadClient Client;
  std::string user;
  std::string password;
  S3ClientOnce* s3 = &ProcessS3Client();

 private:
  Result<Response> HeadHttp(const sync::Context& ctx, const std::string& address, const std::string& shown);
  Result<Response> HeadS3(const sync::Context& ctx, const std::string& bucket, const std::string& key);
};

// The answer of a probe of a local file: its MD5 digest as the ETag.
Result<Response> HeadFile(const std::string& path);

}  // namespace qv::upstream
