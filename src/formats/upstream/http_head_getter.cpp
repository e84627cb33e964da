#include "formats/upstream/http_head_getter.h"

#include "foundation/text/base64.h"
#include "foundation/text/case.h"
#include "foundation/text/hex.h"
#include "foundation/text/number.h"
#include "foundation/text/time_layout.h"
#include "foundation/url/url.h"
#include "foundation/util/compute_md5.h"
#include "platform/files.h"

namespace qv::upstream {
namespace {

// The C library's asctime form.
constexpr std::string_view kAsctimeLayout = "Mon Jan _2 15:04:05 2006";

class EmptyBody : public io::ReadCloser {
 public:
  io::IoResult Read(std::span<char>) override { return {0, io::Eof()}; }
  Error Close() override { return {}; }
};

Response MadeUp(int status, Error body_err) {
  Response r;
  r.status = status;
  r.body = std::make_shared<GetterReadCloser>(std::move(body_err));
  return r;
}

}  // namespace

io::IoResult GetterReadCloser::Read(std::span<char>) {
  return {0, err_ ? err_ : Error::New("not implemented")};
}

Result<std::shared_ptr<s3::Client>> S3ClientOnce::Get() {
  std::call_once(once_, [this] {
    auto made = make_();
    if (made) {
      client_ = std::move(*made);
    } else {
      err_ = made.error();
    }
  });
  if (err_) return err_;
  return client_;
}

Result<std::shared_ptr<s3::Client>> NewSharedConfigS3Client(const s3::LoadOptions& load, s3::ClientOptions base) {
  auto shared = s3::LoadSharedConfig(load);
  if (!shared) return WrapMessage(shared.error(), "failed to load AWS config: " + shared.error().Message());
  base.region = shared->region.empty() ? "us-east-1" : shared->region;
  base.credentials = shared->credentials;
  return std::make_shared<s3::Client>(std::move(base));
}

S3ClientOnce& ProcessS3Client() {
  static S3ClientOnce once([] { return NewSharedConfigS3Client(); });
  return once;
}

Result<Response> DefaultHttpHeadGetter::Head(const sync::Context& ctx, const std::string& address) {
  auto u = url::ParseRequestURI(address);
  if (!u) {
    Error shown = url::HidePasswordInError(u.error());
    return WrapMessage(shown, "error parsing address `" + url::HidePasswordInText(address) + "`: " + shown.Message());
  }
  const std::string scheme = text::ToLower(u->Scheme);
  if (scheme == "s3") {
    std::string key = u->Path;
    if (!key.empty() && key.front() == '/') key.erase(0, 1);
    return HeadS3(ctx, u->Host, key);
  }
  if (scheme == "file") {
    // The decoded path: a file whose name holds a blank is found under that name.
    std::string path = u->Path;
    if (path.size() > 6 && path.rfind("file://", 0) == 0) path.erase(0, 7);
    return HeadFile(path);
  }
  return HeadHttp(ctx, address, u->String());
}

Result<Response> DefaultHttpHeadGetter::HeadHttp(const sync::Context& ctx, const std::string& address,
                                                 const std::string& shown) {
  s3::HttpRequest req = s3::NewRequest("HEAD", address);
  if (!user.empty() || !password.empty())
    req.header.Add("Authorization", "Basic " + text::kStdEncoding.Encode(user + ":" + password));
  sync::Context bound = ctx;
  sync::CancelFunc cancel = [] {};
  if (Client.timeout.count() > 0)
    std::tie(bound, cancel) = sync::WithTimeout(ctx, std::chrono::duration_cast<sync::Clock::duration>(Client.timeout));
  auto answer = Client.transport->Do(bound, req);
  cancel();
  if (!answer) return answer.error();
  Response r;
  r.status = answer->status;
  for (const http::Headers::Field& h : answer->header.fields()) r.header.Add(h.name, h.value);
  if (const std::string* n = answer->Find("content-length")) {
    std::optional<int64_t> length = text::ParseDecimalInt64(*n);
    r.content_length = length && *length >= 0 ? *length : -1;  // a length that is no size is not known
  }
  r.body = std::make_shared<EmptyBody>();
  r.request_url = shown;
  return r;
}

Result<Response> DefaultHttpHeadGetter::HeadS3(const sync::Context& ctx, const std::string& bucket,
                                               const std::string& key) {
  auto client = s3->Get();
  if (!client) return client.error();
  auto head = (*client)->HeadObject(ctx, bucket, key);
  if (!head) {
    const std::string& text = head.error().Message();
    // The service's code alone tells a missing object: the whole message may name a key that holds the
    // same words (".../NotFound.txt").
    if (s3::IsNotFound(head.error()))
      return MadeUp(404, WrapMessage(head.error(), "S3 object does not exist: " + text));
    return WrapMessage(head.error(), "S3 HeadObject failed: " + text);
  }
  Response r = MadeUp(200, {});
  r.content_length = head->content_length;
  if (!head->etag.empty()) r.header.Add("ETag", head->etag);
  if (!head->last_modified.IsZero())
    r.header.Add("Last-Modified", text::FormatTime(head->last_modified, kAsctimeLayout));
  return r;
}

Result<Response> HeadFile(const std::string& path) {
  auto digest = util::ComputeMd5(path);
  if (!digest) {
    if (IsNotExist(digest.error()))
      return MadeUp(404, WrapMessage(digest.error(), "directory does not exist: " + digest.error().Message()));
    return digest.error();
  }
  Response r = MadeUp(200, {});
  r.content_length = 0;
  r.header.Add("ETag", text::HexEncode(std::string_view(reinterpret_cast<const char*>(digest->data()), digest->size())));
  platform::FileStatus st;
  if (!platform::Status(path, &st)) {
    r.content_length = st.size;
    time::Time mtime = time::Time::FromUnix(st.modified / 1000000000, st.modified % 1000000000).Local();
    r.header.Add("Last-Modified", text::FormatTime(mtime, kAsctimeLayout));
  }
  return r;
}

}  // namespace qv::upstream
