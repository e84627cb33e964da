#include "store/migration/table_split.h"

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "store/migration/engine_test_support.h"

namespace qv::migration {
namespace {

using testing::StoreOver;

// The start of each range is the key at its row position in key order, however the keys are spread.
TEST(RangeStarts, KeyAtEachRangesFirstPosition) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> keys;  // in key order
  } cases[] = {
      {"dense", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}},
      {"gaps", {-40, -3, 0, 2, 9, 10, 11, 50, 51, 52, 900, 901, 5000, 5001, 5002, 70000, 70001, 1 << 30}},
      {"as_many_rows_as_ranges", {5, 6, 7, 8, 9, 10, 11, 12}},
  };
  qv::testing::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::EngineStore lite = StoreOver(testing::OpenSqliteFile(fmt::format("{}/t{}.db", dir.path(), n++)));
    std::string insert = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES ";
    // Inserted out of key order: the row order is the key's, not the insertion's.
    for (size_t i = 0; i < c.keys.size(); ++i)
      insert += fmt::format("{}({}, 'n')", i ? ", " : "", c.keys[(i * 7) % c.keys.size()]);
    ASSERT_TRUE(lite.db->Exec(sync::Background(), insert));
    const auto rows = static_cast<std::int64_t>(c.keys.size());
    for (std::int64_t parts = 2; parts <= kMaxParts; ++parts) {
      std::vector<std::int64_t> want;
      for (std::int64_t k = 1; k < parts; ++k) want.push_back(c.keys[static_cast<size_t>(k * rows / parts)]);
      for (const char* key : {"id", "rowid"})
        EXPECT_EQ(RangeStarts(sync::Background(), *lite.view, "t", key, rows, parts), want)
            << parts << " parts by " << key;
    }
  }
}

}  // namespace
}  // namespace qv::migration
