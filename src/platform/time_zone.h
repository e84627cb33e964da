// The local time zone of the C library: its abbreviation and offset east of UTC at an instant.
#pragma once

#include <cstdint>
#include <string>

namespace qv::platform {

// Reads the zone rules (TZ) once more.
void LoadZoneRules();
// False when the instant lies beyond the C library's range.
bool LocalZoneAt(std::int64_t unix_seconds, std::string* abbrev, int* offset_seconds);

}  // namespace qv::platform
