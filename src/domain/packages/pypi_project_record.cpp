#include "domain/packages/pypi_project_record.h"

namespace qv::packages {

std::vector<flattened::FlattenedPackage> PyPIProjectRecord::Flatten(std::uint64_t repo_id) const {
  std::vector<std::string> licenses;
  std::vector<std::string> license_types;
  if (lazy_) {
    licenses = lazy_->Licenses();
    license_types = lazy_->LicenseTypes();
  }
  static const PyPIReleases kNoReleases;
  const std::vector<std::string> just_current = {Version};
  const std::vector<std::string>& order = lazy_ ? lazy_->ReleasesOrder : just_current;
  const PyPIReleases& releases = lazy_ ? lazy_->Releases : kNoReleases;

  std::vector<flattened::FlattenedPackage> out;
  out.reserve(order.size());
  for (const std::string& version : order) {
    flattened::FlattenedPackage p;
    p.Id = Id;
    p.Name = Name;
    p.ProjectName = ProjectName;
    p.Version = version;
    p.SourceId = SourceId;
    p.RepoId = repo_id;
    p.Type = "Python";
    p.Licenses = licenses;
    p.LicenseTypes = license_types;
    p.JsonPath = JsonPath;
    if (auto files = releases.find(version); files != releases.end())
      for (const PyPIDistributionRecord& file : files->second)
        p.Distributions.push_back({file.Yanked, file.YankedReason, file.Filename});
    p.AvailableVersions = AvailableVersions;
    out.push_back(std::move(p));
  }
  return out;
}

std::pair<std::vector<std::string>, PyPIReleases> PyPIProjectRecord::ReleasesNotNil() const {
  if (lazy_) return {lazy_->ReleasesOrder, lazy_->Releases};
  PyPIReleases releases;
  releases[Version] = json::List<PyPIDistributionRecord>::Empty();
  return {std::vector<std::string>{Version}, std::move(releases)};
}

}  // namespace qv::packages
