#include "foundation/version/pep440/specifier.h"

#include "foundation/text/case.h"
#include "foundation/text/regex_options.h"

#include <algorithm>
#include <optional>

#include <re2/re2.h>

namespace qv::version::pep440 {
namespace {

const RE2& PrefixPattern() {
  static const RE2* re = [] {
    return new RE2("([0-9]+)((?:a|b|c|rc)[0-9]+)", text::Latin1Options());
  }();
  return *re;
}

const RE2& PreReleasePiece() {
  static const RE2* re = [] {
    return new RE2("(?:a|b|c|rc)[0-9]+", text::Latin1Options());
  }();
  return *re;
}

bool IsDecimal(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

size_t ReleaseCount(const std::vector<std::string>& pieces) {
  size_t n = 0;
  while (n < pieces.size() && IsDecimal(pieces[n])) ++n;
  return n;
}

void PadRelease(std::vector<std::string>& pieces, size_t have, size_t want) {
  if (have < want) pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(have), want - have, "0");
}

// Base versions compared as versions, so 1.0 and 1.0.0 are the same base: the key's epoch and
// release parts are exactly the key of the base version.
bool SameBase(const Version& a, const Version& b) {
  return a.Key()[0].Compare(b.Key()[0]) == 0 && a.Key()[1].Compare(b.Key()[1]) == 0;
}

bool PrefixEqual(std::string_view spec, const Version& candidate) {
  // The public form is already a normal form, so parsing it again would print it unchanged.
  std::vector<std::string> c = SplitPieces(candidate.Public());
  std::vector<std::string> s = SplitPieces(spec.substr(0, spec.size() - 2));
  if (c.size() > s.size()) c.resize(s.size());
  size_t cr = ReleaseCount(c), sr = ReleaseCount(s);
  PadRelease(c, cr, sr);
  PadRelease(s, sr, cr);
  return c == s;
}

// Calls f with the candidate's public form as a version; most candidates have no local label and
// are their own public form, which spares a copy.
template <class F>
bool WithPublic(const Version& candidate, F f) {
  if (candidate.Local().empty()) return f(candidate);
  return f(candidate.PublicVersion());
}

bool IsPrefixSpec(std::string_view spec) { return spec.size() >= 2 && spec.substr(spec.size() - 2) == ".*"; }

// Equality, or nothing when the specifier's version does not parse.
std::optional<bool> EqualMatch(std::string_view spec, const Version& candidate) {
  if (IsPrefixSpec(spec)) return PrefixEqual(spec, candidate);
  auto s = Parse(spec);
  if (!s.ok()) return std::nullopt;
  if (s->Local().empty()) return WithPublic(candidate, [&](const Version& c) { return c.Compare(*s) == 0; });
  return candidate.Compare(*s) == 0;
}

bool Equal(std::string_view spec, const Version& candidate) { return EqualMatch(spec, candidate).value_or(false); }

bool NotEqual(std::string_view spec, const Version& candidate) {
  auto eq = EqualMatch(spec, candidate);
  return eq.has_value() && !*eq;
}

bool LessThan(std::string_view spec, const Version& candidate) {
  auto s = Parse(spec);
  if (!s.ok() || !candidate.LessThan(*s)) return false;
  return !(!s->IsPreRelease() && candidate.IsPreRelease() && SameBase(candidate, *s));
}

bool GreaterThan(std::string_view spec, const Version& candidate) {
  auto s = Parse(spec);
  if (!s.ok() || !candidate.GreaterThan(*s)) return false;
  if (!s->IsPostRelease() && candidate.IsPostRelease() && SameBase(candidate, *s)) return false;
  return !(!candidate.Local().empty() && SameBase(candidate, *s));
}

// The candidate's public form against the specifier.
template <bool (Version::*Op)(const Version&) const>
bool PublicCompare(std::string_view spec, const Version& candidate) {
  auto s = Parse(spec);
  return s.ok() && WithPublic(candidate, [&](const Version& c) { return (c.*Op)(*s); });
}

bool IsSuffixPiece(std::string_view piece) {
  return RE2::FullMatch(re2::StringPiece(piece.data(), piece.size()), PreReleasePiece()) ||
         piece.substr(0, 4) == "post" || piece.substr(0, 3) == "dev";
}

bool Compatible(std::string_view spec, const Version& candidate) {
  std::vector<std::string> pieces = SplitPieces(spec);
  size_t kept = 0;
  while (kept < pieces.size() && !IsSuffixPiece(pieces[kept])) ++kept;
  std::string prefix;
  for (size_t i = 0; i + 1 < kept; ++i) {
    if (i > 0) prefix += '.';
    prefix += pieces[i];
  }
  prefix += ".*";
  return PublicCompare<&Version::GreaterThanOrEqual>(spec, candidate) && Equal(prefix, candidate);
}

bool ArbitraryEqual(std::string_view spec, const Version& candidate) {
  return text::EqualFoldAscii(candidate.String(), spec);
}

}  // namespace

std::vector<std::string> SplitPieces(std::string_view version) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t dot = version.find('.', start);
    std::string_view item = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    std::string digits, rest;
    if (RE2::FullMatch(re2::StringPiece(item.data(), item.size()), PrefixPattern(), &digits, &rest)) {
      out.push_back(std::move(digits));
      out.push_back(std::move(rest));
    } else {
      out.emplace_back(item);
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

const std::map<std::string, MatchFunc, std::less<>>& Operators() {
  static const auto* table = new std::map<std::string, MatchFunc, std::less<>>{
      {"", Equal},
      {"=", Equal},
      {"==", Equal},
      {"!=", NotEqual},
      {"<", LessThan},
      {">", GreaterThan},
      {"<=", PublicCompare<&Version::LessThanOrEqual>},
      {">=", PublicCompare<&Version::GreaterThanOrEqual>},
      {"~=", Compatible},
      {"===", ArbitraryEqual},
  };
  return *table;
}

}  // namespace qv::version::pep440
