#include <archive.h>
#include <archive_entry.h>

#include "formats/python/archive_names.h"
#include "platform/windows_text.h"

namespace qv::python {

// On Windows libarchive converts a name of a known character set into the system's UTF-16 names, but
// its narrow and UTF-8 forms pass through the C runtime's code page, which is never UTF-8 there (a
// byte of a UTF-8 name taken for a letter of its own, a letter beyond the code page lost), and a name
// of no named character set would be taken in that code page too. So every name is read as UTF-8,
// into its wide form, and brought back from that. A name whose bytes are not UTF-8 has no wide form:
// libarchive warns, and the pass fails with its words.
bool ReadNamesAsUtf8(struct archive* a) { return archive_read_set_options(a, "hdrcharset=UTF-8") == ARCHIVE_OK; }

std::optional<std::string> EntryName(struct archive_entry* entry) {
  const wchar_t* wide = archive_entry_pathname_w(entry);
  if (wide == nullptr) return std::nullopt;
  return platform::Narrow(wide);
}

}  // namespace qv::python
