#include "runtime/s3/client.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <random>

#include <pugixml.hpp>

#include "foundation/log/logger.h"
#include "foundation/text/case.h"
#include "foundation/text/hex.h"
#include "foundation/text/number.h"
#include "foundation/text/quote.h"
#include "foundation/text/time_layout.h"
#include "foundation/util/md5_bytes.h"
#include "foundation/util/sha256_hex.h"

namespace qv::s3 {
namespace {

constexpr std::string_view kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kMetaPrefix = "x-amz-meta-";

// Codes for answers that carry no error document (HEAD requests, some proxies).
std::string CodeOfStatus(int status) {
  switch (status) {
    case 301: return "MovedPermanently";
    case 304: return "NotModified";
    case 400: return "BadRequest";
    case 403: return "Forbidden";
    case 404: return "NotFound";
    case 405: return "MethodNotAllowed";
    case 409: return "Conflict";
    case 412: return "PreconditionFailed";
    case 500: return "InternalError";
    case 503: return "ServiceUnavailable";
    default: return "HTTP" + std::to_string(status);
  }
}

std::string StatusText(int status) {
  std::string code = CodeOfStatus(status);
  if (code.rfind("HTTP", 0) == 0) return "unexpected status";
  std::string out;  // "NotFound" -> "Not Found"
  for (char c : code) {
    if (std::isupper(static_cast<unsigned char>(c)) && !out.empty()) out.push_back(' ');
    out.push_back(c);
  }
  return out;
}

Error MakeServiceError(std::string operation, std::string code, std::string message, std::string request_id,
                       int status) {
  auto d = std::make_shared<ServiceError>();
  d->operation = std::move(operation);
  d->code = std::move(code);
  d->message = std::move(message);
  d->request_id = std::move(request_id);
  d->status = status;
  std::string text = "S3 " + d->operation + ": " + d->code;
  if (!d->message.empty()) text += ": " + d->message;
  text += " (status " + std::to_string(status) + ")";
  return Error::WithDetail(std::move(text), d);
}

// An <Error> document, or nothing when the body is not one.
bool ParseErrorDocument(std::string_view body, std::string& code, std::string& message, std::string& rid) {
  if (body.empty()) return false;
  pugi::xml_document doc;
  if (!doc.load_buffer(body.data(), body.size())) return false;
  auto e = doc.child("Error");
  if (!e) return false;
  code = e.child_value("Code");
  message = e.child_value("Message");
  rid = e.child_value("RequestId");
  return !code.empty();
}

Error ErrorOfResponse(const std::string& operation, const HttpResponse& resp) {
  std::string code, message, rid;
  if (!ParseErrorDocument(resp.body, code, message, rid)) {
    code = CodeOfStatus(resp.status);
    message = StatusText(resp.status);
    if (const auto* r = resp.Find("x-amz-request-id")) rid = *r;
  }
  return MakeServiceError(operation, code, message, rid, resp.status);
}

time::Time ParseHttpDate(const std::string* v) {
  if (!v) return {};
  auto t = text::ParseTime(text::kRFC1123, *v);
  return t ? t->UTC() : time::Time{};
}

time::Time ParseIsoDate(std::string_view v) {
  auto t = text::ParseTime(text::kRFC3339, v);
  return t ? t->UTC() : time::Time{};
}

// A size the answer gives in the header or element named by what.
Result<int64_t> ParseSize(const std::string& operation, std::string_view what, std::string_view v) {
  std::optional<int64_t> n = text::ParseDecimalInt64(v);
  if (!n || *n < 0)
    return Errorf("S3 {}: {} {} is not a size from 0 to 9223372036854775807", operation, what, text::Quote(v));
  return *n;
}

Result<ObjectHead> HeadOf(const std::string& operation, const HttpResponse& resp) {
  ObjectHead h;
  if (const auto* v = resp.Find("content-length")) {
    auto n = ParseSize(operation, "Content-Length", *v);
    if (!n) return n.error();
    h.content_length = *n;
  }
  h.last_modified = ParseHttpDate(resp.Find("last-modified"));
  if (const auto* v = resp.Find("etag")) h.etag = *v;
  if (const auto* v = resp.Find("content-type")) h.content_type = *v;
  for (const http::Headers::Field& hd : resp.header.fields()) {
    std::string name = text::AsciiLower(hd.name);
    if (name.starts_with(kMetaPrefix)) h.metadata[name.substr(kMetaPrefix.size())] = hd.value;
  }
  return h;
}

void AddMetadata(std::vector<Header>& headers, const Metadata& md) {
  for (const auto& [k, v] : md) headers.push_back({std::string(kMetaPrefix) + k, v});
}

// Answers that say nothing about the request itself: the service was busy or failed, or nothing came.
// When nothing came, an unrepeatable request may still have been carried out, unless it never left.
bool Transient(const Error& err, bool repeatable) {
  if (IsNoAnswer(err)) return repeatable || NothingSent(err);
  const auto* d = err.As<ServiceError>();
  if (!d) return false;
  switch (d->status) {
    case 429: case 500: case 502: case 503: case 504: return true;
    default: break;
  }
  return d->code == "SlowDown" || d->code == "Throttling" || d->code == "RequestTimeout";
}

double RandomJitter() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
}

Error SleepUnlessDone(const sync::Context& ctx, std::chrono::nanoseconds d) {
  if (ctx.WaitFor(std::chrono::duration_cast<sync::Clock::duration>(d))) return ctx.Err();
  return Error();
}

Result<pugi::xml_document*> ParseXml(pugi::xml_document& doc, const std::string& operation,
                                     const std::string& body) {
  if (!doc.load_buffer(body.data(), body.size()))
    return Error::New("S3 " + operation + ": the answer is not a well-formed XML document");
  return &doc;
}

// An ETag without the double quotes that most services, though not all, put around it.
std::string_view Unquoted(std::string_view etag) {
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') return etag.substr(1, etag.size() - 2);
  return etag;
}

// The ETag the service gives the object it joins from these parts, unquoted: the MD5 of the parts' binary
// MD5s one after another, in hex, then "-" and the number of parts. Nothing when a part's ETag is no
// MD5 (as under some server-side encryptions), so that no object can be recognised as this upload's.
std::optional<std::string> MultipartETag(const std::vector<CompletedPart>& parts) {
  std::string digests;
  for (const auto& p : parts) {
    Result<std::string> md5 = text::HexDecode(Unquoted(p.etag));
    if (!md5 || md5->size() != 16) return std::nullopt;
    digests += *md5;
  }
  const util::Md5Digest joined = util::Md5Of({digests});
  return text::HexEncode(std::string_view(reinterpret_cast<const char*>(joined.data()), joined.size())) + "-" +
         std::to_string(parts.size());
}

}  // namespace

