// Values that a user types and that go into a path or query as they were typed (rule ids, ranges,
// "all", token GUIDs, URL identifiers). A value of the expected form is sent unchanged; anything
// else is escaped, so it cannot add path segments, parameters or a fragment.
#pragma once

#include <string>
#include <string_view>

namespace qv::operations {

// A blocklist rule or metadata id: a number, a comma-separated list, a range with "-", or "all".
bool IsIdSelection(std::string_view v);
// A token id: hexadecimal digits and hyphens.
bool IsGuidText(std::string_view v);
// A URL identifier: letters, digits and "-", "_", ".", "~", "+", "=".
bool IsUrlIdentifier(std::string_view v);

// v itself when well_formed, else (and for "." and "..") its escaping as a path argument.
std::string AsTypedOrEscaped(std::string_view v, bool well_formed);

}  // namespace qv::operations
