// The kind of a repository (what clients install from): R, Python, Bioconductor or VSX. The numbers
// are stored by the server and must never change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::repo {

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

// The kind whose name equals text in any letter case; otherwise "invalid repo type: TEXT" with the
// text as given.
Result<RepoType> FromString(std::string_view text);

}  // namespace qv::repo
