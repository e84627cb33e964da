// The quoting of values inside the time and size parsers' error messages: double quotes, with `"` and `\`
// escaped and every byte of a control or non-ASCII character written as \xNN. Peers compare these
// messages as text, so this is deliberately not the general %q quoting.
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

std::string QuoteWithHexEscapes(std::string_view s);

}  // namespace qv::text
