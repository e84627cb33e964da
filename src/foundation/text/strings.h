// Splitting, joining, trimming and replacing as Go's strings package does, so that lists and
// fields parse the same way the server's tools parse them. Runes are UTF-8; invalid bytes are
// kept as they are (each counts as one rune where runes are counted).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

// The UTF-8 encoding of U+FEFF, which editors and spreadsheet exports write before a file's text.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string Join(const std::vector<std::string>& elems, std::string_view sep);
// Every substring between separators: Split("a,b,", ",") is {"a", "b", ""}, Split("", ",") is {""}.
// An empty sep splits after each rune, and Split("", "") is empty.
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// At most n substrings, the last holding the unsplit rest; n == 0 gives none and n < 0 is Split.
std::vector<std::string> SplitN(std::string_view s, std::string_view sep, int n);
// The runs of non-space runes (IsSpace), with no empty strings.
std::vector<std::string> Fields(std::string_view s);

bool Contains(std::string_view s, std::string_view substr);
// Every non-overlapping old replaced by new; an empty old matches before each rune and at the end.
std::string ReplaceAll(std::string_view s, std::string_view old, std::string_view repl);

// Leading and trailing runes with IsSpace removed.
std::string_view TrimSpace(std::string_view s);
std::string_view TrimPrefix(std::string_view s, std::string_view prefix);
std::string_view TrimSuffix(std::string_view s, std::string_view suffix);
// Leading and/or trailing runes that occur in cutset removed (cutset is a set of runes, not a prefix).
std::string_view Trim(std::string_view s, std::string_view cutset);
std::string_view TrimLeft(std::string_view s, std::string_view cutset);
std::string_view TrimRight(std::string_view s, std::string_view cutset);

}  // namespace qv::text
