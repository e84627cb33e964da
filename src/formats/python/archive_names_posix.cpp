#include <archive.h>
#include <archive_entry.h>

#include "formats/python/archive_names.h"

namespace qv::python {

// libarchive converts names through the thread's locale, which the pass makes UTF-8, and keeps a name
// of no named character set as its bytes: its UTF-8 form, or those bytes when they are not UTF-8.
bool ReadNamesAsUtf8(struct archive*) { return true; }

std::optional<std::string> EntryName(struct archive_entry* entry) {
  const char* utf8 = archive_entry_pathname_utf8(entry);
  const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
  return std::string(raw ? raw : "");
}

}  // namespace qv::python
