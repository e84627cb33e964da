// A known vulnerability as package listings attach it to one package version: the advisory's id,
// summary, aliases, publication time and severity scores.
#pragma once

#include <string>
#include <vector>

#include "domain/flattened/vuln.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"

namespace qv::packages {

// One vulnerability as a listing attaches it to a version.
struct PackageVuln {
  std::string Id;
  std::string Summary;
  std::vector<std::string> Aliases;
  time::Time Published;
  flattened::Severity Severity;

  QV_RECORD(PackageVuln,
            QV_FIELD(Id, "id", "-"),
            QV_FIELD(Summary, "summary,omitempty", "-"),
            QV_FIELD(Aliases, "aliases,omitempty", "-"),
            QV_FIELD(Published, "published", "-"),
            QV_FIELD(Severity, "severity,omitempty", "-"))
};

}  // namespace qv::packages
