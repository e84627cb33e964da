#include "foundation/url/url.h"

#include "foundation/text/case.h"
#include "foundation/text/quote.h"
#include "foundation/text/strings.h"

#include <algorithm>

namespace qv::url {

namespace {

bool HasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool Contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// The segment before the first "/".
std::string_view FirstSegment(std::string_view s) { return s.substr(0, s.find('/')); }

bool ContainsControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    auto b = static_cast<unsigned char>(ch);
    return b < ' ' || b == 0x7f;
  });
}

struct SchemeSplit {
  std::string_view scheme, rest;
};

// A scheme is [a-zA-Z][a-zA-Z0-9+.-]* before a ":"; anything else means there is none.
Result<SchemeSplit> SplitScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return SchemeSplit{{}, raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error::New("missing protocol scheme");
      return SchemeSplit{raw.substr(0, i), raw.substr(i + 1)};
    }
    return SchemeSplit{{}, raw};
  }
  return SchemeSplit{{}, raw};
}

// Empty, or ":" followed by digits only.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  return std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Error InvalidPort(std::string_view colon_port) {
  return Error::New("invalid port " + text::Quote(colon_port) + " after host");
}

// host[:port], with bracketed IPv6 literals and their "%25" zones.
Result<std::string> ParseHost(std::string_view host) {
  if (HasPrefix(host, "[")) {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error::New("missing ']' in host");
    std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) return InvalidPort(colon_port);
    // The zone may escape far more than the address part, so the two are unescaped apart.
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto address = Unescape(host.substr(0, zone), Encoding::kHost);
      if (!address) return address.error();
      auto zone_text = Unescape(host.substr(zone, close - zone), Encoding::kZone);
      if (!zone_text) return zone_text.error();
      auto tail = Unescape(host.substr(close), Encoding::kHost);
      if (!tail) return tail.error();
      return *address + *zone_text + *tail;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) return InvalidPort(colon_port);
  }
  return Unescape(host, Encoding::kHost);
}

// RFC 3986 user information, plus "@" which some addresses carry unescaped in a password.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

Error ParseAuthority(std::string_view authority, URL& url) {
  size_t at = authority.rfind('@');
  auto host = ParseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  url.Host = std::move(*host);
  if (at == std::string_view::npos) return Error();
  std::string_view userinfo = authority.substr(0, at);
  if (!ValidUserinfo(userinfo)) return Error::New("net/url: invalid userinfo");
  size_t colon = userinfo.find(':');
  auto username = Unescape(userinfo.substr(0, colon), Encoding::kUserPassword);
  if (!username) return username.error();
  Userinfo user{std::move(*username), std::nullopt};
  if (colon != std::string_view::npos) {
    // The escape error would quote bytes of the password.
    auto password = Unescape(userinfo.substr(colon + 1), Encoding::kUserPassword);
    if (!password) return Error::New("net/url: invalid userinfo");
    user.password = std::move(*password);
  }
  url.User = std::move(user);
  return Error();
}

