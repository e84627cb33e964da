// Which release this build is: texts fixed when the program is built (the release and revision
// come from the VERSION file and git, the date is the build's own time), never configuration.
#pragma once

#include <string>
#include <string_view>

namespace qv::project {

// The release, year.month.number (2026.04.1).
extern const std::string_view Version;
// The build time in RFC 3339 form in UTC (2026-04-17T18:31:43Z).
extern const std::string_view BuildDate;
// The source revision: "v", the release, the commits since it and "g" with the abbreviated hash.
extern const std::string_view Build;

// Versions of the server's cache layouts this release knows.
inline constexpr std::string_view CacheVersion = "23";
inline constexpr std::string_view CacheMetricsVersion = "1";

// The name the server gives itself when the configuration names none: "Brenn Vantor v" + Version.
const std::string& DefaultServerName();

}  // namespace qv::project
