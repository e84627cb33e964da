#include "domain/records/transaction_records.h"

#include <charconv>
#include <initializer_list>

#include "foundation/text/case.h"
#include "foundation/text/utf8.h"

namespace qv::records {
namespace {

bool OneOf(std::int16_t v, std::initializer_list<std::int16_t> set) {
  for (std::int16_t s : set)
    if (s == v) return true;
  return false;
}

// Unicode white space, as the server trims names.
bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ': case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    text::DecodedRune d = text::DecodeRune(s, 0);
    if (!IsSpace(d.rune)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    // Step back to the start of the last rune.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    text::DecodedRune d = text::DecodeRune(s, start);
    if (start + d.size != s.size() || !IsSpace(d.rune)) break;
    s.remove_suffix(d.size);
  }
  return s;
}

bool AliasChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

bool MacroTransactionType::CuratedPinTx() const { return OneOf(v_, {9, 16}); }
bool MacroTransactionType::CuratedSourceTx() const { return OneOf(v_, {8, 9, 22}); }
bool MacroTransactionType::LocalSourceTx() const { return OneOf(v_, {1, 2, 4, 18, 19, 20, 23, 24}); }
bool MacroTransactionType::GitSourceTx() const { return OneOf(v_, {4, 12, 15, 18, 20}); }

bool MacroTransactionType::Display(source::SourceType source_type) const {
  switch (source_type.value()) {
    case 1: case 4: case 5: case 7: case 9: case 13:
      return v_ == 3;
    case 2: case 6: case 10:
      return OneOf(v_, {8, 9, 16, 22});
    case 3: case 11:
      return OneOf(v_, {4, 12, 15, 18, 20});
    case 12:
      return OneOf(v_, {23, 24});
    default:
      return LocalSourceTx();
  }
}

Error MacroTransactionAliasRecord::Validate() const {
  std::string_view trimmed = TrimSpace(Name);
  if (trimmed.empty()) return Error::New("a macro transaction alias must have a valid name");
  if (text::AsciiLower(trimmed) == "latest") return Error::New("a macro transaction alias may not be named 'latest'");
  bool chars_ok = !Name.empty();
  for (char c : Name) chars_ok = chars_ok && AliasChar(c);
  if (!chars_ok)
    return Error::New(
        "a macro transaction alias may only contain alphanumeric characters, hyphens, periods, underscores, and "
        "tildes");
  if (MacroId == 0) return Error::New("a macro transaction alias must be associated with a macro transaction");
  std::uint64_t n;
  auto [end, ec] = std::from_chars(Name.data(), Name.data() + Name.size(), n);
  if (ec == std::errc() && end == Name.data() + Name.size())
    return Error::New("a macro transaction alias may not be numeric");
  return {};
}

}  // namespace qv::records
