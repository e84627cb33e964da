#include "domain/licenses/license_types.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "foundation/text/case.h"

namespace qv::licenses {
namespace {

// Identifiers that are offered whether or not a list supplies them.
constexpr std::string_view kCommonIdentifiers[] = {
    "Apache-2.0",   "BSD-2-Clause",  "BSD-3-Clause",     "CC0-1.0",       "EPL-1.0",       "EPL-2.0",
    "GPL-2.0-only", "GPL-2.0-or-later", "GPL-3.0-only",  "GPL-3.0-or-later", "ISC",        "LGPL-2.1-only",
    "LGPL-3.0-only", "MIT",          "MPL-2.0",          "Unlicense",     "WTFPL",
};

// Sorted by the lower-cased text, byte-wise, then "Unknown" appended.
std::vector<std::string> SortedWithUnknown(std::vector<std::string> ids) {
  std::stable_sort(ids.begin(), ids.end(),
                   [](const std::string& a, const std::string& b) {
                     return text::AsciiLower(a) < text::AsciiLower(b);
                   });
  ids.emplace_back(kUnknown);
  return ids;
}

}  // namespace

std::vector<std::string> ListCurrentLicenseTypes(const LicenseTables& tables) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  auto add = [&](std::string_view id) {
    if (seen.emplace(id).second) ids.emplace_back(id);
  };
  for (const RLicense& l : tables.R) {
    if (l.SPDXIdentifier != kUnknown) add(l.SPDXIdentifier);
    if (!l.SPDXIdentifierOrLater.empty()) add(l.SPDXIdentifierOrLater);
  }
  for (const PyPILicense& l : tables.PyPI) {
    if (l.SPDXIdentifier != kUnknown) add(l.SPDXIdentifier);
  }
  for (std::string_view id : kCommonIdentifiers) add(id);
  return SortedWithUnknown(std::move(ids));
}

std::vector<std::string> ListAllLicenseTypes(const LicenseTables& tables) {
  std::vector<std::string> ids;
  for (const SPDXLicense& l : tables.SPDX.Licenses) {
    if (!l.IsDeprecatedLicenseId) ids.push_back(l.LicenseId);
  }
  return SortedWithUnknown(std::move(ids));
}

}  // namespace qv::licenses
