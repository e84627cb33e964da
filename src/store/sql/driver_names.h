// The two database kinds by name. Each name is also the driver name a handle of that kind reports, so
// callers compare kinds and driver names with these constants only.
#pragma once

#include <string_view>

#include "kinds/provider.h"

namespace qv::sql {

inline constexpr std::string_view kSqliteDriver = kinds::kSqliteKind;
inline constexpr std::string_view kPostgresDriver = kinds::kPostgresKind;

}  // namespace qv::sql
