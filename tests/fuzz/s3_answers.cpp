// S3 answers into the client, through a transport that gives the input as every answer. The input is
// one byte choosing the operation, two bytes of status (100..599), header lines "name: value" up to an
// empty line, then the body. Whatever the bytes, the call returns a value or an error and never
// crashes or hangs; an answer whose status is not 2xx is a service error of that status with a code;
// an error document inside a 2xx answer to a copy or a completion is never taken for success; a size
// that is returned is never negative and is the Content-Length as written; a streamed body reads back
// as sent; an operation asks at most three times; and every error text names its operation.
#include <pugixml.hpp>

#include "foundation/text/number.h"
#include "fuzz_check.h"
#include "runtime/s3/client.h"
#include "tests/support/s3_canned_transport.h"

namespace {

using qv::testing::CannedS3Transport;

constexpr const char* kOperations[] = {"HeadObject", "GetObject", "ListObjectsV2", "CopyObject",
                                       "CompleteMultipartUpload", "CreateMultipartUpload", "PutObject",
                                       "UploadPart", "DeleteObject"};

CannedS3Transport::Answer AnswerOf(std::string_view in) {
  CannedS3Transport::Answer a;
  a.status = 100 + (static_cast<unsigned char>(in[0]) | static_cast<unsigned char>(in[1]) << 8) % 500;
  auto [head, body] = qv::fuzz::SplitInput(in.substr(2), "\n\n");
  a.body = std::string(body);
  // As the real transport gives them: names in lower case, values without surrounding blanks.
  while (!head.empty()) {
    size_t end = head.find('\n');
    std::string_view line = head.substr(0, end);
    head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string name(line.substr(0, colon));
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
    a.headers.push_back({std::move(name), std::string(value)});
  }
  return a;
}

bool HoldsErrorDocument(const std::string& body) {
  pugi::xml_document doc;
  return doc.load_buffer(body.data(), body.size()) && *doc.child("Error").child_value("Code");
}

std::string ReadAll(qv::io::ReadCloser& r) {
  std::string out;
  qv::io::StringWriter w(out);
  auto res = qv::io::Copy(w, r);
  QV_FUZZ_CHECK(!res.err);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in = qv::fuzz::AsText(data, size);
  if (in.size() < 3) return 0;
  const std::string op = kOperations[static_cast<unsigned char>(in[0]) % std::size(kOperations)];
  CannedS3Transport::Answer answer = AnswerOf(in.substr(1));

  qv::s3::ClientOptions o;
  o.region = "us-east-1";
  o.credentials = qv::s3::StaticCredentials({"AKID", "secret", "", {}, ""});
  o.base_endpoint = "http://127.0.0.1:1";
  o.use_path_style = true;
  auto transport = std::make_shared<CannedS3Transport>(std::vector<CannedS3Transport::Answer>{answer});
  o.http = transport;
  o.retry.sleep = [](const qv::sync::Context&, std::chrono::nanoseconds) { return qv::Error(); };
  qv::s3::Client client(o);
  const qv::sync::Context ctx;

  std::optional<int64_t> size_read;
  qv::Error err;
  if (op == "HeadObject" || op == "GetObject") {
    if (op == "HeadObject") {
      auto r = client.HeadObject(ctx, "bkt", "k");
      if (r) size_read = r->content_length;
      err = r.error();
    } else {
      auto r = client.GetObject(ctx, "bkt", "k");
      if (r) {
        size_read = r->head.content_length;
        QV_FUZZ_CHECK(ReadAll(*r->body) == answer.body);
        QV_FUZZ_CHECK(!r->body->Close());
      }
      err = r.error();
    }
    if (!err) {
      for (const auto& h : answer.headers) {
        if (h.name != "content-length") continue;
        QV_FUZZ_CHECK(qv::text::ParseDecimalInt64(h.value) == size_read);
        break;
      }
    }
  } else if (op == "ListObjectsV2") {
    auto r = client.ListObjectsV2(ctx, {"bkt", "p/", "", "", "", {}});
    if (r)
      for (const auto& obj : r->contents) QV_FUZZ_CHECK(obj.size >= 0);
    err = r.error();
  } else if (op == "CopyObject") {
    err = client.CopyObject(ctx, {"bkt", "k2", "bkt/k", "REPLACE", {}}).error();
  } else if (op == "CompleteMultipartUpload") {
    err = client.CompleteMultipartUpload(ctx, "bkt", "k", "u", {{1, "\"e\""}});
  } else if (op == "CreateMultipartUpload") {
    auto r = client.CreateMultipartUpload(ctx, {"bkt", "k", {}, "", {}});
    if (r) QV_FUZZ_CHECK(!r->empty());
    err = r.error();
  } else if (op == "PutObject") {
    err = client.PutObject(ctx, {"bkt", "k", "body", "", {}}).error();
  } else if (op == "UploadPart") {
    err = client.UploadPart(ctx, "bkt", "k", "u", 1, "part").error();
  } else {
    err = client.DeleteObject(ctx, "bkt", "k");
  }

  if (size_read) QV_FUZZ_CHECK(*size_read >= 0);
  if (answer.status / 100 != 2) {
    QV_FUZZ_CHECK(err);
    const auto* d = err.As<qv::s3::ServiceError>();
    QV_FUZZ_CHECK(d && d->status == answer.status && !d->code.empty());
  } else if ((op == "CopyObject" || op == "CompleteMultipartUpload") && HoldsErrorDocument(answer.body)) {
    QV_FUZZ_CHECK(err);
    QV_FUZZ_CHECK(!qv::s3::ErrorCode(err).empty());
  }
  if (err) QV_FUZZ_CHECK(err.Message().rfind("S3 " + op + ": ", 0) == 0);
  QV_FUZZ_CHECK(!transport->Requests().empty() && transport->Requests().size() <= 3);
  return 0;
}
