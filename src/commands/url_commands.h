// The URL identifier commands: url create asks the server for an identifier that pins a repository
// to a date and/or to snapshots of its sources; url explain asks it what an identifier pins.
#pragma once

#include <string>
#include <vector>

#include "domain/pins/source_tx_pin.h"
#include "foundation/errors.h"

namespace qv::commands {

// The pins of the --snapshot values, in order: "source:snapshot", or a bare source name when it is a
// Bioconductor source or a date is set. The first value that is neither is the error.
Result<pins::SourceTxPins> snapshotPins(const std::vector<std::string>& values, bool have_date);

}  // namespace qv::commands
