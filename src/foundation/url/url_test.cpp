#include "foundation/url/url.h"

#include <gtest/gtest.h>

#include "foundation/text/quote.h"

namespace qv::url {
namespace {

// Expected fields and text forms are those Go's net/url gives for the same input.
struct ParseCase {
  std::string in;
  URL want;
  std::string roundtrip;  // "" means the input itself
};

URL Make(std::string scheme, std::string host, std::string path) {
  URL u;
  u.Scheme = std::move(scheme);
  u.Host = std::move(host);
  u.Path = std::move(path);
  return u;
}

template <class F>
URL With(URL u, F&& f) {
  f(u);
  return u;
}

std::vector<ParseCase> ParseCases() {
  return {
      {"http://www.google.com", Make("http", "www.google.com", ""), ""},
      {"http://www.google.com/", Make("http", "www.google.com", "/"), ""},
      {"http://www.google.com/file%20one%26two",
       With(Make("http", "www.google.com", "/file one&two"), [](URL& u) { u.RawPath = "/file%20one%26two"; }), ""},
      {"http://www.google.com/#file%20one%26two", With(Make("http", "www.google.com", "/"), [](URL& u) {
         u.Fragment = "file one&two";
         u.RawFragment = "file%20one%26two";
       }), ""},
      {"ftp://john%20doe@www.google.com/",
       With(Make("ftp", "www.google.com", "/"), [](URL& u) { u.User = Userinfo{"john doe", std::nullopt}; }), ""},
      {"http://www.google.com/?", With(Make("http", "www.google.com", "/"), [](URL& u) { u.ForceQuery = true; }), ""},
      {"http://www.google.com/?foo=bar?",
       With(Make("http", "www.google.com", "/"), [](URL& u) { u.RawQuery = "foo=bar?"; }), ""},
      {"http://www.google.com/a%20b?q=c+d",
       With(Make("http", "www.google.com", "/a b"), [](URL& u) { u.RawQuery = "q=c+d"; }), ""},
      {"http:www.google.com/?q=go+language", With(Make("http", "", ""), [](URL& u) {
         u.Opaque = "www.google.com/";
         u.RawQuery = "q=go+language";
       }), ""},
      {"mailto:/webmaster@golang.org",
       With(Make("mailto", "", "/webmaster@golang.org"), [](URL& u) { u.OmitHost = true; }), ""},
      {"MaIlTo:webmaster@golang.org", With(Make("mailto", "", ""), [](URL& u) { u.Opaque = "webmaster@golang.org"; }),
       "mailto:webmaster@golang.org"},
      {"/foo?query=http://bad", With(Make("", "", "/foo"), [](URL& u) { u.RawQuery = "query=http://bad"; }), ""},
      {"//foo", Make("", "foo", ""), ""},
      {"///threeslashes", Make("", "", "///threeslashes"), ""},
      {"http://user:password@google.com",
       With(Make("http", "google.com", ""), [](URL& u) { u.User = Userinfo{"user", "password"}; }), ""},
      {"http://j@ne:password@google.com/p@th?q=@go", With(Make("http", "google.com", "/p@th"), [](URL& u) {
         u.User = Userinfo{"j@ne", "password"};
         u.RawQuery = "q=@go";
       }), "http://j%40ne:password@google.com/p@th?q=@go"},
      {"http://%3Fam:pa%3Fsword@google.com",
       With(Make("http", "google.com", ""), [](URL& u) { u.User = Userinfo{"?am", "pa?sword"}; }), ""},
      {"file:///home/adg/rabbits", Make("file", "", "/home/adg/rabbits"), ""},
      {"a/b/c", Make("", "", "a/b/c"), ""},
      {"http://[fe80::1%25en0]:8080/", Make("http", "[fe80::1%en0]:8080", "/"), ""},
      {"http://[fe80::1%25%65%6e%301-._~]/", Make("http", "[fe80::1%en01-._~]", "/"),
       "http://[fe80::1%25en01-._~]/"},
      {"http://rest.rsc.io/foo%2fbar/baz%2Fquux?alt=media", With(Make("http", "rest.rsc.io", "/foo/bar/baz/quux"), [](URL& u) {
         u.RawPath = "/foo%2fbar/baz%2Fquux";
         u.RawQuery = "alt=media";
       }), ""},
      {"http://host/!$&'()*+,;=:@[hello]",
       With(Make("http", "host", "/!$&'()*+,;=:@[hello]"), [](URL& u) { u.RawPath = "/!$&'()*+,;=:@[hello]"; }), ""},
      {"http://192.168.0.2:/foo", Make("http", "192.168.0.2:", "/foo"), ""},
      {"http://hello.%e4%b8%96%e7%95%8c.com/foo", Make("http", "hello.\u4e16\u754c.com", "/foo"),
       "http://hello.%E4%B8%96%E7%95%8C.com/foo"},
      {"http://example.com//foo", Make("http", "example.com", "//foo"), ""},
      {"myscheme://authority<\"hi\">/foo", Make("myscheme", "authority<\"hi\">", "/foo"), ""},
      {"tcp://[2020::2020:20:2020:2020%25Windows%20Loves%20Spaces]:2020",
       Make("tcp", "[2020::2020:20:2020:2020%Windows Loves Spaces]:2020", ""), ""},
      {"magnet:?xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a&dn",
       With(Make("magnet", "", ""), [](URL& u) { u.RawQuery = "xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a&dn"; }),
       ""},
      {"http://h/#", Make("http", "h", "/"), "http://h/"},
      {"*", Make("", "", "*"), ""},
  };
}

TEST(UrlParse, FieldsAndRoundTrip) {
  for (const auto& c : ParseCases()) {
    auto u = Parse(c.in);
    ASSERT_TRUE(u) << c.in << ": " << u.error().Message();
    EXPECT_EQ(*u, c.want) << c.in;
    EXPECT_EQ(u->String(), c.roundtrip.empty() ? c.in : c.roundtrip) << c.in;
  }
}

// A zone may hold any non-ASCII byte, raw or escaped, and the text form writes it escaped: that text
// reads back as the same URL, so one round of parse and print settles the form.
TEST(UrlParse, NonAsciiInAZoneReadsBackAsPrinted) {
  struct Case {
    std::string in, host, printed;
  } cases[] = {
      {"postgres://u@[fe80::1%25%F4]:5432/db", "[fe80::1%\xF4]:5432", "postgres://u@[fe80::1%25%F4]:5432/db"},
      {"postgres://u@[fe80::1%25\xF4]:5432/db", "[fe80::1%\xF4]:5432", "postgres://u@[fe80::1%25%F4]:5432/db"},
      {"http://[fe80::1%25en%c3%a9]/", "[fe80::1%en\xC3\xA9]", "http://[fe80::1%25en%C3%A9]/"},
      {"http://[fe80::1%25\xE4\xB8\x96%20x]/", "[fe80::1%\xE4\xB8\x96 x]", "http://[fe80::1%25%E4%B8%96%20x]/"},
      {"http://[fe80::%FF%25%FF]/", "[fe80::\xFF%\xFF]", "http://[fe80::%FF%25%FF]/"},
  };
  for (const Case& c : cases) {
    auto u = Parse(c.in);
    EXPECT_TRUE(u) << c.in << ": " << u.error().Message();
    if (!u) continue;
    EXPECT_EQ(u->Host, c.host) << c.in;
    EXPECT_EQ(u->String(), c.printed) << c.in;
    auto again = Parse(u->String());
    EXPECT_TRUE(again) << c.in << ": " << again.error().Message();
    if (!again) continue;
    EXPECT_EQ(*again, *u) << c.in;
    EXPECT_EQ(again->String(), c.printed) << c.in;
  }
}

TEST(UrlParse, Errors) {
  struct Case {
    std::string in, message;
  } cases[] = {
      {":foo", "parse \":foo\": missing protocol scheme"},
      {"1a:b", "parse \"1a:b\": first path segment in URL cannot contain colon"},
      {"cache_object:foo/bar", "parse \"cache_object:foo/bar\": first path segment in URL cannot contain colon"},
      {"%zz", "parse \"%zz\": invalid URL escape \"%zz\""},
      {"/a%1", "parse \"/a%1\": invalid URL escape \"%1\""},
      {"http://host:x/", "parse \"http://host:x/\": invalid port \":x\" after host"},
      {"http://[::1]x/", "parse \"http://[::1]x/\": invalid port \"x\" after host"},
      {"http://[::1/", "parse \"http://[::1/\": missing ']' in host"},
      {"http://a b.com/", "parse \"http://a b.com/\": invalid character \" \" in host name"},
      {"http://%41/", "parse \"http://%41/\": invalid URL escape \"%41\""},
      // A zone escapes only bytes it could hold as they are: not "/", nor a control byte.
      {"http://[fe80::1%25%2F]/", "parse \"http://[fe80::1%25%2F]/\": invalid URL escape \"%2F\""},
      {"http://[fe80::1%25%7F]/", "parse \"http://[fe80::1%25%7F]/\": invalid URL escape \"%7F\""},
      {"http://us<er@host/", "parse \"http://us<er@host/\": net/url: invalid userinfo"},
      {"http://h/\n", "parse \"http://h/\\n\": net/url: invalid control character in URL"},
      {"http://h/\x7f", "parse \"http://h/\\x7f\": net/url: invalid control character in URL"},
      // A bad fragment names the whole text; a bad rest names it without the fragment.
      {"http://h/#%zz", "parse \"http://h/#%zz\": invalid URL escape \"%zz\""},
      {"http://h:p/#x", "parse \"http://h:p/\": invalid port \":p\" after host"},      // A bad escape in a password is not quoted: its bytes are the password's.
      {"http://user:s3%zzcr3t@h/", "parse \"http://user:s3%zzcr3t@h/\": net/url: invalid userinfo"},
  };
  for (const auto& c : cases) {
    auto u = Parse(c.in);
    ASSERT_FALSE(u) << c.in;
    EXPECT_EQ(u.error().Message(), c.message);
    const auto* detail = u.error().As<UrlError>();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->op, "parse");
  }
  EXPECT_NE(Parse("%zz").error().As<EscapeError>(), nullptr);
}

TEST(UrlParse, ErrorsShownWithoutThePassword) {
  struct Case {
    std::string in, shown;
  } cases[] = {
      {"http://user:s3cr3t@127.0.0.1:bad", "parse \"http://user:***@127.0.0.1:bad\": invalid port \":bad\" after host"},
      {"http://user:s3cr3t@[::1/", "parse \"http://user:***@[::1/\": missing ']' in host"},
      {"http://us<er:s3cr3t@h/", "parse \"http://us<er:***@h/\": net/url: invalid userinfo"},
      {"http://user:s3%zzcr3t@h/", "parse \"http://user:***@h/\": net/url: invalid userinfo"},
      {"http://user:s3cr3t@h/%zz", "parse \"http://user:***@h/%zz\": invalid URL escape \"%zz\""},
      {"http://user:s3\ncr3t@h/", "parse \"http://user:***@h/\": net/url: invalid control character in URL"},
      {"http://user:s3cr3t@h/#%zz", "parse \"http://user:***@h/#%zz\": invalid URL escape \"%zz\""},
      {"http://user@h:x/", "parse \"http://user@h:x/\": invalid port \":x\" after host"},
      // A password holding "/", "?" or "#" ends the parser's authority early, so the reason may quote
      // its bytes; "#" also ends the text the error names before the password's "@".
      {"http://admin:s3/cr3t@127.0.0.1:9", "parse \"http://admin:***@127.0.0.1:9\": invalid port \":***\" after host"},
      {"http://admin:s3#cr3t@127.0.0.1:9", "parse \"http://admin:***\": invalid port \":***\" after host"},
      {"http://u:80/%s3@h", "parse \"http://u:***@h\": invalid URL escape \"***\""},
      // Whatever stands before the "//" that no scheme could.
      {" https://user:s3cr3t@server.invalid",
       "parse \" https://user:***@server.invalid\": first path segment in URL cannot contain colon"},
      {"://user:s3cr3t@h", "parse \"://user:***@h\": missing protocol scheme"},
      {"\x01http://user:s3cr3t@h", "parse \"\\x01http://user:***@h\": net/url: invalid control character in URL"},
  };
  for (const Case& c : cases) {
    auto u = Parse(c.in);
    ASSERT_FALSE(u) << c.in;
    Error shown = HidePasswordInError(u.error());
    EXPECT_EQ(shown.Message(), c.shown);
    ASSERT_NE(shown.As<UrlError>(), nullptr);
    EXPECT_EQ(shown.As<UrlError>()->url.find("s3"), std::string::npos);
  }
  EXPECT_EQ(HidePasswordInError(Parse("http://u:s3/cr3t@h:9").error(), "xxxxx").Message(),
            "parse \"http://u:xxxxx@h:9\": invalid port \":xxxxx\" after host");
  EXPECT_EQ(HidePasswordInError(Error::New("other")).Message(), "other");
}

TEST(UrlHidePasswordInText, WellFormedOrNot) {
  struct Case {
    std::string in, shown;
  } cases[] = {
      {"http://user:s3cr3t@127.0.0.1:bad/p?q#f", "http://user:***@127.0.0.1:bad/p?q#f"},
      {"//user:s3cr3t@h", "//user:***@h"},
      {"puser:pp4ss@127.0.0.1:bad", "puser:***@127.0.0.1:bad"},  // a bare authority
      {"http://a:b@c:d@h/", "http://a:***@h/"},                  // the last "@" ends the userinfo
      {"http://user@h:x/", "http://user@h:x/"},  // a user name alone is no secret
      // An address that parses shows all but its parsed password as written: an "@" of its path or
      // query is no end of user information.
      {"https://server.invalid:3939/a@b", "https://server.invalid:3939/a@b"},
      {"http://h:8080/@x:y", "http://h:8080/@x:y"},
      {"http://h/?u=a:b@c", "http://h/?u=a:b@c"},
      {"https://host/a@b", "https://host/a@b"},
      {"file:///data/a@b", "file:///data/a@b"},
      {"http://u:p%41@h:1/a@b?c:d@e#f@g", "http://u:***@h:1/a@b?c:d@e#f@g"},
      {"HTTP://u:p@h/x:y@z", "HTTP://u:***@h/x:y@z"},
      {"//u:p@h/a@b", "//u:***@h/a@b"},
      // One that does not: the last "@" ends the user information, also after a "/", "?" or "#",
      // which a password may hold unescaped and the text cannot tell from the path's or the query's.
      {"http://h:bad/@x:y", "http://h:***@x:y"},
      {"http://u:s3/cr3t@h:9/a", "http://u:***@h:9/a"},
      {"https://host:bad/a@b", "https://host:***@b"},
      {"http://h/a", "http://h/a"},
      {"mailto", "mailto"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HidePasswordInText(c.in), c.shown) << c.in;
}

TEST(UrlHidePasswordInMessage, QuotedAddressAmongOtherQuotes) {
  struct Case {
    std::string message, address, shown;
  } cases[] = {
      {"value a\"b: \"http://user:pa\\\"ss@host:1/\": refused", "http://user:pa\"ss@host:1/",
       "value a\"b: \"http://user:***@host:1/\": refused"},
      {"\"x\" \"y\" \"http://u:s3cr3t@h/\"", "http://u:s3cr3t@h/", "\"x\" \"y\" \"http://u:***@h/\""},
      {"\"a\\\"b\" then \"http://u:s3\\tcr3t@h/\"", "http://u:s3\tcr3t@h/", "\"a\\\"b\" then \"http://u:***@h/\""},
      {"bare http://u:s3cr3t@h/ \"s3cr3t\"", "http://u:s3cr3t@h/", "bare http://u:***@h/ \"***\""},
      {"Get \"https://server.invalid:3939/a@b/__api__/verify-auth\": refused", "https://server.invalid:3939/a@b",
       "Get \"https://server.invalid:3939/a@b/__api__/verify-auth\": refused"},
  };
  for (const Case& c : cases) EXPECT_EQ(HidePasswordInMessage(c.message, c.address), c.shown) << c.message;
}

// The property the masking holds to: whichever byte a password holds, and whatever stands before the
// address's "//", the text shows no byte of it, parsed or not, in any of the error forms.
TEST(UrlHidePasswordInText, NoByteOfAnyPasswordShown) {
  std::string specials = "!#$&'()*+,/:;=?@[]%\"<>\\^`{|}~\x80\xff";
  for (int b = 0; b <= 0x20; ++b) specials += static_cast<char>(b);
  specials += '\x7f';
  struct Form {
    std::string before, lead, after;  // the address is before + lead + password + after
    bool at_after_authority = false;
  } forms[] = {
      {"http://admin:", "", "@127.0.0.1:9"},
      {"http://admin:", "", "@127.0.0.1:9/__api__/sources?x=1#f"},
      {"HTTPS://admin:", "", "@h.example"},
      {"//admin:", "", "@h"},
      {"admin:", "", "@proxy.example:3128"},  // a bare authority, as proxy variables hold it
      {"admin:", "a//", "@proxy.example:3128"},
      {"admin:", "a://", "@proxy.example:3128"},
      {" https://user:", "", "@server.invalid"},
      {"\xef\xbb\xbfhttps://user:", "", "@server.invalid"},
      {"\x01http://user:", "", "@h"},
      {"://user:", "", "@host"},
      {"ht_tp://user:", "", "@host"},
      {"socks4://user:", "", "@h:1080"},
      {"http://:", "", "@h"},
      // An "@" after the authority: exactly the password is hidden when the address parses; when it
      // does not, the text up to the last "@" goes with it.
      {"http://admin:", "", "@127.0.0.1:9/a@b", true},
      {"https://admin:", "", "@h/p?q=a:b@c#d@e", true},
  };
  for (char special : specials) {
    const std::string password = std::string("Zq") + special + "Wx9";
    for (const Form& f : forms) {
      const std::string address = f.before + f.lead + password + f.after;
      SCOPED_TRACE(text::Quote(address));
      for (std::string_view mask : {"***", "xxxxx"}) {
        const std::string shown = HidePasswordInText(address, mask);
        if (!f.at_after_authority || Parse(address)) {
          EXPECT_EQ(shown, f.before + std::string(mask) + f.after);
        }
        EXPECT_EQ(shown.find("Zq"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Wx9"), std::string::npos) << shown;
      }
      // Quoted among other quotes of a message, escaping what the password holds.
      const std::string message =
          HidePasswordInMessage("value a\"b: " + text::Quote(address) + ": refused \"", address);
      EXPECT_EQ(message.find("Zq"), std::string::npos) << message;
      EXPECT_EQ(message.find("Wx9"), std::string::npos) << message;
      for (const auto& parsed : {Parse(address), ParseRequestURI(address), Parse("http://" + address)}) {
        if (parsed) continue;
        Error shown = HidePasswordInError(parsed.error());
        for (const std::string& printed : {shown.Message(), shown.As<UrlError>()->url}) {
          EXPECT_EQ(printed.find("Zq"), std::string::npos) << printed;
          EXPECT_EQ(printed.find("Wx9"), std::string::npos) << printed;
        }
      }
    }
  }
}

// The request form: absolute URLs and absolute paths only, and "#" is part of the path.
TEST(UrlParseRequestURI, AbsoluteFormsOnly) {
  struct Case {
    std::string in;
    std::string result;  // String() of the URL, or the error
  } cases[] = {
      {"https://h/p?q=1", "https://h/p?q=1"},
      {"/a/b#frag", "/a/b%23frag"},
      {"file:///srv/offline", "file:///srv/offline"},
      {"//h/p", "//h/p"},
      {"*", "*"},
      {"mailto:x@y", "mailto:x@y"},
      {"", "parse \"\": empty url"},
      {"relative/path", "parse \"relative/path\": invalid URI for request"},
      {"https://h:p/", "parse \"https://h:p/\": invalid port \":p\" after host"},
  };
  for (const auto& c : cases) {
    auto u = ParseRequestURI(c.in);
    EXPECT_EQ(u ? u->String() : u.error().Message(), c.result) << c.in;
  }
  // Without a scheme a leading "//" is a path, not an authority.
  EXPECT_EQ(ParseRequestURI("//h/p")->Host, "");
}

TEST(UrlString, BuiltRecords) {
  struct Case {
    URL url;
    std::string want;
  } cases[] = {
      {Make("http", "www.google.com", "search"), "http://www.google.com/search"},
      {Make("", "", "this:that"), "./this:that"},
      {Make("", "", "here/this:that"), "here/this:that"},
      {Make("http", "www.google.com", "this:that"), "http://www.google.com/this:that"},
      {Make("http", "h", "/a b?c#d"), "http://h/a%20b%3Fc%23d"},
      {Make("", "h\xc3\xa9", "/"), "//h%C3%A9/"},
      // RawPath is used only while it is a valid escaping of Path.
      {With(Make("http", "h", "/a/b"), [](URL& u) { u.RawPath = "/a%2Fb"; }), "http://h/a%2Fb"},
      {With(Make("http", "h", "/a/c"), [](URL& u) { u.RawPath = "/a%2Fb"; }), "http://h/a/c"},
      {With(Make("http", "h", "/a b"), [](URL& u) { u.RawPath = "/a b"; }), "http://h/a%20b"},
      {With(Make("http", "", "//evil/p"), [](URL& u) { u.OmitHost = true; }), "http:%2F/evil/p"},
      {With(Make("http", "h", "/"), [](URL& u) { u.Fragment = "a b!"; }), "http://h/#a%20b!"},
      {With(Make("http", "h", ""), [](URL& u) { u.User = Userinfo{"a:b", "c@d/"}; }), "http://a%3Ab:c%40d%2F@h"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.url.String(), c.want);
}

TEST(UrlString, RedactedHidesOnlyThePassword) {
  EXPECT_EQ(Parse("https://user:secret@h/p?token=t")->Redacted(), "https://user:xxxxx@h/p?token=t");
  EXPECT_EQ(Parse("https://user@h/p")->Redacted(), "https://user@h/p");
  EXPECT_EQ(Parse("https://user:@h/")->Redacted(), "https://user:xxxxx@h/");
}

TEST(UrlString, PasswordHiddenAsStars) {
  EXPECT_EQ(Parse("http://user:pa55word@127.0.0.1:1/__api__/x")->PasswordHidden(), "http://user:***@127.0.0.1:1/__api__/x");
  EXPECT_EQ(Parse("http://us%40er:p%3Aw@h/")->PasswordHidden(), "http://us%40er:***@h/");
  EXPECT_EQ(Parse("http://user:@h/")->PasswordHidden(), "http://user:***@h/");
  EXPECT_EQ(Parse("http://user@h/p?q=1")->PasswordHidden(), "http://user@h/p?q=1");
}

TEST(UrlEscape, ComponentRules) {
  EXPECT_EQ(QueryEscape(" +&=?/\u00e9"), "+%2B%26%3D%3F%2F%C3%A9");
  EXPECT_EQ(PathEscape(" +&=?/\u00e9"), "%20+&=%3F%2F%C3%A9");
  EXPECT_EQ(QueryEscape("-_.~aZ09"), "-_.~aZ09");
  EXPECT_EQ(Escape("/a b/c?;,", Encoding::kPath), "/a%20b/c%3F;,");

  EXPECT_EQ(*QueryUnescape("a+b%20c%2B"), "a b c+");
  EXPECT_EQ(*PathUnescape("a+b%20c%2F"), "a+b c/");
  struct Bad {
    std::string in, message;
  } bad[] = {{"%", "invalid URL escape \"%\""}, {"a%2", "invalid URL escape \"%2\""},
             {"%zzzzz", "invalid URL escape \"%zz\""}, {"%\xff", "invalid URL escape \"%\\xff\""}};
  for (const auto& b : bad) {
    auto r = QueryUnescape(b.in);
    ASSERT_FALSE(r) << b.in;
    EXPECT_EQ(r.error().Message(), b.message);
  }
}

TEST(UrlValues, EncodeSortsKeysAndKeepsValueOrder) {
  Values v;
  v.Set("name", "Ava");
  v.Add("friend", "Jess");
  v.Add("friend", "Sarah");
  v.Add("friend", "Zoe");
  v.Add("a b", "x&y");
  EXPECT_EQ(v.Encode(), "a+b=x%26y&friend=Jess&friend=Sarah&friend=Zoe&name=Ava");
  EXPECT_EQ(v.Get("friend"), "Jess");
  EXPECT_EQ(v.Get("none"), "");
  v.Set("friend", "Kim");
  v.Del("a b");
  EXPECT_EQ(v.Encode(), "friend=Kim&name=Ava");
  EXPECT_EQ(Values().Encode(), "");
  // Bytewise order: upper case before lower case, and UTF-8 after ASCII.
  EXPECT_EQ((Values{{"b", {"1"}}, {"B", {"2"}}, {"\u00e9", {"3"}}}).Encode(), "B=2&b=1&%C3%A9=3");
}

TEST(UrlValues, ParseQuery) {
  struct Case {
    std::string in;
    Values want;
    std::string error;
  } cases[] = {
      {"a=1&b=2", {{"a", {"1"}}, {"b", {"2"}}}, ""},
      {"a=1&a=2&a=banana", {{"a", {"1", "2", "banana"}}}, ""},
      {"ascii=%3Ckey%3A+0x90%3E", {{"ascii", {"<key: 0x90>"}}}, ""},
      {"a=%3B&a%3Bb=1&&c", {{"a", {";"}}, {"a;b", {"1"}}, {"c", {""}}}, ""},
      {"a=1;b=2", {}, "invalid semicolon separator in query"},
      {"a=1&b=2;a=3&c=4", {{"a", {"1"}}, {"c", {"4"}}}, "invalid semicolon separator in query"},
      {"a=%x&b=%zz&c=3", {{"c", {"3"}}}, "invalid URL escape \"%x\""},
  };
  for (const auto& c : cases) {
    auto parsed = ParseQuery(c.in);
    EXPECT_EQ(parsed.values, c.want) << c.in;
    EXPECT_EQ(parsed.error ? parsed.error.Message() : "", c.error) << c.in;
  }
  std::string many(10000, '&');
  EXPECT_EQ(ParseQuery(many).error.Message(), "number of URL query parameters exceeded limit");
  EXPECT_FALSE(ParseQuery(many.substr(1)).error);
  EXPECT_EQ(Parse("http://h/?b=2&a=1&a=0")->Query().Encode(), "a=1&a=0&b=2");
}

}  // namespace
}  // namespace qv::url
