#include "platform/memory_pages.h"

#include <windows.h>

namespace qv::platform {

std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

// The heap's pages cannot be given back piecemeal here without risking its own bookkeeping.
void ReleasePages(void*, std::size_t) {}

}  // namespace qv::platform
