// Percent-escaping of URL components with the rules of Go's net/url: each component (path, path
// segment, host, zone, user information, query component, fragment) has its own set of bytes that
// stay as they are. QueryEscape writes a space as "+".
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::url {

enum class Encoding { kPath, kPathSegment, kHost, kZone, kUserPassword, kQueryComponent, kFragment };

// A "%" not followed by two hex digits, or an escape a host may not use. Message:
// invalid URL escape "%zz".
class EscapeError : public ErrorDetail {
 public:
  explicit EscapeError(std::string text) : text(std::move(text)) {}
  std::string text;
};

// A byte a host name may not hold. Message: invalid character " " in host name.
class InvalidHostError : public ErrorDetail {
 public:
  explicit InvalidHostError(std::string text) : text(std::move(text)) {}
  std::string text;
};

bool ShouldEscape(unsigned char c, Encoding mode);
std::string Escape(std::string_view s, Encoding mode);
Result<std::string> Unescape(std::string_view s, Encoding mode);

// Escapes s for use inside a query component: space becomes "+", every reserved byte is escaped.
std::string QueryEscape(std::string_view s);
// The inverse of QueryEscape: "%AB" becomes the byte 0xAB and "+" becomes a space.
Result<std::string> QueryUnescape(std::string_view s);
// Escapes s for use as one path segment ("/" is escaped too).
std::string PathEscape(std::string_view s);
// The inverse of PathEscape; "+" stays "+".
Result<std::string> PathUnescape(std::string_view s);


}  // namespace qv::url
