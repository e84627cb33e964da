// Case-insensitive matching of user text against the kinds' lower-case ASCII names, with the result
// of full Unicode lower-casing: besides ASCII letters only the dotted capital I (U+0130) and the
// Kelvin sign (U+212A) lower-case to ASCII, to "i" and "k".
#pragma once

#include <string>
#include <string_view>

namespace qv::kinds {

// text with ASCII letters, U+0130 and U+212A lower-cased; every other byte is kept. Comparing the
// result with an ASCII name gives the same answer as comparing the fully lower-cased text.
std::string LowerForNameMatch(std::string_view text);

}  // namespace qv::kinds
