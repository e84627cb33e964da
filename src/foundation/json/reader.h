// The JSON reader behind Parse and ParseInto: one pass over the text, strings without escapes handed
// on as views into it, numbers as their literals. It only tells whether the text was read; the words
// of a syntax error come from the reference reader in node.cpp, which runs again on a refused text.
#pragma once

#include <string_view>

#include "foundation/json/node.h"

namespace qv::json::detail {

// Reads text into sink (when given) or into *root (the whole tree). False when the text is not one
// well-formed JSON document or nests deeper than the depth limit; the sink has then seen only a part.
bool ReadDocument(std::string_view text, ValueSink* sink, Node* root);

}  // namespace qv::json::detail
