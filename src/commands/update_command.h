// The update command, which moves a curated PyPI, curated CRAN or CRAN snapshot source to a new
// state (or, without --commit, shows what would change), and its report writers; add reuses the
// curated CRAN ones.
#pragma once

#include <ostream>
#include <string>

#include "client/operations/package_upload_types.h"
#include "foundation/errors.h"

namespace qv::commands {

// "latest" or a date of the snapshot-date pattern.
Error validateSnapshot(const std::string& snapshot);

// The package list as a CSV file at path, with the confirmation lines on out.
Error CSVCuratedPyPIUpdateConfirmation(std::ostream& out, bool commit, const std::string& path,
                                       const operations::CuratedPyPIUpdateResponse& answer);
Error CSVCuratedCranRSFUpdateConfirmation(std::ostream& out, bool commit, const std::string& path,
                                          const operations::CuratedCRANRSFUpdateResponse& answer);
// The report as aligned text, or as JSON with --output-format json.
Error PrintCuratedPyPIUpdateConfirmation(std::ostream& out, bool commit, const std::string& file,
                                         const std::string& source, const std::string& snapshot,
                                         const operations::CuratedPyPIUpdateResponse& answer);
Error PrintCuratedCRANUpdateConfirmation(std::ostream& out, bool commit, const std::string& file,
                                         const std::string& source, const std::string& snapshot,
                                         const operations::CuratedCRANRSFUpdateResponse& answer);
Error PrintCranSnapshotRSFUpdateConfirmation(std::ostream& out, const std::string& source,
                                             const operations::CRANSnapshotRSFUpdateResponse& answer);

}  // namespace qv::commands
