// The supported-distributions list as its users hold it: the target systems, their build images per
// R version and the macOS binary tables, with the lookups over them. Every result is the caller's own
// copy or an immutable shared value, so a later replacement of the tables cannot change it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/sysreqs/system.h"
#include "foundation/util/arch.h"
#include "formats/distros/distro.h"

namespace qv::distros {

// The lookups over the list; each answer is the caller's own or immutable.
class DistroList {
 public:
  virtual ~DistroList() = default;

  // The rows in table order.
  virtual std::vector<Distro> All() const = 0;
  // The rows with binaries, hidden ones included, in table order.
  virtual std::vector<Distro> BinariesEnabled() const = 0;
  // Whether an enabled row with binaries has this name, or one of its images this tag.
  virtual bool BinaryDistroEnabled(std::string_view name) const = 0;
  // The system that builds the binaries of key (an image reference or tag of a row built on another
  // row's images); otherwise GetSystem(key).
  virtual std::optional<sysreqs::System> GetBuildSystem(std::string_view key) const = 0;
  // The system of an image reference, an image tag or a row name (its newest R version).
  virtual std::optional<sysreqs::System> GetSystem(std::string_view key) const = 0;
  virtual bool IsValidMacOSArch(std::string_view r_version, std::string_view arch) const = 0;
  virtual std::vector<std::string> LinuxDistributions() const = 0;
  // The architecture whose macOS path name for the R version is path; unset when none is.
  virtual util::Arch MacOSArch(std::string_view path, std::string_view r_version) const = 0;
  virtual MacosUrlTable MacOSURLs() const = 0;
  // As GetSystem, but null for an unknown key.
  virtual std::shared_ptr<const sysreqs::System> MustGetSystem(std::string_view key) const = 0;
  virtual std::vector<std::string> RVersions() const = 0;
  // The architectures with an image of the row for the R version's major.minor.
  virtual std::vector<std::string> SupportedBinArch(std::string_view r_version, std::string_view name) const = 0;
  // The rows that offer system requirements, hidden ones included, in table order.
  virtual std::vector<Distro> SysReqsEnabled() const = 0;
  // An offered R version text, or any known "major.minor".
  virtual bool ValidRVersion(std::string_view text) const = 0;
};

}  // namespace qv::distros
