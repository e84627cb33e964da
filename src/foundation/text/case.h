// Unicode-aware case changes and comparison as Go's strings.ToLower, ToUpper and EqualFold: rune by
// rune with the simple (one-to-one) mappings, so "ß" stays "ß" and "Straße" is not "STRASSE".
#pragma once

#include <string>
#include <string_view>

namespace qv::text {

// Invalid UTF-8 bytes come out as U+FFFD, as in Go (ASCII-only input is returned unchanged).
std::string ToLower(std::string_view s);
std::string ToUpper(std::string_view s);
// Equal under simple case folding ("Σ", "σ" and "ς" are all equal; "K" equals the Kelvin sign).
bool EqualFold(std::string_view s, std::string_view t);

// ASCII-only: A-Z become a-z (a-z become A-Z) and every other byte (UTF-8 included) stays as it is,
// for names a peer defines in ASCII (header names, SQL type names, keywords); the Kelvin sign is not
// "k" here.
char AsciiLower(char c);
std::string AsciiLower(std::string_view s);
char AsciiUpper(char c);
std::string AsciiUpper(std::string_view s);
bool EqualFoldAscii(std::string_view s, std::string_view t);

}  // namespace qv::text
