// Go's quoted string forms (strconv.Quote and friends, fmt's %q and %#q) and their reading back.
// Peers parse these texts, so escapes and the printable set follow Go exactly.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::text {

// "..." with printable runes kept, \a \b \f \n \r \t \v \\ \" escapes, \xNN for bytes of invalid
// UTF-8 and control bytes, \uNNNN or \UNNNNNNNN for other non-printable runes.
std::string Quote(std::string_view s);
// As Quote, but every non-ASCII rune is escaped as \uNNNN or \UNNNNNNNN.
std::string QuoteASCII(std::string_view s);
// '...' of one rune; an invalid rune (surrogate, beyond U+10FFFF) is quoted as U+FFFD.
std::string QuoteRune(char32_t r);
// True when s can be written as a `...` raw string unchanged: valid UTF-8 without control
// characters other than tab, without a backquote, DEL or byte order mark.
bool CanBackquote(std::string_view s);
// %#q: `s` when CanBackquote(s), else Quote(s).
std::string Backquote(std::string_view s);
// Reads a double-quoted, single-quoted (one rune) or backquoted literal; "invalid syntax" otherwise.
Result<std::string> Unquote(std::string_view s);

}  // namespace qv::text
