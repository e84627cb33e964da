#include "http/proxy_env.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "foundation/text/case.h"
#include "foundation/text/quote.h"
#include "foundation/text/strings.h"
#include "platform/files.h"
#include "platform/network.h"

namespace qv::http {

namespace {

std::string FirstSet(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> v = env(name);
    if (v && !v->empty()) return *v;
  }
  return {};
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 mapped), or nothing.
std::optional<std::array<unsigned char, 16>> ParseIp(std::string_view text) {
  std::string s(text);
  if (s.size() > 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
  std::array<unsigned char, 16> out{};
  unsigned char v4[4];
  if (platform::ParseIPv4(s, v4)) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, v4, 4);
    return out;
  }
  if (platform::ParseIPv6(s, out.data())) return out;
  return std::nullopt;
}

bool IsV4(const std::array<unsigned char, 16>& ip) {
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(ip.data(), kPrefix, 12) == 0;
}

bool IsLoopback(const std::array<unsigned char, 16>& ip) {
  if (IsV4(ip)) return ip[12] == 127;
  static constexpr std::array<unsigned char, 16> kOne = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip == kOne;
}

// Whether ip lies in the network "address/bits". An entry that does not parse as one (no digits
// after "/", a length beyond the address's) holds nothing; an IPv6 network holds no IPv4 address.
bool InCidr(const std::array<unsigned char, 16>& ip, std::string_view cidr) {
  size_t slash = cidr.find('/');
  auto net = ParseIp(cidr.substr(0, slash));
  if (!net) return false;
  std::string_view length = cidr.substr(slash + 1);
  if (length.empty()) return false;
  int bits = 0;
  for (char c : length) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
    if (bits > 128) return false;  // beyond any address, and before the sum can overflow
  }
  if (IsV4(*net) != IsV4(ip)) return false;
  if (IsV4(*net)) {
    if (bits > 32) return false;
    bits += 96;
  } else if (bits > 128) {
    return false;
  }
  for (int i = 0; i < bits; ++i) {
    size_t byte = static_cast<size_t>(i / 8);
    int mask = 0x80 >> (i % 8);
    if ((ip[byte] & mask) != ((*net)[byte] & mask)) return false;
  }
  return true;
}

// Splits "host:port" or "[v6]:port"; the port is empty when there is none.
std::pair<std::string, std::string> SplitHostPort(std::string_view addr) {
  if (!addr.empty() && addr.front() == '[') {
    size_t close = addr.find(']');
    if (close != std::string_view::npos) {
      std::string port;
      if (close + 1 < addr.size() && addr[close + 1] == ':') port = std::string(addr.substr(close + 2));
      return {std::string(addr.substr(1, close - 1)), port};
    }
  }
  size_t colon = addr.rfind(':');
  if (colon != std::string_view::npos && addr.find(':') == colon)
    return {std::string(addr.substr(0, colon)), std::string(addr.substr(colon + 1))};
  return {std::string(addr), ""};
}

// A NO_PROXY entry's host and port ("host", "host:port", "[host]", "[host]:port"); nothing when it
// has another form, such as a bracket never closed, text after the "]", or a ":" without a port.
std::optional<std::pair<std::string, std::string>> ParseEntry(std::string_view entry) {
  if (!entry.empty() && entry.front() == '[') {
    size_t close = entry.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = entry.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || after.size() == 1)) return std::nullopt;
    return std::pair{std::string(entry.substr(1, close - 1)), std::string(after.empty() ? after : after.substr(1))};
  }
  size_t colon = entry.rfind(':');
  if (colon != std::string_view::npos && entry.find(':') == colon && colon + 1 == entry.size()) return std::nullopt;
  return SplitHostPort(entry);
}

