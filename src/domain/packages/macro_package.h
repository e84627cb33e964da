// A package as one macro transaction changed it: the package record with the transaction, what was
// done, and the distribution and R version of a binary the change concerned.
#pragma once

#include <cstdint>
#include <string>

#include "domain/packages/package_record.h"
#include "domain/packages/package_record_answers.h"
#include "foundation/json/record.h"

namespace qv::packages {

// A package as one macro transaction changed it.
struct MacroPackage : PackageRecordAnswers<MacroPackage> {
  packages::PackageRecord PackageRecord;
  std::uint64_t TranId = 0;
  std::string Action;
  std::string Distro;
  std::string RVersion;

  QV_RECORD(MacroPackage,
            QV_EMBED(PackageRecord),
            QV_FIELD(TranId, "tran_id", "tran_id"),
            QV_FIELD(Action, "action", "action"),
            QV_FIELD(Distro, "distro", "distro"),
            QV_FIELD(RVersion, "r_version", "r_version"))
};

}  // namespace qv::packages
