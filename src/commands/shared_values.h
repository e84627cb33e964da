// Values the command files share, each built on its first use rather than at start-up (so that
// `quvo --help` and completion do none of this work): the snapshot-date pattern of add and update and
// the process's supported-distributions list, with every built-in distribution enabled and never
// refreshed.
#pragma once

#include <memory>

#include <re2/re2.h>

#include "formats/distros/default_distro_list.h"

namespace qv::commands {

// ^\d{4}\-?\d{2}\-?\d{2}$: four digits, an optional "-", two digits, an optional "-", two digits.
const RE2& SnapshotDatePattern();

// NewDistroList({"all"}).
std::shared_ptr<distros::DefaultDistroList> Distros();

}  // namespace qv::commands
