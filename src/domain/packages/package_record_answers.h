// The package answers of a record that embeds a PackageRecord under that name (a blocked package, a
// package changed by a macro transaction): every question goes to the embedded record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "domain/packages/package_record.h"

namespace qv::packages {

// Gives Self, which embeds a PackageRecord, the package answers of that record.
template <class Self>
class PackageRecordAnswers {
 public:
  std::uint64_t GetId() const { return rec().GetId(); }
  const std::string& GetName() const { return rec().GetName(); }
  const std::string& GetCName() const { return rec().GetCName(); }
  std::uint64_t GetSourceId() const { return rec().GetSourceId(); }
  std::uint64_t GetRepoId() const { return rec().GetRepoId(); }
  repo::RepoType GetRepoType() const { return rec().GetRepoType(); }
  const std::string& GetVersion() const { return rec().GetVersion(); }
  std::vector<std::string> GetLicenses() const { return rec().GetLicenses(); }
  std::vector<std::string> GetLicenseTypes() const { return rec().GetLicenseTypes(); }
  void SetBlocked(bool blocked) { rec().SetBlocked(blocked); }
  template <AnyBlockingRule R>
  void SetBlockingRule(const R* rule) {
    rec().SetBlockingRule(rule);
  }
  std::string GraphId() const { return rec().GraphId(); }
  std::string UniqueId() const { return rec().UniqueId(); }
  bool Less(const PackageRecord& other) const { return rec().Less(other); }
  bool Equal(const PackageRecord& other) const { return rec().Equal(other); }
  void Trim() { rec().Trim(); }

 private:
  const PackageRecord& rec() const { return static_cast<const Self&>(*this).PackageRecord; }
  PackageRecord& rec() { return static_cast<Self&>(*this).PackageRecord; }
};

}  // namespace qv::packages
