// The canonical form of a MIME header name, as HTTP header maps and RFC 822 style metadata files key
// their fields: "content-type" and "CONTENT-TYPE" are both "Content-Type".
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

// Whether c may stand in a header name: a token character of RFC 7230.
bool IsHeaderNameByte(unsigned char c);

// The first letter and every letter after a "-" in upper case, all other letters in lower case. A
// name holding a byte that is not a token character is returned as it is.
std::string CanonicalHeaderKey(std::string_view key);

}  // namespace qv::text
