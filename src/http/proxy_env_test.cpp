#include "http/proxy_env.h"

#include <gtest/gtest.h>

#include "http/headers.h"
#include "http/http_test_support.h"

namespace qv::http {
namespace {

TEST(ProxyConfig, ChoiceForATarget) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string target;
    std::string proxy;  // empty: direct
  };
  const std::map<std::string, std::string> both = {{"http_proxy", "http://p:3128"}, {"https_proxy", "http://s:3129"}};
  auto with = [](std::map<std::string, std::string> env, std::string key, std::string value) {
    env[key] = value;
    return env;
  };
  std::vector<Case> cases = {
      {both, "http://pkgs.example.com/x", "http://p:3128"},
      {both, "https://pkgs.example.com/x", "http://s:3129"},
      {{}, "https://pkgs.example.com/x", ""},
      {{{"HTTPS_PROXY", "http://upper:1"}, {"https_proxy", "http://lower:1"}}, "https://a.com", "http://upper:1"},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}}, "https://a.com", "http://lower:1"},
      {{{"http_proxy", "proxy.corp:8080"}}, "http://a.com", "http://proxy.corp:8080"},
      {both, "http://localhost:4242/x", ""},
      {both, "http://127.0.0.9/x", ""},
      {both, "http://[::1]:80/x", ""},
      {with(both, "NO_PROXY", "*"), "http://a.com", ""},
      {with(both, "no_proxy", "example.com"), "http://pkgs.example.com", ""},
      {with(both, "no_proxy", "example.com"), "http://example.com", ""},
      {with(both, "no_proxy", "example.com"), "http://badexample.com", "http://p:3128"},
      {with(both, "no_proxy", ".example.com"), "http://example.com", "http://p:3128"},
      {with(both, "no_proxy", "*.example.com"), "http://a.example.com", ""},
      {with(both, "no_proxy", "a.com:8080"), "http://a.com:8080", ""},
      {with(both, "no_proxy", "a.com:8080"), "http://a.com", "http://p:3128"},
      {with(both, "no_proxy", "10.0.0.0/8, 192.168.1.5"), "http://10.1.2.3", ""},
      {with(both, "no_proxy", "10.0.0.0/8, 192.168.1.5"), "http://192.168.1.5:81", ""},
      {with(both, "no_proxy", "10.0.0.0/8, 192.168.1.5"), "http://11.0.0.1", "http://p:3128"},
      {with(both, "REQUEST_METHOD", "GET"), "https://a.com", "http://s:3129"},
      {with(both, "no_proxy", "::/0"), "http://[2001:db8::1]/x", ""},
      {with(both, "no_proxy", "10.0.0.0/32"), "http://10.0.0.0", ""},
      // An entry that does not parse matches nothing; an IPv6 network holds no IPv4 address.
      {with(both, "no_proxy", "10.0.0.0/"), "http://11.0.0.1", "http://p:3128"},
      {with(both, "no_proxy", "10.0.0.0/33"), "http://10.0.0.1", "http://p:3128"},
      {with(both, "no_proxy", "10.0.0.0/4294967296"), "http://11.0.0.1", "http://p:3128"},
      {with(both, "no_proxy", "10.0.0.0/4294967304"), "http://11.0.0.1", "http://p:3128"},
      {with(both, "no_proxy", "10.0.0.0/99999999999999999999"), "http://11.0.0.1", "http://p:3128"},
      {with(both, "no_proxy", "10.0.0.0/+8"), "http://10.0.0.1", "http://p:3128"},
      {with(both, "no_proxy", "::/0"), "http://11.0.0.1", "http://p:3128"},
      {with(both, "no_proxy", "/8"), "http://11.0.0.1", "http://p:3128"},
      // An entry without a host matches no host, also not one that ends in ".".
      {with(both, "no_proxy", ":80"), "http://a.com./x", "http://p:3128"},
      {with(both, "no_proxy", "[]"), "http://a.com./x", "http://p:3128"},
      {with(both, "no_proxy", "[]:80"), "http://a.com./x", "http://p:3128"},
      // Nor does a bracketed host with anything but a port after it, or one never closed.
      {with(both, "no_proxy", "[a.com]junk"), "http://a.com/x", "http://p:3128"},
      {with(both, "no_proxy", "[2001:db8::1]junk"), "http://[2001:db8::1]/x", "http://p:3128"},
      {with(both, "no_proxy", "[a.com]:"), "http://a.com/x", "http://p:3128"},
      {with(both, "no_proxy", "[2001:db8::1]:"), "http://[2001:db8::1]/x", "http://p:3128"},
      {with(both, "no_proxy", "a.com:"), "http://a.com/x", "http://p:3128"},
      {with(both, "no_proxy", "["), "http://a.com/x", "http://p:3128"},
      {with(both, "no_proxy", "[a.com"), "http://a.com/x", "http://p:3128"},
      {with(both, "no_proxy", "[a.com]"), "http://a.com/x", ""},
      {with(both, "no_proxy", "[2001:db8::1]:80"), "http://[2001:db8::1]/x", ""},
      // Names compare by ASCII case only: an invalid byte is itself, and the Kelvin sign is no "k".
      {with(both, "no_proxy", "EXAMPLE.com"), "http://pkgs.Example.COM", ""},
      {with(both, "no_proxy", "\x80"), "http://%9C/x", "http://p:3128"},
      {with(both, "no_proxy", "\xe2\x84\xaa.com"), "http://k.com/x", "http://p:3128"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto target = url::Parse(c.target);
    ASSERT_TRUE(target);
    Result<std::string> proxy = ProxyConfig::FromEnv(testing::FixedEnv(c.env)).ProxyFor(*target);
    ASSERT_TRUE(proxy) << proxy.error().Message();
    EXPECT_EQ(*proxy, c.proxy);
  }
}

TEST(Headers, NamesCompareByAsciiCaseOnly) {
  Headers h;
  h.Add("content-type", "a");
  h.Add("k", "b");
  h.Add("\x80", "c");
  EXPECT_EQ(h.Get("Content-Type"), "a");
  EXPECT_EQ(h.Get("K"), "b");
  EXPECT_FALSE(h.Has("\xe2\x84\xaa"));  // the Kelvin sign, which Unicode folds to "k"
  EXPECT_FALSE(h.Has("\x9c"));            // another invalid byte
  h.Set("\xe2\x84\xaa", "d");
  EXPECT_EQ(h.Get("k"), "b");
  h.Del("\x81");
  EXPECT_EQ(h.fields().size(), 4u);
}

TEST(ProxyConfig, HttpProxyRefusedUnderCgi) {
  auto target = url::Parse("http://a.com");
  auto config = ProxyConfig::FromEnv(testing::FixedEnv({{"HTTP_PROXY", "http://p:1"}, {"REQUEST_METHOD", "GET"}}));
  EXPECT_FALSE(config.ProxyFor(*target));
}

}  // namespace
}  // namespace qv::http
