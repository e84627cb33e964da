// Handing whole pages of memory back to the system while keeping the mapping.
#pragma once

#include <cstddef>

namespace qv::platform {

std::size_t PageSize();

// Only a hint: where the system refuses (or has no such hint), the pages simply stay.
void ReleasePages(void* from, std::size_t bytes);

}  // namespace qv::platform
