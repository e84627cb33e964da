/*
 * Judges two file statuses the same by identity, size and both times alone.
 */
#include "platform/file_status.h"

namespace qv::platform {

bool SameFileAndContent(const FileStatus& a, const FileStatus& b) {
  return a.identity == b.identity && a.size == b.size && a.modified == b.modified && a.changed == b.changed;
}

}  // namespace qv::platform
