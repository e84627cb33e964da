#include "store/migration/table_split.h"

#include <fmt/format.h>

#include "store/sql/identifier.h"
#include "store/sql/row.h"

namespace qv::migration {

std::vector<std::int64_t> RangeStarts(const sync::Context& ctx, MigratorStore& lite, std::string_view table,
                                      std::string_view key, std::int64_t rows, std::int64_t parts) {
  // Each start is stepped to from the one before it (the key is unique), so that the table is stepped
  // through once rather than once per range.
  std::vector<std::int64_t> starts;
  for (std::int64_t k = 1; k < parts; ++k) {
    std::int64_t at = 0;
    const std::int64_t step = k * rows / parts - (k - 1) * rows / parts;
    const std::string from = starts.empty() ? "" : fmt::format(" WHERE {} >= {}", key, starts.back());
    if (lite.Get(ctx, sql::Into(at),
                 fmt::format("SELECT {1} FROM {0}{2} ORDER BY {1} LIMIT 1 OFFSET {3}", sql::QuotedIdentifier(table),
                             key, from, step)))
      return {};
    starts.push_back(at);
  }
  return starts;
}

}  // namespace qv::migration
