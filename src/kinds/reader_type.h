// The kind of snapshot reader that serves a mirrored source's dated snapshots. 0 means a source has
// no reader of its own.
#pragma once

#include <cstdint>
#include <string>

namespace qv::kinds {

// A reader kind's stored number.
class ReaderType {
 public:
  constexpr ReaderType() = default;
  constexpr ReaderType(int16_t v) : v_(v) {}  // NOLINT: kinds travel as plain numbers
  constexpr operator int16_t() const { return v_; }  // NOLINT: callers switch on the number
  constexpr int16_t value() const { return v_; }

  // "PyPI", "CRAN", "CRAN_Files", "Bioconductor"; "Unknown" for any other number, 0 included.
  std::string Name() const;

 private:
  int16_t v_ = 0;
};

inline constexpr ReaderType kNoReader{0};
inline constexpr ReaderType kPyPI{1};
inline constexpr ReaderType kCRAN{2};
inline constexpr ReaderType kCRANFiles{3};
inline constexpr ReaderType kBioconductor{4};

}  // namespace qv::kinds
