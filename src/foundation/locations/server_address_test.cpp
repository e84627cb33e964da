/*
 * Checks how the configured address is parsed, which page addresses are built from it, and where
 * its password may appear. The tests compare complete address texts, so a change in escaping,
 * slashes or query order shows up as a difference.
 */
#include "foundation/locations/server_address.h"

#include <gtest/gtest.h>

namespace qv::locations {
namespace {

// Reports a parse failure without ending the test and hands back an empty address, so the caller's
// own checks still run.
ServerAddress Must(std::string_view text) {
  auto a = NewServerAddress(text);
  EXPECT_TRUE(a) << a.error().Message();
  return a ? *a : ServerAddress{};
}

TEST(ServerAddress, PathAlwaysEndsInSlash) {
  struct Case {
    std::string in, path, text;
  } cases[] = {
      {"https://repo.example/pkgs", "/pkgs/", "https://repo.example/pkgs/"},
      {"https://repo.example", "/", "https://repo.example/"},
      {"https://repo.example/base/", "/base/", "https://repo.example/base/"},
      {"http://h:8080/a%2Fb", "/a/b/", "http://h:8080/a%2Fb/"},
  };
  // Path is the decoded form and String() the encoded one; the %2F row shows that both gain the
  // slash.
  for (const auto& c : cases) {
    auto a = Must(c.in);
    EXPECT_EQ(a.Path, c.path) << c.in;
    EXPECT_EQ(a.String(), c.text) << c.in;
  }
}

TEST(ServerAddress, Errors) {
  EXPECT_EQ(NewServerAddress("").error().Message(), "Server.Address is not defined in configuration file.");
  EXPECT_EQ(NewServerAddress("http://h:x/").error().Message(),
            "Could not parse Server.Address: parse \"http://h:x/\": invalid port \":x\" after host");
  // The slash inside the password ends the host part early, so the piece before it is taken for a
  // port. It would then show up twice, in the address and in the port message, and both places
  // must hide it.
  EXPECT_EQ(NewServerAddress("http://u:Sk7/x@h:9/").error().Message(),
            "Could not parse Server.Address: parse \"http://u:***@h:9/\": invalid port \":***\" after host");
  // Wrapping adds text to the message but keeps the parser's own error type reachable.
  EXPECT_NE(NewServerAddress("::").error().As<url::UrlError>(), nullptr);
}

TEST(ServerAddress, PageBuilders) {
  const auto a = Must("https://repo.example/base/");
  const url::Values none;
  // The rows also fix the encoding rules: a space is %20 in the path but + in the query, a '?' in
  // the path becomes %3F, and query keys come out sorted. The lowest int64_t is written as a
  // subtraction because its digits without the sign do not fit the type.
  struct Case {
    std::string got, want;
  } cases[] = {
      {a.AddPath("sources/"), "https://repo.example/base/sources/"},
      {a.AddPath("/__login__"), "https://repo.example/base/__login__"},
      {a.AddPath("x/../y/"), "https://repo.example/base/y/"},
      {a.AddPath("../../../etc"), "https://repo.example/etc"},
      {a.AddPath("a b/\u00e9?"), "https://repo.example/base/a%20b/%C3%A9%3F"},
      {a.AddPathArgs("p", {{"z", {"1"}}, {"a", {"x y", "&"}}}), "https://repo.example/base/p?a=x+y&a=%26&z=1"},
      {a.GetVariantConfigurePath(3, "linux"), "https://repo.example/base/__configure__/3/linux/"},
      {a.GetVariantConfigurePath(-9223372036854775807 - 1, "w"),
       "https://repo.example/base/__configure__/-9223372036854775808/w/"},
      {a.Login({{"next", {"x"}}}), "https://repo.example/base/__login__?next=x"},
      {a.Login({{"next", {"/a?b=c"}}}), "https://repo.example/base/__login__?next=%2Fa%3Fb%3Dc"},
      {a.Dashboard("repos", none), "https://repo.example/base/client/#/repos"},
      {a.Dashboard("repos", {{"a", {"1"}}}), "https://repo.example/base/client/#/repos?a=1"},
      {a.Dashboard("/x/../repos/", {{"b", {"2"}}, {"a", {"1"}}}), "https://repo.example/base/client/#/repos/?a=1&b=2"},
      {a.DashboardLogin(none), "https://repo.example/base/client/#/login"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // The builders work on a copy.
  EXPECT_EQ(a.String(), "https://repo.example/base/");
}

TEST(ServerAddress, ConfiguredQueryIsDropped) {
  // The second address has no query text, only the bare '?', which clearing RawQuery alone would
  // leave in place.
  for (const auto* text : {"https://h/base/?token=t&x=1", "https://h/base/?"}) {
    const auto a = Must(text);
    EXPECT_EQ(a.AddPath("p"), "https://h/base/p");
    EXPECT_EQ(a.Login({{"next", {"x"}}}), "https://h/base/__login__?next=x");
    EXPECT_EQ(a.Dashboard("repos", {}), "https://h/base/client/#/repos");
  }
}

TEST(ServerAddress, LoggedFormHidesThePassword) {
  const auto a = Must("https://admin:s3cret@h/base");
  EXPECT_EQ(a.Redacted(), "https://admin:xxxxx@h/base/");
  // Passes the address itself, so its own formatter is used; formatting a.String() would print the
  // password.
  EXPECT_EQ(fmt::format("address {}", a), "address https://admin:xxxxx@h/base/");
  // The built addresses still carry the credentials the client needs.
  EXPECT_EQ(a.AddPath("p"), "https://admin:s3cret@h/base/p");
}

}  // namespace
}  // namespace qv::locations
