// Entry names read from libarchive as UTF-8, whatever the C runtime's locale: a name stored as UTF-8
// (a zip entry flagged so, a pax path) and a name stored as bytes with no character set named (ustar
// and GNU headers, an unflagged zip entry, written as UTF-8 by the systems that make these archives)
// both come back as their UTF-8 bytes. The reader keeps a platform::Utf8ThreadLocale around its pass.
#pragma once

#include <optional>
#include <string>

struct archive;
struct archive_entry;

namespace qv::python {

// Tells a reader, before it opens, how to read the names; false when libarchive refused.
bool ReadNamesAsUtf8(struct archive* a);
// The entry's name; nothing when libarchive could not give one.
std::optional<std::string> EntryName(struct archive_entry* entry);

}  // namespace qv::python
