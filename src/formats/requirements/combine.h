// A requirements file with the files it includes ("-r NAME" lines) joined into one text, which the
// server interprets; nothing here reads the requirements themselves.
#pragma once

#include <string>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::requirements {

// The file's lines, each followed by a line feed, with every include line written as a comment
// ("# " and the line) followed by the included file's lines. Relative include names are taken
// from the folder of the file given here, at every depth. A file reached twice fails with "cannot
// use the same requirements file multiple times"; a file that cannot be opened or read fails the
// whole call. Each file is read as an input file (io::ReadInputFile): bounded, no device, and a
// pipe waited on with ctx.
Result<std::string> Combine(const sync::Context& ctx, const std::string& path);

}  // namespace qv::requirements
