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

// A value that does not parse is named, and its parse error quoted, without a byte of its password,
// whichever byte the password holds and whatever stands before the value's "//".
TEST(ProxyConfig, InvalidValueShownWithoutItsPassword) {
  struct Case {
    std::string value, message;
  };
  const Case cases[] = {
      {"http://puser:pp4ss@127.0.0.1:1\x01",
       "invalid proxy address \"http://puser:***@127.0.0.1:1\\x01\": parse \"http://puser:***@127.0.0.1:1\\x01\": "
       "net/url: invalid control character in URL"},
      {"http://puser:pp4ss@127.0.0.1:1\x7f",
       "invalid proxy address \"http://puser:***@127.0.0.1:1\\x7f\": parse \"http://puser:***@127.0.0.1:1\\x7f\": "
       "net/url: invalid control character in URL"},
      {"http://user:p%ss@proxy.example:3128",
       "invalid proxy address \"http://user:***@proxy.example:3128\": parse \"http://user:***@proxy.example:3128\": "
       "net/url: invalid userinfo"},
      {"socks4://user:s3cr%t@proxy.example:1080",
       "invalid proxy address \"socks4://user:***@proxy.example:1080\": parse "
       "\"socks4://user:***@proxy.example:1080\": net/url: invalid userinfo"},
      {" http://user:hunter22@proxy.example:3128",
       "invalid proxy address \" http://user:***@proxy.example:3128\": parse \" http://user:***@proxy.example:3128\": "
       "first path segment in URL cannot contain colon"},
      {"http://user:hun#ter22@proxy.example:3128",
       "invalid proxy address \"http://user:***@proxy.example:3128\": parse \"http://user:***\": invalid port \":***\" "
       "after host"},
      // A bare authority is read as an HTTP proxy's; when that fails too, the first reading's error stands.
      {"user:hunter22@proxy.example:bad\x01",
       "invalid proxy address \"user:***@proxy.example:bad\\x01\": parse \"user:***@proxy.example:bad\\x01\": "
       "net/url: invalid control character in URL"},
  };
  auto target = url::Parse("https://pkgs.example.com/x");
  ASSERT_TRUE(target);
  for (const Case& c : cases) {
    Result<std::string> proxy = ProxyConfig::FromEnv(testing::FixedEnv({{"HTTPS_PROXY", c.value}})).ProxyFor(*target);
    ASSERT_FALSE(proxy) << c.value;
    EXPECT_EQ(proxy.error().Message(), c.message);
  }

  std::string specials = "!#$&'()*+,/:;=?@[]%\"<>\\^`{|}~\x80\xff\x7f";
  for (int b = 0; b <= 0x20; ++b) specials += static_cast<char>(b);
  auto http_target = url::Parse("http://pkgs.example.com/x");
  ASSERT_TRUE(http_target);
  for (char special : specials) {
    const std::string password = std::string("Zq") + special + "Wx9";
    for (const std::string& value : {"http://user:" + password + "@proxy.example:3128",
                                     "user:" + password + "@proxy.example:3128", " https://user:" + password + "@p",
                                     "socks4://user:" + password + "@p:1080"}) {
      for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY"}) {
        const auto config = ProxyConfig::FromEnv(testing::FixedEnv({{name, value}}));
        Result<std::string> proxy = config.ProxyFor(std::string(name) == "HTTP_PROXY" ? *http_target : *target);
        if (proxy) continue;
        EXPECT_EQ(proxy.error().Message().find("Zq"), std::string::npos) << proxy.error().Message();
        EXPECT_EQ(proxy.error().Message().find("Wx9"), std::string::npos) << proxy.error().Message();
      }
    }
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
