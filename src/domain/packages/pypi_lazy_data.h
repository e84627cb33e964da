// The project data the server loads only when a listing needs it: the releases with their files and
// the project's metadata from its stored document. It gives the project's licences and hands out
// copies of the files with the project data attached.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "domain/packages/pypi_distribution_record.h"
#include "domain/records/json_columns.h"
#include "domain/records/null_types.h"

namespace qv::packages {

struct PyPIProjectRecord;

// Whether a file (with its release's version text) goes into a result.
using FilterDistributionsFunc = std::function<bool(const PyPIDistributionRecord&, const std::string& version)>;

// A project's releases and metadata, loaded when a listing first needs them.
struct PyPILazyData {
  std::string OriginalName;
  std::string Summary;
  std::uint64_t SourceId = 0;
  PyPIReleases Releases;
  std::vector<std::string> ReleasesOrder;
  std::uint64_t LastSerial = 0;
  std::uint64_t TranCreate = 0;
  records::NullInt32 TranDelete;
  records::NullInt32 TranDeleteC;
  records::NullString Author;
  records::NullString AuthorEmail;
  records::NullString BugtrackUrl;
  records::VariableStringArray Classifiers;
  records::NullString Description;
  records::NullString DescriptionContentType;
  records::NullString DocsUrl;
  records::NullString DownloadUrl;
  records::NullString HomePage;
  records::NullString Keywords;
  records::NullString License;
  records::NullString LicenseExpression;
  records::NullString Maintainer;
  records::NullString MaintainerEmail;
  records::NullString PackageUrl;
  records::VariableStringArray Platform;
  records::NullString ProjectUrl;
  records::RawJSON ProjectUrls;
  records::NullString ReleaseUrl;
  records::VariableStringArray RequiresDist;
  records::RawJSON RequiresPython;
  records::NullString RemoteSHA;

  std::vector<std::string> Licenses() const;
  // The licences joined by ", ".
  std::string LicenseString() const;
  std::vector<std::string> LicenseTypes() const;
  // Every version with at least one file, mapped to copies of its files with the project data attached.
  std::map<std::string, std::vector<PyPIDistributionRecord>> DistributionsMapWithMeta(
      const PyPIProjectRecord& project, std::uint64_t repo_id) const;
  // Copies, with the project data attached, of the files the filter accepts, version by version.
  std::vector<PyPIDistributionRecord> FilteredDistributionsWithMeta(const PyPIProjectRecord& project,
                                                                    const FilterDistributionsFunc& filter,
                                                                    std::uint64_t repo_id) const;
};

}  // namespace qv::packages