// Names compare by ASCII case only: a Unicode fold would take distinct bytes (any two invalid ones,
// or "k" and the Kelvin sign) for one name.
bool UseProxy(const std::string& no_proxy, std::string host, const std::string& port) {
  host = text::AsciiLower(host);
  if (host == "localhost") return false;
  auto ip = ParseIp(host);
  if (ip && IsLoopback(*ip)) return false;
  for (std::string_view entry : text::Split(no_proxy, ",")) {
    std::string e = text::AsciiLower(text::TrimSpace(entry));
    if (e.empty()) continue;
    if (e == "*") return false;
    if (e.find('/') != std::string::npos) {
      if (ip && InCidr(*ip, e)) return false;
      continue;
    }
    auto parsed = ParseEntry(e);
    if (!parsed) continue;
    auto& [e_host, e_port] = *parsed;
    // No host (":80", "[]"): nothing to match, not even a name that ends in ".".
    if (e_host.empty()) continue;
    if (!e_port.empty() && e_port != port) continue;
    if (auto e_ip = ParseIp(e_host)) {
      if (ip && *ip == *e_ip) return false;
      continue;
    }
    if (e_host.starts_with("*.")) e_host = e_host.substr(1);
    if (e_host.starts_with(".")) {
      // ".example.com" matches the sub-domains only.
      if (host.ends_with(e_host)) return false;
    } else if (host == e_host || host.ends_with("." + e_host)) {
      return false;
    }
  }
  return true;
}

// The proxy is named in the error without its password.
Error InvalidProxy(std::string_view proxy, const Error& cause) {
  return Error::New("invalid proxy address " + text::Quote(url::HidePasswordInText(proxy)) + ": " +
                    url::HidePasswordInError(cause).Message());
}

}  // namespace

std::optional<std::string> ProcessEnv(const std::string& name) {
  return platform::EnvironmentValue(name);
}

ProxyConfig ProxyConfig::FromEnv(const EnvLookup& env) {
  ProxyConfig c;
  c.http_proxy = FirstSet(env, "HTTP_PROXY", "http_proxy");
  c.https_proxy = FirstSet(env, "HTTPS_PROXY", "https_proxy");
  c.no_proxy = FirstSet(env, "NO_PROXY", "no_proxy");
  std::optional<std::string> cgi = env("REQUEST_METHOD");
  c.cgi = cgi && !cgi->empty();
  return c;
}

Result<std::string> ProxyConfig::ProxyFor(const url::URL& target) const {
  std::string proxy;
  if (target.Scheme == "https") {
    proxy = https_proxy;
  } else if (target.Scheme == "http") {
    proxy = http_proxy;
    if (!proxy.empty() && cgi)
      return Error::New("refusing to use HTTP_PROXY value in CGI environment");
  }
  if (proxy.empty()) return std::string();
  auto [host, port] = SplitHostPort(target.Host);
  if (port.empty()) port = target.Scheme == "https" ? "443" : "80";
  if (!UseProxy(no_proxy, host, port)) return std::string();

  static constexpr std::string_view kSchemes[] = {"http", "https", "socks5", "socks5h"};
  auto parsed = url::Parse(proxy);
  bool known = false;
  if (parsed)
    for (std::string_view s : kSchemes) known = known || parsed->Scheme == s;
  if (!parsed || !known) {
    // A bare "host:port" means an HTTP proxy. A value that names its scheme and does not parse is not
    // read again: the second text would put a scheme before its own, and its error would be about that.
    // When both readings fail, the first one's error is the one to report.
    if (!parsed && proxy.find("://") != std::string::npos) return InvalidProxy(proxy, parsed.error());
    auto bare = url::Parse("http://" + proxy);
    if (!bare) return InvalidProxy(proxy, parsed ? bare.error() : parsed.error());
    parsed = std::move(bare);
  }
  // Its credentials are handed on as they decode, and a C string ends at a NUL byte: one in them would
  // send other credentials than those given, or none.
  if (const auto& user = parsed->User;
      user && (user->username.find('\0') != std::string::npos ||
               (user->password && user->password->find('\0') != std::string::npos)))
    return InvalidProxy(proxy, Error::New("net/url: invalid userinfo"));
  return parsed->String();
}

}  // namespace qv::http
