// Between platform's own files: the system's forms of files.h's open flags and of file_status.h's
// record. Only platform's .cpp files include this header, which brings the system's <sys/stat.h>.
#pragma once

#include <sys/stat.h>

#include "platform/file_status.h"
#include "platform/files.h"

namespace qv::platform {

// The open flags as the system's open takes them, with close-on-exec (POSIX) or binary and not
// inherited (Windows) added.
int SystemOpenFlags(OpenFlags flags);
// The C library's status as platform's record.
FileStatus StatusOf(const struct stat& st);

}  // namespace qv::platform
