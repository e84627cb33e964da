// The kind of a repository (what clients install from): R, Python, Bioconductor or VSX. The numbers
// are stored by the server and must never change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/json/codec.h"

namespace qv::repo {

// A repository kind's stored number.
class RepoType {
 public:
  constexpr RepoType() = default;
  constexpr RepoType(int16_t v) : v_(v) {}  // NOLINT: kinds travel as plain numbers
  constexpr operator int16_t() const { return v_; }  // NOLINT: callers switch on the number
  constexpr int16_t value() const { return v_; }

  // "R", "Python", "Bioconductor", "VSX"; "" for any other number.
  std::string String() const;
  bool IsRlang() const;
  bool IsPython() const;
  bool IsBioc() const;
  bool IsVSX() const;

 private:
  int16_t v_ = 0;
};

inline constexpr RepoType kR{0};
inline constexpr RepoType kPython{1};
inline constexpr RepoType kBioconductor{2};
inline constexpr RepoType kVSX{3};
// What a failed lookup stands for, where a caller goes on with a kind.
inline constexpr RepoType kUnknownRepoType{-1};

// The kind whose name equals text in any letter case; otherwise "invalid repo type: TEXT" with the
// text as given (the kind is then kUnknownRepoType).
Result<RepoType> FromString(std::string_view text);

// The number form of a repository kind in JSON, for the fields that carry it so (a codec to name in a
// record's field table).
struct RepoTypeNumber {
  static std::string Name() { return "int16"; }
  static bool IsEmpty(RepoType v) { return v == 0; }
  static void Write(json::Writer& w, RepoType v) { w.Int(v); }
  static Error Read(const json::Node& n, RepoType& v);
};

}  // namespace qv::repo

// RepoType's own JSON form: the name as a JSON string ("" for a number without one). Reading accepts
// the four names in any letter case; anything else, null and numbers included, fails with
// "could not unmarshal RepoType value: RAW" holding the raw JSON.
template <>
struct qv::json::Codec<qv::repo::RepoType> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "repo.RepoType"; }
  static bool IsEmpty(qv::repo::RepoType v) { return v == 0; }
  static void Write(Writer& w, qv::repo::RepoType v) { w.String(v.String()); }
  static Error Read(const Node& n, qv::repo::RepoType& v);
};
