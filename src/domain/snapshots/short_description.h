// The DESCRIPTION fields kept for an R package file, read from and written to their control-file
// form under the DESCRIPTION field names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/dcf/record.h"
#include "foundation/errors.h"

namespace qv::snapshots {

// The DESCRIPTION fields kept, one member each.
struct ShortDescription {
  std::string Title;
  std::string Priority;
  std::string Depends;
  std::string Imports;
  std::string LinkingTo;
  std::string Suggests;
  std::string Enhances;
  std::string LicenseIsFOSS;
  std::string LicenseRestrictsUse;
  std::string NeedsCompilation;
  std::string OSType;
  std::string License;
  std::string Archs;
  std::string SystemReqs;

  // Reads the paragraph into the record (a read failure is returned as the reader gave it), then
  // drops trailing line feeds from Depends, Imports, Suggests, LinkingTo, Enhances, License and
  // SystemReqs.
  Error CleanUnmarshal(std::string_view control_text);
  // The licence alternatives of License; {"UNKNOWN"} when there are none.
  std::vector<std::string> GetLicenses() const;

  static const dcf::Fields<ShortDescription>& DcfFields();
};

}  // namespace qv::snapshots
