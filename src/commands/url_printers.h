// The printers of URL identifiers: a newly created identifier with its example addresses, and the
// pins an identifier decodes to.
#pragma once

#include <ostream>
#include <string>

#include "client/operations/git_token_types.h"
#include "domain/pins/source_tx_pin.h"
#include "foundation/errors.h"

namespace qv::commands {

// Human text or, in JSON output, the answer indented by two spaces.
Error PrintUrlCreated(std::ostream& out, const operations::CreateUrlResult& created);

// One pin: " - Source: ...\n   Snapshot: ...\n" with the Bioconductor version when there is one.
std::string printStp(const pins::SourceTxPin& pin);

// The pins of identifier. JSON output writes each pin's own compact form on a line of its own,
// indented by one blank, inside "[" and "]".
Error PrintUrlExplained(std::ostream& out, const std::string& identifier, const pins::SourceTxPins& pins);

}  // namespace qv::commands
