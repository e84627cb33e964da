// The licence types a user may choose from: those the package ecosystems' licence lists map to (the
// choices of blocklist rules) and every current SPDX licence identifier.
#pragma once

#include <string>
#include <vector>

#include "domain/licenses/license_lists.h"

namespace qv::licenses {

// The types of the R and Python lists and a fixed set of common identifiers, sorted ignoring case,
// each once, then "Unknown".
std::vector<std::string> ListCurrentLicenseTypes(const LicenseTables& tables = DefaultLicenseTables());

// Every identifier of the SPDX list that is not deprecated, sorted ignoring case, then "Unknown".
std::vector<std::string> ListAllLicenseTypes(const LicenseTables& tables = DefaultLicenseTables());

}  // namespace qv::licenses