Result<URL> ParseWithoutFragment(std::string_view raw, bool via_request) {
  if (ContainsControlByte(raw)) return Error::New("net/url: invalid control character in URL");
  if (raw.empty() && via_request) return Error::New("empty url");
  URL url;
  if (raw == "*") {
    url.Path = "*";
    return url;
  }
  auto split = SplitScheme(raw);
  if (!split) return split.error();
  url.Scheme = text::AsciiLower(split->scheme);
  std::string_view rest = split->rest;

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    url.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (!HasPrefix(rest, "/")) {
    if (!url.Scheme.empty()) {
      // A rootless path after a scheme is opaque.
      url.Opaque = std::string(rest);
      return url;
    }
    if (via_request) return Error::New("invalid URI for request");
    // "cache_object:foo/bar" must not read as a relative path whose first segment has a colon.
    if (Contains(FirstSegment(rest), ':')) return Error::New("first path segment in URL cannot contain colon");
  }

  if ((!url.Scheme.empty() || (!via_request && !HasPrefix(rest, "///"))) && HasPrefix(rest, "//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (auto err = ParseAuthority(authority, url)) return err;
  } else if (!url.Scheme.empty() && HasPrefix(rest, "/")) {
    url.OmitHost = true;
  }

  if (auto err = url.SetPath(rest)) return err;
  return url;
}

// raw is what the message names; whole, the text that was parsed (raw and a fragment, if any).
Error ParseError(std::string_view raw, std::string_view whole, const Error& cause) {
  return Error::WithDetail("parse " + text::Quote(raw) + ": " + cause.Message(),
                           std::make_shared<UrlError>("parse", std::string(raw), std::string(whole)), {cause});
}

// The bytes of an address text written as the mask: [begin, end).
struct Span {
  size_t begin, end;
};

// Where an address that does not parse may hold a password: from the first "//" to the last "@".
std::optional<Span> UnparsedPasswordSpan(std::string_view raw) {
  size_t at = raw.rfind('@');
  if (at == std::string_view::npos) return std::nullopt;
  size_t start = 0;
  if (size_t slashes = raw.find("//"); slashes != std::string_view::npos && slashes < at) {
    // A ":" before the "//" other than one that ends it (as a scheme's does) begins the password of a
    // bare authority, which then holds the "//".
    std::string_view before = raw.substr(0, slashes);
    size_t colon = before.find(':');
    if (colon == std::string_view::npos || colon + 1 == before.size()) start = slashes + 2;
  }
  std::string_view userinfo = raw.substr(start, at - start);
  if (size_t colon = userinfo.find(':'); colon != std::string_view::npos) return Span{start + colon + 1, at};
  if (userinfo.find_first_of("/?#") == std::string_view::npos) return std::nullopt;
  return Span{start, at};
}

// Where the password stands in the text of an address that parses with an authority: the parser's own
// split (before "#" and "?", the authority up to its first "/", the user information up to its last "@"),
// so that an "@" of the path or the query is shown as written. nullopt for any other text.
std::optional<std::optional<Span>> ParsedPasswordSpan(std::string_view raw) {
  auto parsed = Parse(raw);
  if (!parsed) return std::nullopt;
  std::string_view rest = raw.substr(0, raw.find('#'));
  rest = rest.substr(0, rest.find('?'));
  const size_t start = parsed->Scheme.empty() ? 0 : parsed->Scheme.size() + 1;
  if (rest.substr(start, 2) != "//") return std::nullopt;  // opaque or a path: no authority
  const size_t authority = start + 2;
  const size_t end = std::min(rest.find('/', authority), rest.size());
  if (!parsed->User || !parsed->User->password) return std::optional<Span>();
  const size_t at = rest.rfind('@', end - 1);
  const size_t colon = rest.find(':', authority);
  return std::optional<Span>(Span{colon + 1, at});
}

std::optional<Span> PasswordSpan(std::string_view raw) {
  if (auto parsed = ParsedPasswordSpan(raw)) return *parsed;
  return UnparsedPasswordSpan(raw);
}

// piece with the bytes it shares with the password of address written as mask. The piece is looked for
// in the address (every place it stands, since a short one may stand there more than once), then the
// address in the piece; a piece that is neither is read as an address of its own.
std::string HidePieceOf(std::string_view piece, std::string_view address, Span span, std::string_view mask) {
  if (piece.empty()) return {};
  for (size_t p = address.find(piece); p != std::string_view::npos; p = address.find(piece, p + 1)) {
    size_t end = p + piece.size();
    if (p >= span.end || end <= span.begin) continue;
    std::string shown(piece.substr(0, span.begin > p ? span.begin - p : 0));
    shown += mask;
    if (end > span.end) shown += piece.substr(span.end - p);
    return shown;
  }
  if (size_t q = piece.find(address); q != std::string_view::npos)
    return std::string(piece.substr(0, q)) + HidePasswordInText(address, mask) +
           std::string(piece.substr(q + address.size()));
  return HidePasswordInText(piece, mask);
}

// Whether s needs no escaping beyond what it has: RFC 3986 pchar plus "[]", which browsers leave.
bool ValidEncoded(std::string_view s, Encoding mode) {
  for (char ch : s) {
    switch (ch) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        continue;
      default:
        if (ShouldEscape(static_cast<unsigned char>(ch), mode)) return false;
    }
  }
  return true;
}

}  // namespace

std::string Userinfo::String() const {
  std::string s = Escape(username, Encoding::kUserPassword);
  if (password) s.append(":").append(Escape(*password, Encoding::kUserPassword));
  return s;
}

Result<URL> Parse(std::string_view raw) {
  size_t hash = raw.find('#');
  std::string_view without = raw.substr(0, hash);
  auto url = ParseWithoutFragment(without, false);
  if (!url) return ParseError(without, raw, url.error());
  if (hash == std::string_view::npos || hash + 1 == raw.size()) return url;
  std::string_view frag = raw.substr(hash + 1);
  auto fragment = Unescape(frag, Encoding::kFragment);
  if (!fragment) return ParseError(raw, raw, fragment.error());
  url->Fragment = std::move(*fragment);
  url->RawFragment = Escape(url->Fragment, Encoding::kFragment) == frag ? std::string() : std::string(frag);
  return url;
}

Result<URL> ParseRequestURI(std::string_view raw) {
  auto url = ParseWithoutFragment(raw, true);
  if (!url) return ParseError(raw, raw, url.error());
  return url;
}

