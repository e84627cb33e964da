#include "runtime/s3/addressing.h"

#include <cctype>

#include "foundation/url/url.h"
#include "runtime/s3/sigv4.h"

namespace qv::s3 {

std::string Address::Url(std::string_view canonical_query) const {
  std::string u = scheme + "://" + host + escaped_path;
  if (!canonical_query.empty()) u += "?" + std::string(canonical_query);
  return u;
}

bool VirtualHostable(std::string_view bucket, bool https) {
  if (bucket.size() < 3 || bucket.size() > 63) return false;
  if (bucket.front() == '-' || bucket.back() == '-' || bucket.front() == '.' || bucket.back() == '.') return false;
  for (char c : bucket) {
    if (c == '.' && https) return false;
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' ||
          c == '.'))
      return false;
  }
  return true;
}

Result<Address> ResolveAddress(const EndpointOptions& opts, std::string_view bucket, std::string_view key) {
  Address a;
  std::string base_path;
  if (opts.base_endpoint.empty()) {
    a.scheme = opts.disable_https ? "http" : "https";
    a.host = "s3." + opts.region + ".amazonaws.com";
  } else {
    std::string raw = opts.base_endpoint;
    if (raw.find("://") == std::string::npos) raw = (opts.disable_https ? "http://" : "https://") + raw;
    auto u = url::Parse(raw);
    if (!u) {
      Error shown = url::HidePasswordInError(u.error());
      return WrapMessage(shown, "invalid S3 endpoint: " + shown.Message());
    }
    if ((u->Scheme != "http" && u->Scheme != "https") || u->Host.empty())
      return Error::New("invalid S3 endpoint \"" + url::HidePasswordInText(opts.base_endpoint) +
                        "\": want http(s)://host[:port]");
    a.scheme = u->Scheme;
    a.host = u->Host;
    base_path = u->EscapedPath();
    while (!base_path.empty() && base_path.back() == '/') base_path.pop_back();
  }
  std::string escaped_key = UriEncode(key, true);
  bool vhost = !opts.use_path_style && !bucket.empty() && VirtualHostable(bucket, a.scheme == "https");
  if (vhost) {
    a.host = std::string(bucket) + "." + a.host;
    a.escaped_path = base_path + "/" + escaped_key;
  } else {
    a.escaped_path = base_path + "/" + UriEncode(bucket, false);
    if (!key.empty()) a.escaped_path += "/" + escaped_key;
  }
  return a;
}

}  // namespace qv::s3
