// The local side of R package uploads: building the list of package files from a CSV list file or
// a path text, and checking every file (duplicates, access, the distribution's archive kind, a
// readable archive) before anything is sent, so that a bad list fails with one report of all issues.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::operations {

// The file list from list_file (a CSV file, first field of every record) or, without one, from the
// path text; validated for distribution ("" for source packages). A list file that is a pipe is
// waited on with ctx.
Result<std::vector<std::string>> multiPackageInput(const sync::Context& ctx, const std::string& list_file,
                                                   const std::string& paths, const std::string& distribution);

// The most packages one list file may name: far more than a source holds, few enough that the names
// (an object each) stay a small part of what the file's bytes take.
inline constexpr size_t kMaxListedPackages = 100000;

// The first field of every record of a package list (the others only counted: every record as long
// as the first), untrimmed; more than kMaxListedPackages records fail with "the list names more than
// 100000 packages".
Result<std::vector<std::string>> ReadListedPackages(std::istream& in);

// The first field of every record, trimmed; a header line counts as a path. The file is read whole
// and bounded as an input file (io::ReadInputFile).
Result<std::vector<std::string>> parsePackagesCSV(const sync::Context& ctx, const std::string& path);

// No error, or the report of every issue found.
Error validatePackages(const std::vector<std::string>& files, const std::string& distribution);

// The extension from the last "." of the name (none when a separator follows it).
std::string FileExtension(const std::string& path);

}  // namespace qv::operations
