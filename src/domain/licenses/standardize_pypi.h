// Python package licences: the "License ::" trove classifiers of a package and SPDX licence
// expressions, mapped to SPDX identifiers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "domain/licenses/license_lists.h"

namespace qv::licenses {

// The last component of every "License ::" classifier, in order; other classifiers are skipped.
std::vector<std::string> GetLicensesFromPyPIClassifiers(const std::vector<std::string>& classifiers);

// The SPDX identifiers of the known licence classifiers, each once, in order of first occurrence;
// "Unknown" alone when none is known.
std::vector<std::string> StandardizeLicensePyPIClassifiers(const std::vector<std::string>& classifiers,
                                                           const LicenseTables& tables = DefaultLicenseTables());

// The licence identifiers named in an SPDX expression ("(MIT OR Apache-2.0) AND GPL-2.0+"), each once,
// operators and exceptions left out; "X+" becomes "X-or-later".
std::vector<std::string> ParseSPDXExpression(std::string_view text);

// The tokens of an expression: parentheses on their own, white space between tokens. Bytes outside
// ASCII belong to the token they stand in.
std::vector<std::string> tokenizeSPDX(std::string_view text);
std::vector<std::string> extractLicenseIdentifiers(const std::vector<std::string>& tokens);

}  // namespace qv::licenses
