// The JSON reader behind Parse and ParseInto: one pass over the text, strings without escapes handed
// on as views into it, numbers as their literals. A refused text is worded as Go's errors are, with the
// byte offset where it stopped making sense.
#pragma once

#include <string>
#include <string_view>

#include "foundation/json/node.h"

namespace qv::json::detail {

// Reads text into sink (when given) or into *root (the whole tree), or with neither only checks it.
// False when the text is not one well-formed JSON document or nests deeper than the depth limit; the
// sink has then seen only a part, and *refusal (when given) is the syntax error.
bool ReadDocument(std::string_view text, ValueSink* sink, Node* root, Error* refusal = nullptr);
// ReadDocument into sink that gives the text's memory back behind itself as it reads, and frees the
// rest at the end (text is left empty): a view into the text is good only while the sink's call that
// was handed it lasts. For a text known to be well-formed, whose contents nobody needs again (no error
// can then ask for them).
bool ReadDocumentReleasing(std::string& text, ValueSink& sink);

// The number of elements from the one that starts at text[from] to the closing bracket of the array
// holding it, found by a pass over the structure alone (strings passed over, nesting counted, nothing
// decoded); 0 when the text ends, a bracket does not match or an element is empty before then. Only
// a size to reserve: whether the text is a document is still the reader's to say.
size_t CountArrayElements(std::string_view text, size_t from);

}  // namespace qv::json::detail
