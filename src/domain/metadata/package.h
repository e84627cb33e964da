// What a metadata constraint looks at in a package: its canonical name, kind, source, repository and
// version. Package listings' flat records answer it.
#pragma once

#include <cstdint>
#include <string>

#include "kinds/repo/repo_type.h"

namespace qv::metadata {

class Package {
 public:
  virtual ~Package() = default;
  virtual std::string GetCName() const = 0;
  virtual uint64_t GetRepoId() const = 0;
  virtual repo::RepoType GetRepoType() const = 0;
  virtual uint64_t GetSourceId() const = 0;
  virtual std::string GetVersion() const = 0;
};

}  // namespace qv::metadata
