// The limits an administrator puts on a metadata entry: one package version, one source or one
// repository. Each kind knows its JSON object, its hash text, its console text and its weight.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "domain/metadata/package.h"

namespace qv::metadata {

// One limit on a metadata entry; each kind writes its own JSON, hash and console texts.
class Constraint {
 public:
  virtual ~Constraint() = default;
  virtual std::string HashString() const = 0;
  virtual std::string JSONKey() const = 0;
  // Extra members of the object after the key's, already in JSON ("\"repo\":\"cran\""), or empty.
  virtual std::string JSONSupplement() const = 0;
  virtual std::string JSONValue() const = 0;
  std::string MarshalJSON() const;
  virtual bool Matches(const Package& p) const = 0;
  // "Version", "Source" or "Repo": lists are sorted by it and matched per name.
  virtual std::string Name() const = 0;
  virtual std::string String() const = 0;
  virtual int Weight() const = 0;
};

using ConstraintPtr = std::shared_ptr<const Constraint>;

// The object of one constraint: {"<key>":<value>} with the supplement's members after the key's.
std::string MarshalTypedJSON(const Constraint& c);

// Limits an entry to one version of the package.
struct VersionConstraint final : Constraint {
  std::string Version;

  explicit VersionConstraint(std::string version = {}) : Version(std::move(version)) {}
  std::string HashString() const override { return Version; }
  std::string JSONKey() const override { return "version"; }
  std::string JSONSupplement() const override { return {}; }
  std::string JSONValue() const override;
  // The package's version text, exactly.
  bool Matches(const Package& p) const override { return p.GetVersion() == Version; }
  std::string Name() const override { return "Version"; }
  std::string String() const override { return Version; }
  int Weight() const override { return 4; }
};

// Limits an entry to one source.
struct SourceIdConstraint final : Constraint {
  uint64_t SourceId = 0;
  std::string SourceName;  // for display only

  explicit SourceIdConstraint(uint64_t id = 0, std::string name = {}) : SourceId(id), SourceName(std::move(name)) {}
  std::string HashString() const override { return std::to_string(SourceId); }
  std::string JSONKey() const override { return "source_id"; }
  std::string JSONSupplement() const override;
  std::string JSONValue() const override { return std::to_string(SourceId); }
  bool Matches(const Package& p) const override { return p.GetSourceId() == SourceId; }
  std::string Name() const override { return "Source"; }
  std::string String() const override { return SourceName.empty() ? std::to_string(SourceId) : SourceName; }
  int Weight() const override { return 1; }
};

// Limits an entry to one repository.
struct RepoIdConstraint final : Constraint {
  uint64_t RepoId = 0;
  std::string RepoName;  // for display only

  explicit RepoIdConstraint(uint64_t id = 0, std::string name = {}) : RepoId(id), RepoName(std::move(name)) {}
  std::string HashString() const override { return std::to_string(RepoId); }
  std::string JSONKey() const override { return "repo_id"; }
  std::string JSONSupplement() const override;
  std::string JSONValue() const override { return std::to_string(RepoId); }
  bool Matches(const Package& p) const override { return p.GetRepoId() == RepoId; }
  std::string Name() const override { return "Repo"; }
  std::string String() const override { return RepoName.empty() ? std::to_string(RepoId) : RepoName; }
  int Weight() const override { return 2; }
};

}  // namespace qv::metadata
