// The data files of the domain model (licence lists and tables) carried inside the program. The
// lookup is generated at build time from data/ (see cmake/QvEmbed.cmake).
#pragma once

#include <optional>
#include <string_view>

namespace qv::domain {

// The bytes of the embedded file at path (relative to data/, e.g. "licenses/r_licenses.json"), or
// nothing when no such file is embedded. The bytes live for the whole process.
std::optional<std::string_view> EmbeddedData(std::string_view path);

}  // namespace qv::domain
