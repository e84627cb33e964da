// A parsed URL with the fields, parsing rules, error texts and text form of Go's net/url, so that
// addresses read from configuration print exactly as the server and its tools print them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/url/escape.h"
#include "foundation/url/values.h"

namespace qv::url {

// User name and optional password of an authority ("user:pass@host").
struct Userinfo {
  std::string username;
  std::optional<std::string> password;

  // "user[:password]", each escaped.
  std::string String() const;
  bool operator==(const Userinfo&) const = default;
};

// [scheme:][//[userinfo@]host][/]path[?query][#fragment], or scheme:opaque[?query][#fragment].
// Path and Fragment are stored unescaped; RawPath and RawFragment keep the original escaping when it
// differs from the default one.
struct URL {
  std::string Scheme;
  std::string Opaque;
  std::optional<Userinfo> User;
  std::string Host;  // "host" or "host:port"
  std::string Path;
  std::string RawPath;
  bool ForceQuery = false;  // the text had a "?" with nothing after it
  std::string RawQuery;     // without the "?"
  std::string Fragment;
  std::string RawFragment;
  bool OmitHost = false;  // the text had a scheme and an empty authority

  // The standard text form (Go's URL.String).
  std::string String() const;
  // String with any password replaced by "xxxxx": the form to log.
  std::string Redacted() const;
  // String with any password written as "***" ("http://user:***@host/..."): the form of addresses in
  // the errors of an HTTP exchange.
  std::string PasswordHidden() const;
  // RawPath when it is a valid escaping of Path, otherwise Path escaped.
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // Sets Path from an escaped path, and RawPath when the escaping is not the default one.
  Error SetPath(std::string_view escaped);
  // The query's values; malformed pairs are dropped.
  Values Query() const;

  bool operator==(const URL&) const = default;
};

// The operation and URL behind a parse failure. Message: parse "URL": reason. URL may be the part of
// the text before a "#"; text is the whole text that was parsed.
class UrlError : public ErrorDetail {
 public:
  UrlError(std::string op, std::string url, std::string text)
      : op(std::move(op)), url(std::move(url)), text(std::move(text)) {}
  std::string op, url, text;
};

// Parses an absolute or relative URL. The error quotes the text as it is (HidePasswordInError hides
// its password), but never the bytes of a password.
Result<URL> Parse(std::string_view raw);
// The strict form of a request line: an absolute URL or an absolute path, with no fragment split
// off ("#" stays in the path).
Result<URL> ParseRequestURI(std::string_view raw);

// The text of an address, well formed or not, with the password of its user information written as
// mask ("http://user:***@host..."; "user:***@host:port" for a bare authority), the rest as written:
// the form in which texts show an address that may not parse. An address that parses with an authority
// ("//") has exactly its parsed password hidden, so an "@" of its path or query shows the host it names.
// In any other text the user information runs from the first "//" (whatever stands before it) or the
// start, to the last "@": a password may hold "/", "?" and "#" unescaped, and such a text cannot tell
// those from the path's. Without a ":" in it, it is written as mask whole when it holds one of them,
// and left as it is (a user name alone) otherwise.
std::string HidePasswordInText(std::string_view raw, std::string_view mask = "***");
// message with address shown as HidePasswordInText shows it, and every quoted piece of it ("...", as
// errors quote the address, the part of it before a "#", or bytes of it such as a port or an escape)
// shown without the bytes of its password, also where a quote of the message's own stands before it.
std::string HidePasswordInMessage(std::string_view message, std::string_view address, std::string_view mask = "***");
// A parse error (any other error unchanged) with the address and the bytes of its password that the
// reason quotes hidden as HidePasswordInMessage hides them: the form in which a program prints one.
Error HidePasswordInError(const Error& err, std::string_view mask = "***");

}  // namespace qv::url
