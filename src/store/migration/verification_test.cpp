#include <chrono>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "foundation/log/line_logger.h"
#include "foundation/log/writer.h"
#include "foundation/testing/string_writer.h"
#include "foundation/text/strings.h"
#include "store/migration/engine_test_support.h"
#include "store/migration/migrator.h"
#include "store/migration/table_split.h"

namespace qv::migration {
namespace {

using testing::EngineStore;
using testing::RowByRowStore;
using testing::StoreOver;

// The same rows in two tables: "keyed" has its integer id as primary key on both sides, so it is read
// streaming in id order; "plain" has none and is compared in memory. Every tampering must give the
// same outcome on both.
constexpr const char* kSourceTables =
    "CREATE TABLE keyed (id INTEGER PRIMARY KEY, name TEXT, guid TEXT);"
    "CREATE TABLE plain (id INTEGER, name TEXT, guid TEXT);";
constexpr const char* kTargetTables =
    "CREATE TABLE keyed (id BIGINT PRIMARY KEY, name TEXT, guid TEXT);"
    "CREATE TABLE plain (id BIGINT, name TEXT, guid TEXT);";
constexpr const char* kRows =
    "INSERT INTO {t} VALUES (5, 'n5', NULL), (1, 'n1', '01234567-89ab-cdef-0123-456789abcdef'), (3, 'n3', NULL),"
    " (2, 'n2', NULL), (4, 'n4', NULL);";

struct VerifyCase {
  const char* name;
  const char* source_change;  // SQLite, {t} for the table
  const char* target_change;  // PostgreSQL
  const char* error;
  size_t warnings;
};

const VerifyCase kCases[] = {
    {"same_rows", "", "", "", 0},
    {"tampered_value", "", "UPDATE {t} SET name = 'x' WHERE id = 3;", "data mismatch between old and new database", 1},
    {"row_replaced_by_another_id", "", "DELETE FROM {t} WHERE id = 2; INSERT INTO {t} VALUES (9, 'n9', NULL);",
     "data mismatch between old and new database", 8},
    {"last_row_missing", "", "DELETE FROM {t} WHERE id = 5;",
     "Data mismatch: could not locate row in destination for table {t}, column id, value 5", 0},
    {"target_read_error_before_missing_row", "",
     "DELETE FROM {t} WHERE id = 5; UPDATE {t} SET guid = 'not-a-guid' WHERE id = 4;",
     "error on table '{t}' column 'guid': Scan: invalid UUID length: 10", 0},
    {"source_read_error_first", "UPDATE {t} SET guid = 'bad' WHERE id = 5;",
     "UPDATE {t} SET guid = 'not-a-guid' WHERE id = 1;", "error on table '{t}' column 'guid': Scan: invalid UUID length: 3",
     0},
    // A text of 47 characters in a guid column is kept and compared as text, not refused.
    {"guid_text_of_47_characters", "UPDATE {t} SET guid = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' WHERE id = 2;",
     "UPDATE {t} SET guid = 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx' WHERE id = 2;", "", 0},
};

std::string For(const std::string& text, const std::string& table) { return text::ReplaceAll(text, "{t}", table); }

class Verify : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(Verify, StreamedAndInMemoryTablesReportAlike) {
  const VerifyCase& c = GetParam();
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  testing::ScopedWorkDir work;
  EngineStore source = StoreOver(testing::OpenSqliteFile(work.path() + "/source.db"));
  EngineStore target = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  ASSERT_TRUE(source.db->Exec(sync::Background(), kSourceTables));
  ASSERT_TRUE(target.db->Exec(sync::Background(), kTargetTables));
  for (const char* t : {"keyed", "plain"}) {
    ASSERT_TRUE(source.db->Exec(sync::Background(), For(kRows, t) + For(c.source_change, t)));
    ASSERT_TRUE(target.db->Exec(sync::Background(), For(kRows, t) + For(c.target_change, t)));
  }

