// Properties and simple case mappings of single runes, answering as Go's unicode package does
// (Unicode 15.0): IsPrint, IsSpace, ToLower, ToUpper and the simple case folding.
#pragma once

namespace qv::text {

// Letters, marks, numbers, punctuation, symbols and the ASCII space; other spaces are not printable.
bool IsPrint(char32_t r);
// Go's unicode.IsSpace: '\t', '\n', '\v', '\f', '\r', ' ', U+0085, U+00A0 and the White_Space runes.
bool IsSpace(char32_t r);
// Simple (one rune to one rune) mappings; runes without a mapping map to themselves.
char32_t ToLowerRune(char32_t r);
char32_t ToUpperRune(char32_t r);
// The simple case folding: runes that fold to the same rune are equal under case folding.
char32_t FoldRune(char32_t r);

}  // namespace qv::text
