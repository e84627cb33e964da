// The licence lists carried inside the program (the SPDX licence list, R's licence database with SPDX
// columns, the Python licence classifiers) and the lookup tables built from them once. Everything
// here is read-only after it is built, so any number of threads may share it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/json/record.h"
#include "foundation/log/line_logger.h"
#include "foundation/version/dotted/version.h"

namespace qv::licenses {

// The type given to anything that cannot be mapped to an SPDX identifier.
inline constexpr std::string_view kUnknown = "Unknown";

// One licence of the SPDX licence list, as the list's JSON gives it.
struct SPDXLicense {
  std::string LicenseId;
  bool IsDeprecatedLicenseId = false;
  std::string Reference;
  std::string DetailsURL;
  int64_t ReferenceNumber = 0;
  std::string Name;
  std::vector<std::string> SeeAlso;
  bool IsOSIApproved = false;

  QV_RECORD(SPDXLicense,
            QV_FIELD(LicenseId, "licenseId", ""),
            QV_FIELD(IsDeprecatedLicenseId, "isDeprecatedLicenseId", ""),
            QV_FIELD(Reference, "reference", ""),
            QV_FIELD(DetailsURL, "detailsUrl", ""),
            QV_FIELD(ReferenceNumber, "referenceNumber", ""),
            QV_FIELD(Name, "name", ""),
            QV_FIELD(SeeAlso, "seeAlso", ""),
            QV_FIELD(IsOSIApproved, "isOsiApproved", ""))
};

// The SPDX licence list: its licences, version and release date.
struct SPDXLicenseList {
  std::vector<SPDXLicense> Licenses;
  std::string LicenseListVersion;
  std::string ReleaseDate;

  QV_RECORD(SPDXLicenseList,
            QV_FIELD(Licenses, "licenses", ""),
            QV_FIELD(LicenseListVersion, "licenseListVersion", ""),
            QV_FIELD(ReleaseDate, "releaseDate", ""))
};

// One licence of R's licence database, with the SPDX identifiers it corresponds to.
struct RLicense {
  std::string Name;
  std::string Abbrev;
  std::string RawVersion;  // may be empty
  std::string SSS;         // the standard short specification ("GPL-2"); may be empty
  std::string OSI;
  std::string FSF;
  std::string File;
  std::string URL;
  std::string FOSS;
  std::string Extensible;
  std::string RestrictsUse;
  std::string Note;
  std::string Labels;
  version::dotted::Version Version;  // parsed from RawVersion when the tables are built
  std::string SPDXIdentifier;
  bool SPDXNotIncluded = false;
  std::string SPDXIdentifierOrLater;  // empty unless the licence has an "or later" form

  QV_RECORD(RLicense,
            QV_FIELD(Name, "Name", ""),
            QV_FIELD(Abbrev, "Abbrev", ""),
            QV_FIELD(RawVersion, "Version", ""),
            QV_FIELD(SSS, "SSS", ""),
            QV_FIELD(OSI, "OSI", ""),
            QV_FIELD(FSF, "FSF", ""),
            QV_FIELD(File, "File", ""),
            QV_FIELD(URL, "URL", ""),
            QV_FIELD(FOSS, "FOSS", ""),
            QV_FIELD(Extensible, "Extensible", ""),
            QV_FIELD(RestrictsUse, "Restricts_use", ""),
            QV_FIELD(Note, "Note", ""),
            QV_FIELD(Labels, "Labels", ""),
            QV_FIELD(Version, "-", ""),
            QV_FIELD(SPDXIdentifier, "SPDXIdentifier", ""),
            QV_FIELD(SPDXNotIncluded, "SPDXNotIncluded", ""),
            QV_FIELD(SPDXIdentifierOrLater, "SPDXIdentifierOrLater", ""))
};

// One "License ::" trove classifier.
struct PyPILicense {
  std::string Classifier;  // the full classifier text
  std::string Name;        // its last component
  std::string SPDXIdentifier;
  bool SPDXNotIncluded = false;

  QV_RECORD(PyPILicense,
            QV_FIELD(Classifier, "Classifier", ""),
            QV_FIELD(Name, "Name", ""),
            QV_FIELD(SPDXIdentifier, "SPDXIdentifier", ""),
            QV_FIELD(SPDXNotIncluded, "SPDXNotIncluded", ""))
};

// The decoded lists and the maps over them. The maps point into the lists, so the tables move but
// never copy.
struct LicenseTables {
  SPDXLicenseList SPDX;
  std::unordered_map<std::string, const SPDXLicense*> SPDXById;

  std::vector<PyPILicense> PyPI;
  std::unordered_map<std::string, const PyPILicense*> PyPIByName;

  std::vector<RLicense> R;
  std::unordered_map<std::string, const RLicense*> RByShortSpec;        // SSS
  std::unordered_map<std::string, const RLicense*> RUnversioned;        // Name and Abbrev
  std::unordered_map<std::string, std::vector<const RLicense*>> RVersioned;  // Name or Abbrev
  std::unordered_map<std::string, const RLicense*> RByNameVersion;      // "Name Version"
  std::unordered_map<std::string, const RLicense*> RByAbbrevVersion;    // "Abbrev-Version"

  // Free-text licence texts and the standard R specification each stands for.
  std::unordered_map<std::string, std::string> RAliases;

  LicenseTables() = default;
  LicenseTables(LicenseTables&&) = default;
  LicenseTables& operator=(LicenseTables&&) = default;
  LicenseTables(const LicenseTables&) = delete;
  LicenseTables& operator=(const LicenseTables&) = delete;
};

// The JSON documents the tables are built from.
struct LicenseDocuments {
  std::string_view SPDX;
  std::string_view PyPI;
  std::string_view R;
  std::string_view RAliases;
};

// The documents embedded in the program.
LicenseDocuments EmbeddedLicenseDocuments();

// Builds the tables: SPDX first, then Python, then R. A list that does not decode is reported as one
// line on logger and the tables go on with whatever entries it gave.
LicenseTables BuildLicenseTables(const LicenseDocuments& docs, log::LineLogger& logger);

// The tables of the embedded lists, built on first use (thread-safe) and shared afterwards.
const LicenseTables& DefaultLicenseTables();

}  // namespace qv::licenses
