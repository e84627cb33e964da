// A small S3 client: object reads (streamed), writes, copies, deletes, version-2 listings, bucket
// creation and deletion, and the multipart calls the managed uploader builds on. Every request is
// signed with signature version 4 from the credentials provider. Service errors keep their code;
// transient failures are tried again a few times.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "foundation/sync/context.h"
#include "foundation/time/time.h"
#include "runtime/s3/addressing.h"
#include "runtime/s3/credentials.h"
#include "runtime/s3/http_transport.h"

namespace qv::s3 {

// An error answer of the service. The message reads "S3 OPERATION: CODE: MESSAGE (status N)"; a
// HEAD 404, which has no body, has the code "NotFound".
class ServiceError : public ErrorDetail {
 public:
  std::string operation;
  std::string code;
  std::string message;
  std::string request_id;
  int status = 0;
};

// The service's code, or empty when err carries no service error.
std::string ErrorCode(const Error& err);
// NoSuchKey or NotFound: the object is not there.
bool IsNotFound(const Error& err);
// PreconditionFailed: a create-only write found the object there.
bool IsPreconditionFailed(const Error& err);

// User metadata: names without "x-amz-meta-", in lower case as the service returns them.
using Metadata = std::map<std::string, std::string>;

struct ObjectHead {
  int64_t content_length = 0;
  time::Time last_modified;
  std::string etag;
  std::string content_type;
  Metadata metadata;
};

struct GetObjectOutput {
  ObjectHead head;
  std::unique_ptr<io::ReadCloser> body;
};

struct PutObjectInput {
  std::string bucket;
  std::string key;
  std::string_view body;  // kept alive by the caller until the call returns
  std::string content_type;
  Metadata metadata;
  bool create_only = false;  // "If-None-Match: *": the service refuses (412) when the key exists
};

struct CopyObjectInput {
  std::string bucket;       // destination
  std::string key;          // destination
  std::string copy_source;  // "source-bucket/source-key", unescaped
  std::string metadata_directive;  // "COPY" or "REPLACE"; empty leaves the service's default
  Metadata metadata;
};

struct CopyObjectOutput {
  std::string etag;
  time::Time last_modified;
};

struct ListObjectsV2Input {
  std::string bucket;
  std::string prefix;
  std::string delimiter;
  std::string continuation_token;
  std::string start_after;
  std::optional<int> max_keys;
};

struct Object {
  std::string key;
  time::Time last_modified;
  std::string etag;
  int64_t size = 0;
  std::string storage_class;
};

struct ListObjectsV2Output {
  std::vector<Object> contents;
  std::vector<std::string> common_prefixes;
  bool is_truncated = false;
  std::string next_continuation_token;
};

struct CompletedPart {
  int part_number = 0;
  std::string etag;
};

struct CompleteOptions {
  bool create_only = false;  // as for PutObjectInput
  // The parts' total. A Complete that may have reached the service without an answer saying so (no
  // answer came, or a repeat after a failed try hears NoSuchUpload) succeeds when the object in place
  // has this size and the ETag, quoted or not, that the service gives the object it joins from these
  // parts: that try joined it.
  std::optional<int64_t> size;
};

// A request that got a 500, 502, 503, 504 or 429 answer, a SlowDown, Throttling or RequestTimeout
// error, or no answer at all (NoAnswerError) is sent again, up to max_attempts in all, after a random
// wait between zero and min(max_backoff, 2^n seconds) before the n-th repeat. A POST (which creates
// or completes an upload, and must not do so twice) that got no answer is sent again only when no
// connection was made. Bodies are always held in memory, so a repeat sends the same bytes from the
// start. The wait ends at once with the context.
struct RetryOptions {
  int max_attempts = 3;
  std::chrono::nanoseconds max_backoff = std::chrono::seconds(20);
  // Waits the given time unless the context ends first; its error then. A real wait when unset.
  std::function<Error(const sync::Context&, std::chrono::nanoseconds)> sleep;
  // A number in [0, 1) that scales the wait; a random one when unset.
  std::function<double()> jitter;
};

// Where and how a client talks to S3: region, credentials, endpoint and addressing style, transport
// and retries.
struct ClientOptions {
  std::string region;
  std::shared_ptr<CredentialsProvider> credentials;
  std::string base_endpoint;
  bool use_path_style = false;
  bool disable_https = false;
  TransportOptions transport;
  std::shared_ptr<Transport> http;  // the exchange; an HttpTransport with the options above when unset
  RetryOptions retry;
  std::function<time::Time()> now;  // the signing clock; the system clock when unset
};

// The wait before the n-th repeat of a request (n from 1), for a jitter value in [0, 1).
std::chrono::nanoseconds RetryDelay(const RetryOptions& opts, int n, double jitter);

// The client; every call signs its requests and retries transient failures by the retry options.
class Client {
 public:
  explicit Client(ClientOptions opts);

  const ClientOptions& Options() const { return opts_; }

  Result<ObjectHead> HeadObject(const sync::Context& ctx, const std::string& bucket, const std::string& key);
  Result<GetObjectOutput> GetObject(const sync::Context& ctx, const std::string& bucket, const std::string& key);
  Result<std::string> PutObject(const sync::Context& ctx, const PutObjectInput& in);  // the ETag
  Result<CopyObjectOutput> CopyObject(const sync::Context& ctx, const CopyObjectInput& in);
  Error DeleteObject(const sync::Context& ctx, const std::string& bucket, const std::string& key);
  // One page.
  Result<ListObjectsV2Output> ListObjectsV2(const sync::Context& ctx, const ListObjectsV2Input& in);
  Error CreateBucket(const sync::Context& ctx, const std::string& bucket);
  Error DeleteBucket(const sync::Context& ctx, const std::string& bucket);

  // The upload id.
  Result<std::string> CreateMultipartUpload(const sync::Context& ctx, const PutObjectInput& in);
  // The part's ETag.
  Result<std::string> UploadPart(const sync::Context& ctx, const std::string& bucket, const std::string& key,
                                 const std::string& upload_id, int part_number, std::string_view body);
  Error CompleteMultipartUpload(const sync::Context& ctx, const std::string& bucket, const std::string& key,
                                const std::string& upload_id, const std::vector<CompletedPart>& parts,
                                const CompleteOptions& opts = {});
  Error AbortMultipartUpload(const sync::Context& ctx, const std::string& bucket, const std::string& key,
                             const std::string& upload_id);

 private:
  // One request as the calls describe it before it is signed and sent.
  struct Call {
    std::string operation;
    std::string method;
    std::string bucket;
    std::string key;
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<Header> headers;
    std::string_view body;
    // A copy or a completion can fail after its 200 status was sent, with an error document as body.
    bool error_in_success = false;
  };
  Result<HttpRequest> Build(const sync::Context& ctx, const Call& call);
  // The answer of a 2xx status; any other becomes a service error. Transient failures are repeated.
  // reached, when given, counts the attempts that may have reached the peer.
  Result<HttpResponse> Send(const sync::Context& ctx, const Call& call, int* reached = nullptr);
  // Runs one attempt after another as RetryOptions says; the last attempt's outcome. An attempt sets
  // sent once its request goes out. An unrepeatable request is tried again after no answer only when
  // nothing of it was sent.
  template <class T>
  Result<T> Retrying(const sync::Context& ctx, const std::string& operation, bool repeatable,
                     const std::function<Result<T>(bool& sent)>& attempt);

  ClientOptions opts_;
  std::shared_ptr<Transport> transport_;
};

}  // namespace qv::s3
