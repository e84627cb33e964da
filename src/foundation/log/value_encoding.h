// How the output formats write texts and floats: the key=value form quotes a text only when a reader
// could not find its end otherwise; the JSON form escapes as the server's own log writer does (HTML
// characters left as they are).
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::log {

// True when s is empty or holds a blank, '=', '"', a control character, other white space, an
// unprintable rune or invalid UTF-8. A backslash alone needs no quotes.
bool NeedsQuoting(std::string_view s);
// s as is, or Go-quoted when it needs quoting.
void AppendTextString(std::string& out, std::string_view s);
// s as a JSON string.
void AppendJSONString(std::string& out, std::string_view s);
// The JSON number; NaN and infinities fail ("json: unsupported value: NaN") and append nothing.
Error AppendJSONFloat(std::string& out, double v);

}  // namespace qv::log
