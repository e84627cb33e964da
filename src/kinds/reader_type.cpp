/*
 * Finds a reader kind's name by scanning a fixed table; a number without a row, 0 included, falls
 * through to "Unknown".
 */
#include "kinds/reader_type.h"

#include <array>
#include <string_view>

namespace qv::kinds {

namespace {

struct ReaderKind {
  int16_t number;
  std::string_view name;
};

constexpr std::array<ReaderKind, 4> kReaderKinds{{
    {1, "PyPI"},
    {2, "CRAN"},
    {3, "CRAN_Files"},
    {4, "Bioconductor"},
}};

}  // namespace

std::string ReaderType::Name() const {
  for (const auto& k : kReaderKinds)
    if (k.number == v_) return std::string(k.name);
  return "Unknown";
}

}  // namespace qv::kinds