std::string ErrorCode(const Error& err) {
  const auto* d = err.As<ServiceError>();
  return d ? d->code : "";
}

bool IsNotFound(const Error& err) {
  std::string code = ErrorCode(err);
  return code == "NoSuchKey" || code == "NotFound";
}

bool IsPreconditionFailed(const Error& err) { return ErrorCode(err) == "PreconditionFailed"; }

std::chrono::nanoseconds RetryDelay(const RetryOptions& opts, int n, double jitter) {
  double ceiling = std::min(std::ldexp(1.0, std::clamp(n, 0, 62)), std::chrono::duration<double>(opts.max_backoff).count());
  double seconds = std::clamp(jitter, 0.0, 1.0) * std::max(ceiling, 0.0);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

Client::Client(ClientOptions opts)
    : opts_(std::move(opts)),
      transport_(opts_.http ? opts_.http : std::make_shared<HttpTransport>(opts_.transport)) {}

template <class T>
Result<T> Client::Retrying(const sync::Context& ctx, const std::string& operation, bool repeatable,
                           const std::function<Result<T>(bool& sent)>& attempt) {
  const int max = std::max(opts_.retry.max_attempts, 1);
  for (int n = 1;; ++n) {
    bool sent = false;  // a failure before the request went out (no credentials, say) is final
    Result<T> r = attempt(sent);
    if (r || !sent || n >= max || !Transient(r.error(), repeatable) || ctx.Done()) return r;
    auto delay = RetryDelay(opts_.retry, n, opts_.retry.jitter ? opts_.retry.jitter() : RandomJitter());
    // The failure's text names the operation, the host and the service's code, never the signed
    // address or a header.
    log::Default()->Debug("S3 request failed; trying again",
                          {"operation", operation, "attempt", n, "max_attempts", max, "delay", delay,
                           "error", r.error().Message()});
    Error waited = opts_.retry.sleep ? opts_.retry.sleep(ctx, delay) : SleepUnlessDone(ctx, delay);
    if (waited) return WrapMessage(waited, "S3 " + operation + ": " + waited.Message());
  }
}

Result<HttpRequest> Client::Build(const sync::Context& ctx, const Call& call) {
  if (!opts_.credentials) return Error::New("S3 " + call.operation + ": no credentials provider");
  auto creds = opts_.credentials->Retrieve(ctx);
  if (!creds) return WrapMessage(creds.error(), "S3 " + call.operation + ": " + creds.error().Message());
  EndpointOptions eo{opts_.region, opts_.base_endpoint, opts_.use_path_style, opts_.disable_https};
  auto addr = ResolveAddress(eo, call.bucket, call.key);
  if (!addr) return addr.error();

  SignInput in;
  in.method = call.method;
  in.host = addr->host;
  in.escaped_path = addr->escaped_path;
  in.query = call.query;
  in.headers = call.headers;
  in.payload_sha256_hex = call.body.empty() ? std::string(kEmptySha256) : util::Sha256Hex(call.body);
  in.amz_date = AmzDate(opts_.now ? opts_.now() : time::Time::FromSys(std::chrono::system_clock::now()));
  in.region = opts_.region;
  SignOutput signed_out = Sign(in, *creds);

  HttpRequest req = NewRequest(call.method, addr->Url(CanonicalQuery(call.query)), call.body);
  for (const Header& h : call.headers) req.header.Add(h.name, h.value);
  for (Header& h : signed_out.headers) req.header.Add(std::move(h.name), std::move(h.value));
  return req;
}

Result<HttpResponse> Client::Send(const sync::Context& ctx, const Call& call, int* reached) {
  return Retrying<HttpResponse>(ctx, call.operation, call.method != "POST", [&](bool& sent) -> Result<HttpResponse> {
    auto req = Build(ctx, call);
    if (!req) return req.error();
    sent = true;
    auto resp = transport_->Do(ctx, *req);
    if (reached && (resp || !NothingSent(resp.error()))) ++*reached;
    if (!resp) return WrapMessage(resp.error(), "S3 " + call.operation + ": " + resp.error().Message());
    if (resp->status / 100 != 2) return ErrorOfResponse(call.operation, *resp);
    std::string code, message, rid;
    if (call.error_in_success && ParseErrorDocument(resp->body, code, message, rid))
      return MakeServiceError(call.operation, code, message, rid, resp->status);
    return resp;
  });
}

Result<ObjectHead> Client::HeadObject(const sync::Context& ctx, const std::string& bucket, const std::string& key) {
  Call call{"HeadObject", "HEAD", bucket, key, {}, {}, {}};
  auto resp = Send(ctx, call);
  if (!resp) return resp.error();
  return HeadOf(call.operation, *resp);
}

Result<GetObjectOutput> Client::GetObject(const sync::Context& ctx, const std::string& bucket,
                                          const std::string& key) {
  Call call{"GetObject", "GET", bucket, key, {}, {}, {}};
  // Only the head is tried again: once the body flows, its failure ends the stream.
  return Retrying<GetObjectOutput>(ctx, call.operation, true, [&](bool& sent) -> Result<GetObjectOutput> {
    auto req = Build(ctx, call);
    if (!req) return req.error();
    sent = true;
    // The request must outlive the streamed transfer that reads it.
    auto held = std::make_shared<HttpRequest>(std::move(*req));
    auto resp = transport_->Stream(ctx, *held);
    if (!resp) return WrapMessage(resp.error(), "S3 GetObject: " + resp.error().Message());
    if (resp->head.status / 100 != 2) return ErrorOfResponse(call.operation, resp->head);
    auto head = HeadOf(call.operation, resp->head);
    if (!head) {
      (void)resp->body->Close();  // the answer is refused; how its transfer ends does not matter
      return head.error();
    }
    GetObjectOutput out;
    out.head = std::move(*head);
    // Keep the request alive with the body.
    struct Holder : io::ReadCloser {
      std::shared_ptr<HttpRequest> req;
      std::unique_ptr<io::ReadCloser> inner;
      io::IoResult Read(std::span<char> b) override { return inner->Read(b); }
      Error Close() override { return inner->Close(); }
      ~Holder() override { inner.reset(); }
    };
    auto h = std::make_unique<Holder>();
    h->req = held;
    h->inner = std::move(resp->body);
    out.body = std::move(h);
    return out;
  });
}

Result<std::string> Client::PutObject(const sync::Context& ctx, const PutObjectInput& in) {
  Call call{"PutObject", "PUT", in.bucket, in.key, {}, {}, in.body};
  if (!in.content_type.empty()) call.headers.push_back({"Content-Type", in.content_type});
  if (in.create_only) call.headers.push_back({"If-None-Match", "*"});
  AddMetadata(call.headers, in.metadata);
  auto resp = Send(ctx, call);
  if (!resp) return resp.error();
  const auto* etag = resp->Find("etag");
  return etag ? *etag : std::string();
}

Result<CopyObjectOutput> Client::CopyObject(const sync::Context& ctx, const CopyObjectInput& in) {
  Call call{"CopyObject", "PUT", in.bucket, in.key, {}, {}, {}, true};
  call.headers.push_back({"x-amz-copy-source", UriEncode(in.copy_source, true)});
  if (!in.metadata_directive.empty()) call.headers.push_back({"x-amz-metadata-directive", in.metadata_directive});
  AddMetadata(call.headers, in.metadata);
  auto resp = Send(ctx, call);
  if (!resp) return resp.error();
  pugi::xml_document doc;
  auto parsed = ParseXml(doc, call.operation, resp->body);
  if (!parsed) return parsed.error();
  auto r = doc.child("CopyObjectResult");
  CopyObjectOutput out;
  out.etag = r.child_value("ETag");
  out.last_modified = ParseIsoDate(r.child_value("LastModified"));
  return out;
}

Error Client::DeleteObject(const sync::Context& ctx, const std::string& bucket, const std::string& key) {
  auto resp = Send(ctx, {"DeleteObject", "DELETE", bucket, key, {}, {}, {}});
  return resp ? Error() : resp.error();
}

Result<ListObjectsV2Output> Client::ListObjectsV2(const sync::Context& ctx, const ListObjectsV2Input& in) {
  Call call{"ListObjectsV2", "GET", in.bucket, "", {{"list-type", "2"}}, {}, {}};
  if (!in.prefix.empty()) call.query.emplace_back("prefix", in.prefix);
  if (!in.delimiter.empty()) call.query.emplace_back("delimiter", in.delimiter);
  if (!in.continuation_token.empty()) call.query.emplace_back("continuation-token", in.continuation_token);
  if (!in.start_after.empty()) call.query.emplace_back("start-after", in.start_after);
  if (in.max_keys) call.query.emplace_back("max-keys", std::to_string(*in.max_keys));
  auto resp = Send(ctx, call);
  if (!resp) return resp.error();
  pugi::xml_document doc;
  auto parsed = ParseXml(doc, call.operation, resp->body);
  if (!parsed) return parsed.error();
  auto r = doc.child("ListBucketResult");
  if (!r) return Error::New("S3 ListObjectsV2: the answer has no ListBucketResult");
  ListObjectsV2Output out;
  for (auto c = r.child("Contents"); c; c = c.next_sibling("Contents")) {
    Object o;
    o.key = c.child_value("Key");
    o.last_modified = ParseIsoDate(c.child_value("LastModified"));
    o.etag = c.child_value("ETag");
    if (auto e = c.child("Size")) {
      auto size = ParseSize(call.operation, "<Size>", e.child_value());
      if (!size) return size.error();
      o.size = *size;
    }
    o.storage_class = c.child_value("StorageClass");
    out.contents.push_back(std::move(o));
  }
  for (auto c = r.child("CommonPrefixes"); c; c = c.next_sibling("CommonPrefixes"))
    out.common_prefixes.emplace_back(c.child_value("Prefix"));
  out.is_truncated = std::string_view(r.child_value("IsTruncated")) == "true";
  out.next_continuation_token = r.child_value("NextContinuationToken");
  return out;
}

Error Client::CreateBucket(const sync::Context& ctx, const std::string& bucket) {
  std::string body;
  // us-east-1 is the one region that refuses an explicit location.
  if (!opts_.region.empty() && opts_.region != "us-east-1")
    body = "<CreateBucketConfiguration xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><LocationConstraint>" +
           opts_.region + "</LocationConstraint></CreateBucketConfiguration>";
  auto resp = Send(ctx, {"CreateBucket", "PUT", bucket, "", {}, {}, body});
  return resp ? Error() : resp.error();
}

Error Client::DeleteBucket(const sync::Context& ctx, const std::string& bucket) {
  auto resp = Send(ctx, {"DeleteBucket", "DELETE", bucket, "", {}, {}, {}});
  return resp ? Error() : resp.error();
}

Result<std::string> Client::CreateMultipartUpload(const sync::Context& ctx, const PutObjectInput& in) {
  Call call{"CreateMultipartUpload", "POST", in.bucket, in.key, {{"uploads", ""}}, {}, {}};
  if (!in.content_type.empty()) call.headers.push_back({"Content-Type", in.content_type});
  AddMetadata(call.headers, in.metadata);
  auto resp = Send(ctx, call);
  if (!resp) return resp.error();
  pugi::xml_document doc;
  auto parsed = ParseXml(doc, call.operation, resp->body);
  if (!parsed) return parsed.error();
  std::string id = doc.child("InitiateMultipartUploadResult").child_value("UploadId");
  if (id.empty()) return Error::New("S3 CreateMultipartUpload: the answer has no UploadId");
  return id;
}

Result<std::string> Client::UploadPart(const sync::Context& ctx, const std::string& bucket, const std::string& key,
                                       const std::string& upload_id, int part_number, std::string_view body) {
  auto resp = Send(ctx, {"UploadPart", "PUT", bucket, key,
                         {{"partNumber", std::to_string(part_number)}, {"uploadId", upload_id}}, {}, body});
  if (!resp) return resp.error();
  const auto* etag = resp->Find("etag");
  if (!etag) return Error::New("S3 UploadPart: the answer has no ETag");
  return *etag;
}

Error Client::CompleteMultipartUpload(const sync::Context& ctx, const std::string& bucket, const std::string& key,
                                      const std::string& upload_id, const std::vector<CompletedPart>& parts,
                                      const CompleteOptions& opts) {
  pugi::xml_document doc;
  auto root = doc.append_child("CompleteMultipartUpload");
  root.append_attribute("xmlns") = "http://s3.amazonaws.com/doc/2006-03-01/";
  for (const auto& p : parts) {
    auto part = root.append_child("Part");
    part.append_child("PartNumber").text() = p.part_number;
    part.append_child("ETag").text() = p.etag.c_str();
  }
  struct StringSink : pugi::xml_writer {
    std::string s;
    void write(const void* data, size_t size) override { s.append(static_cast<const char*>(data), size); }
  } sink;
  doc.save(sink, "", pugi::format_raw);
  Call call{"CompleteMultipartUpload", "POST", bucket, key, {{"uploadId", upload_id}}, {}, sink.s, true};
  if (opts.create_only) call.headers.push_back({"If-None-Match", "*"});
  int reached = 0;
  auto resp = Send(ctx, call, &reached);
  if (resp) return Error();
  const Error& err = resp.error();
  // The parts may have been joined though no answer said so: the last try may have reached the service
  // and no answer came, or a try that reached it failed and the repeat finds the upload gone.
  const bool may_have_joined =
      (IsNoAnswer(err) && !NothingSent(err)) || (reached > 1 && ErrorCode(err) == "NoSuchUpload");
  if (opts.size && may_have_joined) {
    // Another writer's object of the same size may stand there: the ETag tells the parts apart.
    auto head = HeadObject(ctx, bucket, key);
    const std::optional<std::string> etag = MultipartETag(parts);
    if (head && head->content_length == *opts.size && etag && Unquoted(head->etag) == *etag) return Error();
  }
  return err;
}

Error Client::AbortMultipartUpload(const sync::Context& ctx, const std::string& bucket, const std::string& key,
                                   const std::string& upload_id) {
  auto resp = Send(ctx, {"AbortMultipartUpload", "DELETE", bucket, key, {{"uploadId", upload_id}}, {}, {}});
  return resp ? Error() : resp.error();
}

}  // namespace qv::s3
