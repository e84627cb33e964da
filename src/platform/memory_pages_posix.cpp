/*
 * Asks the system for its page size and lets it drop the contents of pages.
 */
#include "platform/memory_pages.h"

#include <sys/mman.h>
#include <unistd.h>

namespace qv::platform {

std::size_t PageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

// The start must be page-aligned, or madvise refuses and nothing is released.
void ReleasePages(void* from, std::size_t bytes) { (void)::madvise(from, bytes, MADV_DONTNEED); }

}  // namespace qv::platform