Error URL::SetPath(std::string_view escaped) {
  auto path = Unescape(escaped, Encoding::kPath);
  if (!path) return path.error();
  Path = std::move(*path);
  RawPath = Escape(Path, Encoding::kPath) == escaped ? std::string() : std::string(escaped);
  return Error();
}

std::string URL::EscapedPath() const {
  if (!RawPath.empty() && ValidEncoded(RawPath, Encoding::kPath)) {
    auto p = Unescape(RawPath, Encoding::kPath);
    if (p && *p == Path) return RawPath;
  }
  if (Path == "*") return "*";
  return Escape(Path, Encoding::kPath);
}

std::string URL::EscapedFragment() const {
  if (!RawFragment.empty() && ValidEncoded(RawFragment, Encoding::kFragment)) {
    auto f = Unescape(RawFragment, Encoding::kFragment);
    if (f && *f == Fragment) return RawFragment;
  }
  return Escape(Fragment, Encoding::kFragment);
}

std::string URL::String() const {
  std::string buf;
  if (!Scheme.empty()) {
    buf += Scheme;
    buf += ':';
  }
  if (!Opaque.empty()) {
    buf += Opaque;
  } else {
    bool empty_authority = OmitHost && Host.empty() && !User;
    if ((!Scheme.empty() || !Host.empty() || User) && !empty_authority) {
      if (!Host.empty() || !Path.empty() || User) buf += "//";
      if (User) {
        buf += User->String();
        buf += '@';
      }
      if (!Host.empty()) buf += Escape(Host, Encoding::kHost);
    }
    std::string path = EscapedPath();
    if (empty_authority && HasPrefix(path, "//")) {
      // Without an authority a leading "//" would read back as one.
      buf += "%2F";
      path.erase(0, 1);
    }
    if (!path.empty() && path[0] != '/' && !Host.empty()) buf += '/';
    if (buf.empty() && Contains(FirstSegment(path), ':')) {
      // A relative path whose first segment has a colon would read back as a scheme.
      buf += "./";
    }
    buf += path;
  }
  if (ForceQuery || !RawQuery.empty()) {
    buf += '?';
    buf += RawQuery;
  }
  if (!Fragment.empty()) {
    buf += '#';
    buf += EscapedFragment();
  }
  return buf;
}

std::string URL::Redacted() const {
  if (!User || !User->password) return String();
  URL copy = *this;
  copy.User->password = "xxxxx";
  return copy.String();
}

std::string URL::PasswordHidden() const {
  std::string text = String();
  if (!User || !User->password) return text;
  // Replaced in the text rather than set as the password, whose escaping would write "%2A%2A%2A".
  std::string userinfo = User->String() + "@";
  if (size_t at = text.find(userinfo); at != std::string::npos)
    text.replace(at, userinfo.size(), Escape(User->username, Encoding::kUserPassword) + ":***@");
  return text;
}

std::string HidePasswordInText(std::string_view raw, std::string_view mask) {
  auto span = PasswordSpan(raw);
  if (!span) return std::string(raw);
  return std::string(raw.substr(0, span->begin)) + std::string(mask) + std::string(raw.substr(span->end));
}

std::string HidePasswordInMessage(std::string_view message, std::string_view address, std::string_view mask) {
  auto span = PasswordSpan(address);
  if (!span) return std::string(message);
  std::string out = text::ReplaceAll(message, address, HidePasswordInText(address, mask));
  for (size_t open = out.find('"'); open != std::string::npos; open = out.find('"', open + 1)) {
    size_t close = open + 1;
    while (close < out.size() && out[close] != '"') close += out[close] == '\\' ? 2 : 1;
    if (close >= out.size()) break;
    auto piece = text::Unquote(std::string_view(out).substr(open, close - open + 1));
    std::string shown = piece ? HidePieceOf(*piece, address, *span, mask) : std::string();
    if (!piece || shown == *piece) {
      // A quote of the message's own may stand before the address's: the closing quote of a piece
      // left alone may open the next one.
      open = close - 1;
      continue;
    }
    std::string quoted = text::Quote(shown);
    out.replace(open, close - open + 1, quoted);
    open += quoted.size() - 1;
  }
  return out;
}

Error HidePasswordInError(const Error& err, std::string_view mask) {
  const auto* detail = err.As<UrlError>();
  if (!detail) return err;
  const std::string& whole = detail->text.empty() ? detail->url : detail->text;
  auto span = PasswordSpan(whole);
  if (!span) return err;
  return Error::WithDetail(HidePasswordInMessage(err.Message(), whole, mask),
                           std::make_shared<UrlError>(detail->op, HidePieceOf(detail->url, whole, *span, mask),
                                                      HidePasswordInText(whole, mask)));
}

Values URL::Query() const { return ParseQuery(RawQuery).values; }

}  // namespace qv::url
