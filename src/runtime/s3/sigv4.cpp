#include "runtime/s3/sigv4.h"

#include <algorithm>
#include <cctype>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "foundation/text/case.h"
#include "foundation/util/sha256_hex.h"
#include "foundation/text/hex.h"
#include "foundation/text/time_layout.h"

namespace qv::s3 {
namespace {

bool Unreserved(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Leading and trailing blanks removed, inner runs of blanks made one space.
std::string CanonicalHeaderValue(std::string_view v) {
  std::string out;
  bool pending_space = false;
  for (char c : v) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string UriEncode(std::string_view s, bool keep_slash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c) || (keep_slash && c == '/')) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string CanonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
  std::vector<std::pair<std::string, std::string>> enc;
  enc.reserve(query.size());
  for (const auto& [k, v] : query) enc.emplace_back(UriEncode(k, false), UriEncode(v, false));
  std::sort(enc.begin(), enc.end());
  std::string out;
  for (const auto& [k, v] : enc) {
    if (!out.empty()) out.push_back('&');
    out += k;
    out.push_back('=');
    out += v;
  }
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
       data.size(), md, &n);
  return std::string(reinterpret_cast<const char*>(md), n);
}

std::string AmzDate(const time::Time& t) { return text::FormatTime(t.UTC(), "20060102T150405Z"); }

SignOutput Sign(const SignInput& in, const Credentials& creds) {
  std::vector<Header> added{{"host", in.host},
                            {"x-amz-content-sha256", in.payload_sha256_hex},
                            {"x-amz-date", in.amz_date}};
  if (!creds.session_token.empty()) added.push_back({"x-amz-security-token", creds.session_token});

  // Lower-cased names, sorted; repeated names join their values with commas in order.
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& h : added) all.emplace_back(h.name, CanonicalHeaderValue(h.value));
  for (const auto& h : in.headers) all.emplace_back(text::AsciiLower(h.name), CanonicalHeaderValue(h.value));
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string canonical_headers, signed_headers;
  for (size_t i = 0; i < all.size();) {
    std::string value = all[i].second;
    size_t j = i + 1;
    for (; j < all.size() && all[j].first == all[i].first; ++j) value += "," + all[j].second;
    canonical_headers += all[i].first + ":" + value + "\n";
    if (!signed_headers.empty()) signed_headers.push_back(';');
    signed_headers += all[i].first;
    i = j;
  }

  SignOutput out;
  out.canonical_request = in.method + "\n" + (in.escaped_path.empty() ? "/" : in.escaped_path) + "\n" +
                          CanonicalQuery(in.query) + "\n" + canonical_headers + "\n" + signed_headers + "\n" +
                          in.payload_sha256_hex;
  std::string day = in.amz_date.substr(0, 8);
  std::string scope = day + "/" + in.region + "/" + in.service + "/aws4_request";
  out.string_to_sign = "AWS4-HMAC-SHA256\n" + in.amz_date + "\n" + scope + "\n" + util::Sha256Hex(out.canonical_request);
  std::string k = HmacSha256("AWS4" + creds.secret_access_key, day);
  k = HmacSha256(k, in.region);
  k = HmacSha256(k, in.service);
  k = HmacSha256(k, "aws4_request");
  out.signature = text::HexEncode(HmacSha256(k, out.string_to_sign));
  out.headers = std::move(added);
  out.headers.push_back({"Authorization", "AWS4-HMAC-SHA256 Credential=" + creds.access_key_id + "/" + scope +
                                              ", SignedHeaders=" + signed_headers + ", Signature=" + out.signature});
  return out;
}

}  // namespace qv::s3
