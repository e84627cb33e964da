// Access to the archive a Python distribution comes in: a zip archive (read through its central
// directory, whose order is the archive's) or a gzip-compressed tar archive. Entries are listed in
// archive order and read whole into memory, never extracted to disk.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::python {

// The most ReadFile keeps in memory for one entry; a larger entry fails the read.
inline constexpr size_t kMaxEntryBytes = size_t{64} << 20;

// One open archive, its entries read by name.
class ArchiveReader {
 public:
  virtual ~ArchiveReader() = default;
  virtual Error Close() = 0;
  // The names of all entries, in archive order.
  virtual Result<std::vector<std::string>> FileNames() = 0;
  // The content of the entry named exactly name (full path inside the archive, case-sensitive),
  // wherever it lies; "file not found: NAME" when there is none.
  virtual Result<std::string> ReadFile(std::string_view name) = 0;

  // Reads the content of the entry being visited, at most kMaxEntryBytes.
  using EntryContent = std::function<Result<std::string>()>;
  using EntryVisitor = std::function<Error(const std::string& name, size_t place, const EntryContent& read)>;
  // One forward pass over all entries, so that a search among many entries costs one reading of the
  // archive. The pass goes in the order of the entries' data, which in a zip archive may differ from
  // archive order; place is the entry's index in archive order (its index in FileNames). visit sees
  // every name and may read that entry's content; an error it returns ends the pass and is returned,
  // as is an error reading the archive.
  virtual Error ForEachEntry(const EntryVisitor& visit) = 0;
};

// Opens path as a zip archive whatever its name, or, when the name ends in ".tar.gz" or ".tgz", as a
// gzip-compressed tar archive. "no such file: PATH" when it does not exist, "not a known archive
// format: PATH" for any other name; a file that is not gzip fails with "gzip: invalid header".
Result<std::unique_ptr<ArchiveReader>> NewArchiveReader(const std::string& path);

}  // namespace qv::python
