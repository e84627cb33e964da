// The memory a row held in the copy's open batch really takes, heap included, so that a byte cap on
// the rows kept for a failed batch's replay bounds what the process holds rather than the text lengths.
#pragma once

#include <cstddef>

#include "store/sql/args.h"

namespace qv::migration {

// The bytes of a row held in a list of rows: its slot, its values' array and the heap block of each of
// its texts and byte strings that does not fit the string's inline buffer.
size_t HeldSize(const sql::Args& args);

}  // namespace qv::migration