  std::vector<std::string> outcomes;
  RowByRowStore seen(source.view);
  for (const char* t : {"keyed", "plain"}) {
    auto out = std::make_shared<qv::testing::StringWriter>();
    log::StdLogger().SetOutput(out);
    DefaultMigrator m;
    Error err = m.VerifyDBIntegrity(sync::Background(), seen, *target.view, {t}, false);
    log::StdLogger().SetOutput(log::Stderr());
    EXPECT_EQ(err ? err.Message() : "", For(c.error, t));
    std::string warnings;
    size_t n = 0;
    for (const std::string& line : text::Split(out->Text(), "\n")) {
      if (line.size() <= 20) continue;
      warnings += line.substr(20) + "\n";  // after the date and time
      ++n;
    }
    EXPECT_EQ(n, c.warnings) << warnings;
    outcomes.push_back(text::ReplaceAll((err ? err.Message() : "") + "\n" + warnings, t, "{t}"));
  }
  EXPECT_EQ(outcomes[0], outcomes[1]);
  EXPECT_NE(std::find(seen.queries.begin(), seen.queries.end(), "SELECT * FROM \"keyed\" ORDER BY id"),
            seen.queries.end());
  EXPECT_NE(std::find(seen.queries.begin(), seen.queries.end(), "SELECT * FROM \"plain\""), seen.queries.end());
}

INSTANTIATE_TEST_SUITE_P(Cases, Verify, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Three tables compared at once must report what comparing them one after another reports: "b" has no
// id (its real column cannot be ordered, which writes a line per comparison), "a" and "c" are keyed.
// The source holds back the read of "a" until "c" is being read, so that "a" ends last.
struct OrderCase {
  const char* name;
  const char* target_change;  // PostgreSQL
  const char* error;
  std::vector<std::string> lines;  // after the lines about "b"'s order, when b_notes
  bool b_notes;
};

const OrderCase kOrderCases[] = {
    {"warnings_in_table_order",
     "UPDATE a SET name = 'x' WHERE id = 2; UPDATE b SET r = 9.5 WHERE r = 2.5; UPDATE c SET name = 'y' WHERE id = 1;",
     "data mismatch between old and new database",
     {"Warning: possible data mismatch in table a, column name: n2 does not match x",
      "Warning: possible data mismatch in table b, column r: 2.5 does not match 9.5",
      "Warning: possible data mismatch in table c, column name: n1 does not match y"},
     true},
    {"later_error_after_earlier_tables_ran", "UPDATE a SET name = 'x' WHERE id = 2; DELETE FROM c WHERE id = 3;",
     "Data mismatch: could not locate row in destination for table c, column id, value 3", {}, true},
    {"first_table_error_wins", "DELETE FROM a WHERE id = 3; DELETE FROM c WHERE id = 3;",
     "Data mismatch: could not locate row in destination for table a, column id, value 3", {}, false},
};

// The connections each side may open: the budget the comparison is given and each pool's own limit
// (a SQLite target pinned to one connection after the copy keeps the budget of ten).
struct Budget {
  std::int64_t max_connections;
  int pool;  // 0: no limit
  bool at_once;
};
const Budget kBudgets[] = {{10, 0, true}, {10, 1, true}, {1, 1, false}};

class VerifyOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VerifyOrder, TablesAtOnceReportAsOneAfterAnother) {
  const OrderCase& c = GetParam();
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  testing::ScopedWorkDir work;
  EngineStore source = StoreOver(testing::OpenSqliteFile(work.path() + "/source.db"));
  EngineStore target = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  ASSERT_TRUE(source.db->Exec(sync::Background(),
                              "CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT); CREATE TABLE b (k TEXT, r REAL);"
                              "CREATE TABLE c (id INTEGER PRIMARY KEY, name TEXT);"
                              "INSERT INTO a VALUES (1, 'n1'), (2, 'n2'), (3, 'n3'); INSERT INTO c SELECT * FROM a;"
                              "INSERT INTO b VALUES ('k', 1.5), ('k', 2.5);"));
  ASSERT_TRUE(target.db->Exec(sync::Background(),
                              "CREATE TABLE a (id BIGINT PRIMARY KEY, name TEXT); CREATE TABLE b (k TEXT, r DOUBLE "
                              "PRECISION); CREATE TABLE c (id BIGINT PRIMARY KEY, name TEXT);"
                              "INSERT INTO a VALUES (1, 'n1'), (2, 'n2'), (3, 'n3'); INSERT INTO c SELECT * FROM a;"
                              "INSERT INTO b VALUES ('k', 1.5), ('k', 2.5);" +
                                  std::string(c.target_change)));

  for (const Budget& budget : kBudgets) {
    SCOPED_TRACE(::testing::Message() << "budget " << budget.max_connections << ", pools of " << budget.pool);
    source.db->SetMaxOpenConns(budget.pool);
    target.db->SetMaxOpenConns(budget.pool);
    std::mutex mu;
    std::condition_variable cv;
    bool c_read = false, a_waited_out = false;
    RowByRowStore gated(source.view);
    if (budget.at_once)
      gated.on_query = [&](std::string_view q, bool answered) {
        if (answered) return;
        std::unique_lock lock(mu);
        if (q.find("FROM \"c\"") != std::string_view::npos) {
          c_read = true;
          cv.notify_all();
        } else if (q.find("FROM \"a\"") != std::string_view::npos) {
          // A bound for failure only ("c" read one after the other would never come): a loaded
          // machine's margin for the other connection's start.
          a_waited_out = !cv.wait_for(lock, std::chrono::seconds(30), [&] { return c_read; });
        }
      };
    auto out = std::make_shared<qv::testing::StringWriter>();
    log::StdLogger().SetOutput(out);
    DefaultMigrator m;
    m.max_connections = budget.max_connections;
    Error err = m.VerifyDBIntegrity(sync::Background(), gated, *target.view, {"c", "b", "a"}, false);
    log::StdLogger().SetOutput(log::Stderr());
    EXPECT_FALSE(a_waited_out) << "\"c\" was not read while \"a\" waited";
    EXPECT_EQ(err ? err.Message() : "", c.error);
    std::vector<std::string> notes, lines;
    for (const std::string& line : text::Split(out->Text(), "\n")) {
      if (line.size() <= 20) continue;
      const std::string l = line.substr(20);  // after the date and time
      if (!l.starts_with("Warning: Unable to compare values for table b, column r:")) {
        lines.push_back(l);
      } else {
        notes.push_back(l);
        EXPECT_TRUE(lines.empty()) << "a line of b's order after " << lines.back();
      }
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(!notes.empty(), c.b_notes) << out->Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifyOrder, ::testing::ValuesIn(kOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One table large enough to be split into id ranges compared side by side, next to a small one, both
// ways: whatever the ranges find, and whichever of them ends first, the texts and the first error must
// be those of one walk over the table. The big table's ids are 3, 6, ..., 120.
struct SplitCase {
  const char* name;
  const char* source_change;  // on whichever database is the source
  const char* target_change;
  const char* error;
  size_t lines;  // lines written, besides the error
};

const SplitCase kSplitCases[] = {
    {"same_rows", "", "", "", 0},
    {"warnings_of_every_range_in_row_order", "",
     "UPDATE big SET name = 'late' WHERE id = 105; UPDATE big SET name = 'early' WHERE id = 12;",
     "data mismatch between old and new database", 2},
    {"earlier_target_read_error_wins", "",
     "UPDATE big SET guid = 'not-a-guid-at-all' WHERE id = 108; UPDATE big SET guid = 'bad-guid' WHERE id = 15;",
     "error on table 'big' column 'guid': Scan: invalid UUID length: 8", 0},
    {"earlier_source_read_error_wins_over_the_target",
     "UPDATE big SET guid = 'bad' WHERE id = 90; UPDATE big SET guid = 'badbad' WHERE id = 99;",
     "UPDATE big SET guid = 'bad-guid' WHERE id = 6;",
     "error on table 'big' column 'guid': Scan: invalid UUID length: 3", 0},
    {"read_error_after_a_value_warning", "",
     "UPDATE big SET name = 'early' WHERE id = 9; UPDATE big SET guid = 'not-a-guid-at-all' WHERE id = 114;",
     "error on table 'big' column 'guid': Scan: invalid UUID length: 17", 0},
    {"row_moved_into_a_later_range", "",
     "DELETE FROM big WHERE id = 6; INSERT INTO big VALUES (118, 'n118', NULL);"
     " UPDATE big SET name = 'x' WHERE id = 90;",
     "data mismatch between old and new database", 76},
    {"last_row_missing_after_an_early_warning", "",
     "DELETE FROM big WHERE id = 120; UPDATE big SET name = 'x' WHERE id = 9;",
     "Data mismatch: could not locate row in destination for table big, column id, value 120", 0},
};

// The connections each side may open, as in VerifyOrder, and whether the big table is split.
struct SplitBudget {
  std::int64_t max_connections;
  int pool;
  bool split;
};
const SplitBudget kSplitBudgets[] = {{10, 0, true}, {4, 4, true}, {10, 1, true}, {1, 1, false}};

class VerifySplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(VerifySplit, RangesReportAsOneWalk) {
  const SplitCase& c = GetParam();
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  testing::ScopedWorkDir work;
  EngineStore lite = StoreOver(testing::OpenSqliteFile(work.path() + "/lite.db"));
  EngineStore post = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  std::string rows = "INSERT INTO big VALUES ";
  for (int r = 1; r <= 40; ++r) rows += fmt::format("{}({}, 'n{}', NULL)", r > 1 ? ", " : "", 3 * r, 3 * r);
  rows += "; INSERT INTO small VALUES (1, 'n1'), (2, 'n2');";
  ASSERT_TRUE(lite.db->Exec(sync::Background(), "CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, guid TEXT);"
                                                "CREATE TABLE small (id INTEGER PRIMARY KEY, name TEXT);" + rows));
  ASSERT_TRUE(post.db->Exec(sync::Background(), "CREATE TABLE big (id BIGINT PRIMARY KEY, name TEXT, guid TEXT);"
                                                "CREATE TABLE small (id BIGINT PRIMARY KEY, name TEXT);" + rows));

  for (bool sqlite_target : {false, true}) {
    EngineStore& source = sqlite_target ? post : lite;
    EngineStore& target = sqlite_target ? lite : post;
    if (sqlite_target) {  // the changes of the previous direction undone
      ASSERT_TRUE(post.db->Exec(sync::Background(), "DELETE FROM big; DELETE FROM small;" + rows));
      ASSERT_TRUE(lite.db->Exec(sync::Background(), "DELETE FROM big; DELETE FROM small;" + rows));
    }
    ASSERT_TRUE(source.db->Exec(sync::Background(), std::string("SELECT 1;") + c.source_change));
    ASSERT_TRUE(target.db->Exec(sync::Background(), std::string("SELECT 1;") + c.target_change));

    // What one walk over each table reports.
    auto run = [&](std::int64_t split_rows, std::int64_t max_connections, RowByRowStore& from) {
      auto out = std::make_shared<qv::testing::StringWriter>();
      log::StdLogger().SetOutput(out);
      DefaultMigrator m;
      m.split_rows = split_rows;
      m.max_connections = max_connections;
      Error err = m.VerifyDBIntegrity(sync::Background(), from, *target.view, {"small", "big"}, sqlite_target);
      log::StdLogger().SetOutput(log::Stderr());
      std::vector<std::string> lines;
      for (const std::string& line : text::Split(out->Text(), "\n"))
        if (line.size() > 20) lines.push_back(line.substr(20));  // after the date and time
      return std::make_pair(err ? err.Message() : "", lines);
    };
    source.db->SetMaxOpenConns(0);
    target.db->SetMaxOpenConns(0);
    RowByRowStore plain(source.view);
    const auto serial = run(1000, 10, plain);
    SCOPED_TRACE(sqlite_target ? "toward SQLite" : "toward PostgreSQL");
    EXPECT_EQ(serial.first, c.error);
    EXPECT_EQ(serial.second.size(), c.lines) << text::Join(serial.second, "\n");

    for (const SplitBudget& budget : kSplitBudgets) {
      SCOPED_TRACE(::testing::Message() << "budget " << budget.max_connections << ", pools of " << budget.pool);
      source.db->SetMaxOpenConns(budget.pool);
      target.db->SetMaxOpenConns(budget.pool);
      // The range of the lowest ids is held back until the range of the highest has been read, so
      // that a later range ends first.
      std::mutex mu;
      std::condition_variable cv;
      bool last_read = false;
      RowByRowStore gated(source.view);
      if (budget.pool == 0)
        gated.on_query = [&](std::string_view q, bool answered) {
          if (q.find("FROM \"big\" WHERE") == std::string_view::npos) return;
          const bool lower = q.find("id >= ") != std::string_view::npos;
          const bool upper = q.find("id < ") != std::string_view::npos;
          std::unique_lock lock(mu);
          if (lower && !upper && answered) {
            last_read = true;
            cv.notify_all();
          } else if (upper && !lower && !answered) {
            cv.wait_for(lock, std::chrono::seconds(2), [&] { return last_read; });
          }
        };
      const auto split = run(10, budget.max_connections, gated);
      EXPECT_EQ(split.first, serial.first);
      EXPECT_EQ(split.second, serial.second);
      size_t ranges = 0;
      for (const std::string& q : gated.queries) ranges += q.find("FROM \"big\" WHERE") != std::string::npos;
      EXPECT_EQ(ranges > 1, budget.split) << ranges << " range queries";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, VerifySplit, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The largest table starts first and is split with the connections the budget has then: the small
// tables compared beside it take what it leaves, not the other way round.
TEST(VerifySplitBudget, LargestTableTakesItsRangesFirst) {
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  testing::ScopedWorkDir work;
  EngineStore lite = StoreOver(testing::OpenSqliteFile(work.path() + "/lite.db"));
  EngineStore post = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  std::string schema_lite = "CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT);";
  std::string schema_pg = "CREATE TABLE big (id BIGINT PRIMARY KEY, name TEXT);";
  std::string rows = "INSERT INTO big VALUES ";
  for (int r = 1; r <= 40; ++r) rows += fmt::format("{}({}, 'n{}')", r > 1 ? ", " : "", r, r);
  rows += ";";
  const std::vector<std::string> tables = {"a", "b", "big", "c", "d"};
  for (const std::string& t : tables) {
    if (t == "big") continue;
    schema_lite += fmt::format("CREATE TABLE {} (id INTEGER PRIMARY KEY, name TEXT);", t);
    schema_pg += fmt::format("CREATE TABLE {} (id BIGINT PRIMARY KEY, name TEXT);", t);
    rows += fmt::format("INSERT INTO {} VALUES (1, 'x'), (2, 'y');", t);
  }
  ASSERT_TRUE(lite.db->Exec(sync::Background(), schema_lite + rows));
  ASSERT_TRUE(post.db->Exec(sync::Background(), schema_pg + rows));
  for (bool sqlite_target : {false, true}) {
    SCOPED_TRACE(sqlite_target ? "toward SQLite" : "toward PostgreSQL");
    EngineStore& source = sqlite_target ? post : lite;
    EngineStore& target = sqlite_target ? lite : post;
    RowByRowStore from(source.view);
    DefaultMigrator m;
    m.split_rows = 10;
    m.max_connections = 10;
    auto out = std::make_shared<qv::testing::StringWriter>();
    log::StdLogger().SetOutput(out);
    Error err = m.VerifyDBIntegrity(sync::Background(), from, *target.view, tables, sqlite_target);
    log::StdLogger().SetOutput(log::Stderr());
    EXPECT_FALSE(err) << err.Message();
    size_t ranges = 0;
    for (const std::string& q : from.queries) ranges += q.find("FROM \"big\" WHERE") != std::string::npos;
    EXPECT_EQ(ranges, static_cast<size_t>(kMaxParts));
  }
}

}  // namespace
}  // namespace qv::migration
