#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"
#include "store/executor/logged_conn.h"
#include "store/executor/statement_log.h"
#include "store/migration/engine_test_support.h"
#include "store/migration/migrator.h"
#include "store/sql/sqlite_driver.h"

namespace qv::migration {
namespace {

using testing::Dump;
using testing::EngineStore;
using testing::Lines;
using testing::RowByRowStore;
using testing::StoreOver;

// Batches of 1000 rows, so that a few thousand rows span several.
constexpr size_t kBatchRows = 1000;

// Each case copies one table from SQLite into two fresh PostgreSQL databases, once in batches and once
// row by row: the error and the rows that stay must be the same, and the fault must bite where named.
struct TowardPgCase {
  const char* name;
  const char* source;  // SQLite script
  const char* target;  // PostgreSQL script
  size_t kept;
  const char* error;    // "" for success
  size_t transactions;  // that wrote the batched target's rows (rows of one transaction share its xmin)
};

const TowardPgCase kTowardPg[] = {
    {"bad_row_in_third_batch",
     "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
     "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 2999) "
     "INSERT INTO items SELECT i, 'n' || i, i FROM c; UPDATE items SET name = NULL WHERE id = 2500;",
     "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT NOT NULL, n BIGINT);", 2500,
     "while attempting to save record 2500/3000 in table items: ERROR: null value in column \"name\" of relation "
     "\"items\" violates not-null constraint (SQLSTATE 23502)",
     2 + 500},
    {"deferred_key_fails_at_commit",
     "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
     "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 1499) "
     "INSERT INTO items SELECT i, 'n' || i, 1 + i % 2 FROM c; UPDATE items SET n = 99 WHERE id = 1200;",
     "CREATE TABLE parents (id BIGINT PRIMARY KEY); INSERT INTO parents VALUES (1), (2);"
     "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT, n BIGINT REFERENCES parents (id) "
     "DEFERRABLE INITIALLY DEFERRED);",
     1200,
     "while attempting to save record 1200/1500 in table items: ERROR: insert or update on table \"items\" violates "
     "foreign key constraint \"items_n_fkey\" (SQLSTATE 23503)",
     1 + 200},
    {"text_in_integer_column_goes_alone",
     // No declared type: the texts stay texts. " 42" is read by the server as 42, "4x" is refused.
     "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, n);"
     "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 99) "
     "INSERT INTO items SELECT i, 'n' || i, i FROM c; UPDATE items SET n = ' 42' WHERE id = 5;"
     "UPDATE items SET n = '4x' WHERE id = 8;",
     "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT, n BIGINT);", 8,
     "while attempting to save record 8/100 in table items: ERROR: invalid input syntax for type bigint: \"4x\" "
     "(SQLSTATE 22P02)",
     3},
    {"read_failure_commits_rows_before_it",
     "CREATE TABLE base (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
     "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 9) INSERT INTO base SELECT i, 'n', i FROM c;"
     "CREATE VIEW items AS SELECT id, CASE WHEN id = 7 THEN json('bad') ELSE name END AS name, n FROM base;",
     "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT, n BIGINT);", 7,
     "while attempting to scan record 7/10 in table items: malformed JSON", 1},
    {"every_kind_lands_as_the_insert_puts_it",
     "CREATE TABLE items (id INTEGER PRIMARY KEY, b BOOLEAN, f REAL, t DATETIME, u BLOB, tu TEXT, by BLOB, s INTEGER, "
     "i4, v, tx);"
     "INSERT INTO items VALUES"
     " (1, 1, 1.5, '2024-01-02 03:04:05.123456789+00:00', X'0123456789abcdef0123456789abcdef',"
     "  '01234567-89AB-cdef-0123-456789abcdef', X'00ff', 32767, 3.0, 17, 1.25),"
     " (2, 0, -0.0, '2024-03-01 00:00:00', NULL, '{01234567-89ab-cdef-0123-456789abcdef}', X'', -32768, 7, 'é', 0.1),"
     " (3, 2, 1e300, '1999-12-31 23:59:59.9999999+02:00', X'fedcba9876543210fedcba9876543210', NULL, NULL, 0,"
     "  2147483647, 2.5, '2024-05-06 07:08:09+00:00');",
     "CREATE TABLE items (id BIGINT PRIMARY KEY, b BOOLEAN, f DOUBLE PRECISION, t TIMESTAMPTZ, u UUID, tu UUID, "
     "by BYTEA, s SMALLINT, i4 INTEGER, v VARCHAR(64), tx TEXT);",
     3, "", 3},
};

class TowardPostgres : public ::testing::TestWithParam<TowardPgCase> {};

TEST_P(TowardPostgres, BatchesLeaveWhatRowByRowLeaves) {
  const TowardPgCase& c = GetParam();
  qv::testing::FreshPgDatabase batched_pg, single_pg;
  if (!batched_pg.ok() || !single_pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  testing::ScopedWorkDir work;
  auto source = StoreOver(testing::OpenSqliteFile(work.path() + "/source.db"));
  ASSERT_TRUE(source.db->Exec(sync::Background(), c.source));

  std::vector<std::string> dumps, errors;
  for (auto* pg : {&batched_pg, &single_pg}) {
    EngineStore target = StoreOver(std::shared_ptr<sql::DB>(pg->Open()));
    ASSERT_TRUE(target.db->Exec(sync::Background(), c.target));
    std::shared_ptr<MigratorStore> view = target.view;
    if (pg == &single_pg) view = std::make_shared<RowByRowStore>(target.view);
    DefaultMigrator m;
    m.batch_rows = kBatchRows;
    Error err = m.InsertData(sync::Background(), *source.view, *view, {"items"}, false);
    errors.push_back(err ? err.Message() : "");
    dumps.push_back(Dump(*target.db, "items"));
    if (pg == &batched_pg) {
      std::int64_t n = 0;
      ASSERT_FALSE(target.db->Get(sync::Background(), sql::Into(n), "SELECT count(DISTINCT xmin::text) FROM items"));
      EXPECT_EQ(n, static_cast<std::int64_t>(c.transactions));
    }
  }
  EXPECT_EQ(errors[0], c.error);
  EXPECT_EQ(errors[1], errors[0]);
  EXPECT_EQ(Lines(dumps[0]), c.kept) << dumps[0].substr(0, 300);
  EXPECT_EQ(dumps[1], dumps[0]);
}

INSTANTIATE_TEST_SUITE_P(Cases, TowardPostgres, ::testing::ValuesIn(kTowardPg),
                         [](const auto& info) { return std::string(info.param.name); });

// A table past the split threshold is copied as rowid ranges at once; what a run reports must be what
// one reader would report, and the rows before the failing record must all be in.
struct SplitCase {
  const char* name;
  std::int64_t max_connections;
  const char* bad_ids;  // ids whose name is NULL, "" for none
  std::int64_t kept_before;
  const char* error;
  std::int64_t transactions;  // -1 where the parts after a failure may have written any amount
};

const SplitCase kSplit[] = {
    {"four_parts", 4, "", 3000, "", 4},
    {"failure_in_last_part_named_as_one_reader", 4, "2500", 2500,
     "while attempting to save record 2500/3000 in table items: ERROR: null value in column \"name\" of relation "
     "\"items\" violates not-null constraint (SQLSTATE 23502)",
     3 + 250},
    {"lowest_failure_reported", 10, "2500, 800", 800,
     "while attempting to save record 800/3000 in table items: ERROR: null value in column \"name\" of relation "
     "\"items\" violates not-null constraint (SQLSTATE 23502)",
     -1},
    {"two_connections_split", 2, "", 3000, "", 4},
    {"one_connection_finishes", 1, "", 3000, "", 3},
    {"one_connection_failure", 1, "2500", 2500,
     "while attempting to save record 2500/3000 in table items: ERROR: null value in column \"name\" of relation "
     "\"items\" violates not-null constraint (SQLSTATE 23502)",
     2 + 500},
};

class SplitTowardPostgres : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTowardPostgres, ReportsWhatOneReaderWould) {
  const SplitCase& c = GetParam();
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set";
  testing::ScopedWorkDir work;
  auto source = StoreOver(testing::OpenSqliteFile(work.path() + "/source.db"));
  std::string script =
      "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, n INTEGER);"
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 2999) "
      "INSERT INTO items SELECT i, 'n' || i, i FROM c;";
  if (*c.bad_ids) script += std::string("UPDATE items SET name = NULL WHERE id IN (") + c.bad_ids + ");";
  ASSERT_TRUE(source.db->Exec(sync::Background(), script));
  EngineStore target = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  ASSERT_TRUE(target.db->Exec(sync::Background(), "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT NOT NULL, n BIGINT);"));
  // Each pool holds no more connections than the budget, as the program opens them: a copy that wanted
  // more on either side would wait for ever, here until the deadline.
  source.db->SetMaxOpenConns(static_cast<int>(c.max_connections));
  target.db->SetMaxOpenConns(static_cast<int>(c.max_connections));
  auto [ctx, cancel] = sync::WithTimeout(sync::Background(), std::chrono::seconds(30));
  DefaultMigrator m;
  m.batch_rows = kBatchRows;
  m.split_rows = 1000;
  m.max_connections = c.max_connections;
  Error err = m.InsertData(ctx, *source.view, *target.view, {"items"}, false);
  cancel();
  EXPECT_EQ(err ? err.Message() : "", c.error);
  std::int64_t before = 0, transactions = 0;
  ASSERT_FALSE(target.db->Get(sync::Background(), sql::Into(before), "SELECT count(*) FROM items WHERE id < $1",
                              {db::Value::OfInt64(c.kept_before)}));
  EXPECT_EQ(before, c.kept_before);
  ASSERT_FALSE(
      target.db->Get(sync::Background(), sql::Into(transactions), "SELECT count(DISTINCT xmin::text) FROM items"));
  if (c.transactions >= 0) {
    EXPECT_EQ(transactions, c.transactions);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitTowardPostgres, ::testing::ValuesIn(kSplit),
                         [](const auto& info) { return std::string(info.param.name); });

// A SQLite source file and a fresh PostgreSQL target, each behind the migrator's view of a store.
class SqliteToPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pg_.ok()) GTEST_SKIP() << "QV_TEST_PG is not set";
    source = StoreOver(testing::OpenSqliteFile(work_.path() + "/source.db"));
    target = StoreOver(std::shared_ptr<sql::DB>(pg_.Open()));
  }

  qv::testing::FreshPgDatabase pg_;
  testing::ScopedWorkDir work_;
  EngineStore source;
  EngineStore target;
};

// The threads of this process now.
int LiveThreads() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

TEST_F(SqliteToPostgres, TablesStartAsTheirDependenciesEndOnNoMoreThreadsThanTheBudget) {
  // A chain of tables, each referring to the one before it: each must start only once its parent has
  // ended, and none may hold a thread while it waits.
  constexpr int kTables = 12;
  constexpr std::int64_t kBudget = 2;
  std::vector<std::string> names;
  std::string lite, postgres;
  for (int i = 0; i < kTables; ++i) {
    names.push_back(fmt::format("t{:02}", i));
    const std::string parent = i == 0 ? "" : fmt::format(" REFERENCES t{:02} (id)", i - 1);
    lite += fmt::format("CREATE TABLE {0} (id INTEGER PRIMARY KEY, parent INTEGER);"
                        "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20) "
                        "INSERT INTO {0} SELECT i, {1} FROM c;",
                        names.back(), i == 0 ? "NULL" : "i");
    postgres += fmt::format("CREATE TABLE {} (id BIGINT PRIMARY KEY, parent BIGINT{});", names.back(), parent);
  }
  ASSERT_TRUE(source.db->Exec(sync::Background(), lite));
  ASSERT_TRUE(target.db->Exec(sync::Background(), postgres));
  source.db->SetMaxOpenConns(static_cast<int>(kBudget));
  target.db->SetMaxOpenConns(static_cast<int>(kBudget));

  auto [ctx, cancel] = sync::WithTimeout(sync::Background(), std::chrono::seconds(30));
  RowByRowStore from(source.view);
  std::atomic<int> most{0};
  from.on_query = [&](std::string_view, bool) {
    const int n = LiveThreads();
    for (int seen = most; n > seen && !most.compare_exchange_weak(seen, n);) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the tables' work overlap
  };
  const int before = LiveThreads();
  DefaultMigrator m;
  m.max_connections = kBudget;
  Error err = m.InsertData(ctx, from, *target.view, names, false);
  cancel();
  EXPECT_EQ(err ? err.Message() : "", "");
  for (const std::string& t : names) EXPECT_EQ(Lines(Dump(*target.db, t)), 20u) << t;
  // A thread for each pair of the budget, and one beside it that reads the source ahead.
  EXPECT_LE(most - before, 2 * kBudget) << "threads before the copy: " << before;
}

TEST_F(SqliteToPostgres, ALargeTableStartedBesideAnotherTakesTheWholeBudgetAsItFrees) {
  // big waits for parent; when it starts, slow still holds a connection pair, which it frees once big's
  // ranges are under way. The pair slow frees goes to big's last range.
  ASSERT_TRUE(source.db->Exec(
      sync::Background(),
      "CREATE TABLE parent (id INTEGER PRIMARY KEY); INSERT INTO parent VALUES (1), (2);"
      "CREATE TABLE slow (id INTEGER PRIMARY KEY); INSERT INTO slow VALUES (1), (2);"
      "CREATE TABLE big (id INTEGER PRIMARY KEY, parent INTEGER);"
      "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 4000) "
      "INSERT INTO big SELECT i, 1 + i % 2 FROM c;"));
  ASSERT_TRUE(target.db->Exec(sync::Background(),
                              "CREATE TABLE parent (id BIGINT PRIMARY KEY); CREATE TABLE slow (id BIGINT PRIMARY KEY);"
                              "CREATE TABLE big (id BIGINT PRIMARY KEY, parent BIGINT REFERENCES parent (id));"));
  constexpr std::int64_t kBudget = 4;
  source.db->SetMaxOpenConns(static_cast<int>(kBudget));
  target.db->SetMaxOpenConns(static_cast<int>(kBudget));

  std::mutex mu;
  std::condition_variable cv;
  bool slow_open = false;
  size_t ranges = 0;
  RowByRowStore from(source.view);
  from.on_query = [&](std::string_view q, bool answered) {
    std::unique_lock lock(mu);
    if (q.find("FROM \"slow\"") != std::string_view::npos && !answered) {
      slow_open = true;
    } else if (q.find("FROM \"big\" WHERE") != std::string_view::npos && !answered) {
      ++ranges;
    } else if (q.find("FROM \"slow\"") != std::string_view::npos) {
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return ranges > 0; });
    } else if (q.find("'parent'") != std::string_view::npos && !answered) {
      cv.wait_for(lock, std::chrono::seconds(5), [&] { return slow_open; });
    }
    cv.notify_all();
  };
  auto [ctx, cancel] = sync::WithTimeout(sync::Background(), std::chrono::seconds(30));
  DefaultMigrator m;
  m.batch_rows = kBatchRows;
  m.split_rows = 1000;
  m.max_connections = kBudget;
  Error err = m.InsertData(ctx, from, *target.view, {"big", "parent", "slow"}, false);
  cancel();
  EXPECT_EQ(err ? err.Message() : "", "");
  EXPECT_EQ(Lines(Dump(*target.db, "big")), 4000u);
  EXPECT_EQ(ranges, static_cast<size_t>(kBudget));
}

TEST_F(SqliteToPostgres, TheFailureReportedIsTheOneThatHappenedFirstNamedAtItsTablesLowestRecord) {
  // The target refuses split's records 2003 and 6007, near the start of their ranges, while its first
  // range is slowed; whole refuses its last record, after a pause. split's refusal comes first, but
  // its lowest refused record is certain only once its first range has ended, after whole's refusal.
  ASSERT_TRUE(source.db->Exec(
      sync::Background(),
      "CREATE TABLE split (id INTEGER PRIMARY KEY, name TEXT);"
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 7999) "
      "INSERT INTO split SELECT i, 'n' || i FROM c; UPDATE split SET name = NULL WHERE id IN (2003, 6007);"
      "CREATE TABLE whole (id INTEGER PRIMARY KEY, name TEXT);"
      "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 99) "
      "INSERT INTO whole SELECT i, 'n' || i FROM c; UPDATE whole SET name = NULL WHERE id = 99;"));
  ASSERT_TRUE(target.db->Exec(
      sync::Background(),
      "CREATE TABLE split (id BIGINT PRIMARY KEY, name TEXT NOT NULL);"
      "CREATE TABLE whole (id BIGINT PRIMARY KEY, name TEXT NOT NULL);"
      "CREATE FUNCTION pause() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "PERFORM pg_sleep(TG_ARGV[0]::float8); RETURN NEW; END $$;"
      "CREATE TRIGGER split_pause BEFORE INSERT ON split FOR EACH ROW WHEN (NEW.id = 10) "
      "EXECUTE FUNCTION pause('1.0');"
      "CREATE TRIGGER whole_pause BEFORE INSERT ON whole FOR EACH ROW WHEN (NEW.id = 50) "
      "EXECUTE FUNCTION pause('0.2');"));
  auto [ctx, cancel] = sync::WithTimeout(sync::Background(), std::chrono::seconds(30));
  DefaultMigrator m;
  m.batch_rows = kBatchRows;
  m.split_rows = 1000;
  m.max_connections = 40;
  Error err = m.InsertData(ctx, *source.view, *target.view, {"split", "whole"}, false);
  cancel();
  EXPECT_EQ(err ? err.Message() : "",
            "while attempting to save record 2003/8000 in table split: ERROR: null value in column \"name\" of "
            "relation \"split\" violates not-null constraint (SQLSTATE 23502)");
  std::int64_t before = 0;
  ASSERT_FALSE(target.db->Get(sync::Background(), sql::Into(before), "SELECT count(*) FROM split WHERE id < 2003"));
  EXPECT_EQ(before, 2003);
  EXPECT_EQ(Lines(Dump(*target.db, "whole")), 99u);
}

TEST_F(SqliteToPostgres, VersionTableBesideAnotherFinishesOnOneConnectionEach) {
  // The schema-version table's rows are replaced in one transaction on the target. Here its
  // transaction begins before the other table opens the source's only connection, and the source
  // is opened by then, with more rows than its reader runs ahead by: neither may then wait for the
  // other's connection.
  const char* tables =
      "CREATE TABLE store_metadata (version INTEGER); CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);";
  ASSERT_TRUE(source.db->Exec(sync::Background(),
                              std::string(tables) + "INSERT INTO store_metadata VALUES (7);"
                                                    "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                                                    "WHERE i < 5000) INSERT INTO items SELECT i, 'n' || i FROM c;"));
  ASSERT_TRUE(target.db->Exec(sync::Background(), tables));
  source.db->SetMaxOpenConns(1);
  target.db->SetMaxOpenConns(1);

  std::mutex mu;
  std::condition_variable cv;
  bool began = false, items_open = false;
  RowByRowStore from(source.view), to(target.view);
  auto wait_for = [&](std::unique_lock<std::mutex>& lock, const bool& flag) {
    cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return flag; });
  };
  to.on_query = [&](std::string_view q, bool answered) {
    std::lock_guard lock(mu);
    if (q == "BEGIN" && answered) began = true;
    cv.notify_all();
  };
  from.on_query = [&](std::string_view q, bool answered) {
    std::unique_lock lock(mu);
    if (q.find("FROM \"items\"") != std::string_view::npos) {
      if (!answered) wait_for(lock, began);
      items_open = items_open || answered;
      cv.notify_all();
    } else if (q.find("store_metadata") != std::string_view::npos && !answered) {
      wait_for(lock, items_open);
    }
  };
  auto [ctx, cancel] = sync::WithTimeout(sync::Background(), std::chrono::seconds(10));
  DefaultMigrator m;
  m.max_connections = 1;
  Error err = m.InsertData(ctx, from, to, {"items", "store_metadata"}, false);
  cancel();
  EXPECT_EQ(err ? err.Message() : "", "");
  EXPECT_EQ(Lines(Dump(*target.db, "items")), 5000u);
  EXPECT_EQ(Dump(*target.db, "store_metadata"), "7|\n");
}

TEST_F(SqliteToPostgres, BooleansTimesAndGuidsLandAsTheirValues) {
  // The comparison above proves equality with the row-by-row path; this pins down what both wrote.
  ASSERT_TRUE(source.db->Exec(sync::Background(), kTowardPg[4].source));
  ASSERT_TRUE(target.db->Exec(sync::Background(), kTowardPg[4].target));
  DefaultMigrator m;
  ASSERT_FALSE(m.InsertData(sync::Background(), *source.view, *target.view, {"items"}, false));
  auto text = [&](const std::string& q) {
    std::string out;
    auto rows = target.db->Query(sync::Background(), q);
    while (rows && rows->Next()) out += ValueText(rows->Current().values[0]) + ";";
    return out;
  };
  EXPECT_EQ(text("SELECT b::text FROM items ORDER BY id"), "true;false;false;");
  EXPECT_EQ(text("SELECT t::text FROM items ORDER BY id"),
            "2024-01-02 03:04:05.123456+00;2024-03-01 00:00:00+00;1999-12-31 21:59:59.999999+00;");
  EXPECT_EQ(text("SELECT tu::text FROM items ORDER BY id"),
            "01234567-89ab-cdef-0123-456789abcdef;01234567-89ab-cdef-0123-456789abcdef;<nil>;");
  EXPECT_EQ(text("SELECT f::text || ',' || i4 || ',' || v || ',' || tx FROM items ORDER BY id"),
            "1.5,3,17,1.25;0,7,é,0.1;1e+300,2147483647,2.5,2024-05-06 07:08:09+00:00;");
}

TEST(TowardSqlite, BatchesLeaveWhatRowByRowLeaves) {
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set";
  testing::ScopedWorkDir work;
  EngineStore source = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  ASSERT_TRUE(source.db->Exec(sync::Background(),
                              "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT, n BIGINT);"
                              "INSERT INTO items SELECT i, 'n' || i, i FROM generate_series(0, 2999) i;"));
  std::vector<std::string> dumps, errors;
  for (const char* name : {"batched.db", "single.db"}) {
    EngineStore target = StoreOver(testing::OpenSqliteFile(work.path() + "/" + name));
    ASSERT_TRUE(target.db->Exec(sync::Background(),
                                "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                                "n INTEGER CHECK (n <> 2500));"));
    std::shared_ptr<MigratorStore> view = target.view;
    if (std::string(name) == "single.db") view = std::make_shared<RowByRowStore>(target.view);
    DefaultMigrator m;
    m.batch_rows = kBatchRows;
    Error err = m.InsertData(sync::Background(), *source.view, *view, {"items"}, true);
    errors.push_back(err ? err.Message() : "");
    dumps.push_back(Dump(*target.db, "items"));
  }
  EXPECT_EQ(errors[0], "while attempting to save record 2500/3000 in table items: CHECK constraint failed: n <> 2500");
  EXPECT_EQ(errors[1], errors[0]);
  EXPECT_EQ(Lines(dumps[0]), 2500u);
  EXPECT_EQ(dumps[1], dumps[0]);
}

// However the copy toward SQLite ends, the target is left in the journal mode its address asks for, and
// the pages of its batches reach the file once: not through the write-ahead log and again at its
// checkpoints. Rows written one by one (the replay of a failed batch) go through the log. Batches in
// the rollback journal are written without syncs, rows written one by one with the connection's own
// level, which the connection has again afterwards.
struct JournalCase {
  const char* name;
  bool wal;                // the address asks for the write-ahead journal
  bool reader;             // another connection holds the file open when the copy begins
  std::int64_t refuse_id;  // the id the target refuses (a CHECK), or 0
  std::int64_t cancel_id;  // the id whose insert interrupts the run, or 0
  const char* error;       // a part of the error; "" for success
  std::int64_t kept;
  bool written_once;  // the write-ahead log holds no page of the copy afterwards
  const char* mode;   // read afterwards by a connection that sets no mode
  const char* levels;  // the sync levels the kept rows were written at: "level:rows", in level order
};

const JournalCase kJournal[] = {
    {"wal_copied", true, false, 0, 0, "", 3000, true, "wal", "0:3000"},
    // The failed batch's rows go again one by one, synced.
    {"wal_row_refused", true, false, 2500, 0,
     "while attempting to save record 2500/3000 in table items: CHECK constraint failed", 2500, false, "wal",
     "0:2000,2:500"},
    {"wal_interrupted", true, false, 0, 2500, "context canceled", 2000, true, "wal", "0:2000"},
    // The log's mode cannot be left while another connection has the file open: the copy goes on in it.
    {"wal_with_a_reader", true, true, 0, 0, "", 3000, false, "wal", "2:3000"},
    {"rollback_journal_copied", false, false, 0, 0, "", 3000, true, "delete", "2:3000"},
    {"rollback_journal_interrupted", false, false, 0, 2500, "context canceled", 2000, true, "delete", "2:2000"},
};

class TowardSqliteJournal : public ::testing::TestWithParam<JournalCase> {};

// Set by a test before its run; called by the target's trigger.
sync::CancelFunc interrupt_run;

TEST_P(TowardSqliteJournal, EndsInTheModeItsAddressAsks) {
  const JournalCase& c = GetParam();
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set";
  static const bool registered = [] {
    sql::RegisterSqliteFunction("qv_test_interrupt", 0, false, [](std::span<const db::Value>) {
      if (interrupt_run) interrupt_run();
      return db::Value::Null();
    });
    return true;
  }();
  (void)registered;
  testing::ScopedWorkDir work;
  EngineStore source = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  ASSERT_TRUE(source.db->Exec(sync::Background(),
                              "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT);"
                              "INSERT INTO items SELECT i, 'n' || i FROM generate_series(0, 2999) i;"));
  const std::string path = work.path() + "/target.db";
  std::string address = "file:" + path + "?_txlock=immediate";
  if (c.wal) address += "&_pragma=journal_mode('WAL')";
  auto opened = sql::OpenSqlite(address);
  ASSERT_TRUE(opened);
  EngineStore target = StoreOver(std::shared_ptr<sql::DB>(std::move(*opened)));
  std::string table = "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT";
  if (c.refuse_id) table += " CHECK (id <> " + std::to_string(c.refuse_id) + ")";
  table += ");";
  // Each row notes the level it was written at, in its own transaction.
  table += "CREATE TABLE levels (id INTEGER PRIMARY KEY, level INTEGER);"
           "CREATE TRIGGER items_level AFTER INSERT ON items "
           "BEGIN INSERT INTO levels SELECT NEW.id, synchronous FROM pragma_synchronous; END;";
  if (c.cancel_id)
    table += "CREATE TRIGGER items_interrupt AFTER INSERT ON items WHEN NEW.id = " + std::to_string(c.cancel_id) +
             " BEGIN SELECT qv_test_interrupt(); END;";
  ASSERT_TRUE(target.db->Exec(sync::Background(), table));

  std::shared_ptr<sql::DB> reader;
  if (c.reader) {
    reader = testing::OpenSqliteFile(path);
    std::int64_t n = 0;
    ASSERT_FALSE(reader->Get(sync::Background(), sql::Into(n), "SELECT count(*) FROM items"));
  }
  // One connection, so that the one the copy used is the one read afterwards.
  target.db->SetMaxOpenConns(1);
  std::int64_t level_before = -1, level_after = -1;
  ASSERT_FALSE(target.view->Get(sync::Background(), sql::Into(level_before), "PRAGMA synchronous"));
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  interrupt_run = cancel;
  DefaultMigrator m;
  m.batch_rows = kBatchRows;
  Error err = m.InsertData(ctx, *source.view, *target.view, {"items"}, true);
  interrupt_run = nullptr;
  cancel();
  ASSERT_FALSE(target.view->Get(sync::Background(), sql::Into(level_after), "PRAGMA synchronous"));
  EXPECT_EQ(level_after, level_before);
  ASSERT_EQ(level_before, 2) << "the address's level is FULL";
  std::string levels;
  ASSERT_FALSE(target.view->Get(sync::Background(), sql::Into(levels),
                                "SELECT group_concat(n, ',') FROM (SELECT level || ':' || count(*) AS n FROM levels "
                                "GROUP BY level ORDER BY level)"));
  EXPECT_EQ(levels, c.levels);
  if (*c.error) {
    ASSERT_TRUE(err);
    EXPECT_NE(err.Message().find(c.error), std::string::npos) << err.Message();
  } else {
    EXPECT_FALSE(err) << err.Message();
  }
  EXPECT_EQ(Lines(Dump(*target.db, "items")), static_cast<size_t>(c.kept));
  std::error_code ec;
  const std::uintmax_t log_bytes = std::filesystem::file_size(path + "-wal", ec);
  EXPECT_EQ(!ec && log_bytes > 0, !c.written_once) << "write-ahead log of " << (ec ? 0 : log_bytes) << " bytes";
  EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  reader.reset();
  target.db.reset();
  target.view.reset();

  auto plain = sql::OpenSqlite("file:" + path);
  ASSERT_TRUE(plain);
  std::string mode;
  ASSERT_FALSE((*plain)->Get(sync::Background(), sql::Into(mode), "PRAGMA journal_mode"));
  EXPECT_EQ(mode, c.mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, TowardSqliteJournal, ::testing::ValuesIn(kJournal),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy keeps the target on one connection (its foreign-key switch holds there), but only the copy:
// the verification after it reads the target over as many connections as the target's pool allows.
TEST(TowardSqlite, TargetTakesSeveralConnectionsAgainAfterTheCopy) {
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set";
  testing::ScopedWorkDir work;
  EngineStore source = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  ASSERT_TRUE(source.db->Exec(sync::Background(),
                              "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT);"
                              "INSERT INTO items SELECT i, 'n' || i FROM generate_series(1, 5) i;"));
  EngineStore target = StoreOver(testing::OpenSqliteFile(work.path() + "/target.db"));
  target.db->SetMaxOpenConns(2);
  ASSERT_TRUE(target.db->Exec(sync::Background(), "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"));
  DefaultMigrator m;
  ASSERT_FALSE(m.InsertData(sync::Background(), *source.view, *target.view, {"items"}, true));

  Result<sql::Rows> first = target.view->Queryx(sync::Background(), "SELECT * FROM items");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->Next());  // holds its connection
  // A bound for failure only (a query that waited for the first one's connection would wait for good):
  // long enough for a loaded machine to open the second connection.
  auto [ctx, cancel] = sync::WithTimeout(sync::Background(), std::chrono::seconds(30));
  Result<sql::Rows> second = target.view->Queryx(ctx, "SELECT * FROM items");
  cancel();
  EXPECT_TRUE(second) << second.error().Message();
  first->Close();
}

TEST(TowardSqlite, StatementLogHoldsOneRecordPerRow) {
  qv::testing::FreshPgDatabase pg;
  if (!pg.ok()) GTEST_SKIP() << "QV_TEST_PG is not set";
  testing::ScopedWorkDir work;
  EngineStore source = StoreOver(std::shared_ptr<sql::DB>(pg.Open()));
  ASSERT_TRUE(source.db->Exec(sync::Background(),
                              "CREATE TABLE items (id BIGINT PRIMARY KEY, name TEXT);"
                              "INSERT INTO items SELECT i, 'n' || i FROM generate_series(1, 50) i;"));
  auto db = testing::OpenSqliteFile(work.path() + "/target.db");
  ASSERT_TRUE(db->Exec(sync::Background(), "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"));
  log::LineLogger quiet(std::make_shared<qv::testing::StringWriter>());
  auto qlog = executor::StartQueryLogWriter(work.path() + "/statements.log", quiet);
  ASSERT_TRUE(qlog);
  auto logged = std::make_shared<executor::LoggedConn>(std::make_shared<executor::BaseConn>(db), "main", *qlog, quiet);
  EngineStore target = StoreOver(db, logged);
  DefaultMigrator m;
  ASSERT_FALSE(m.InsertData(sync::Background(), *source.view, *target.view, {"items"}, true));
  (*qlog)->Close();
  std::ifstream in(work.path() + "/statements.log");
  std::stringstream all;
  all << in.rdbuf();
  const std::string log = all.str();
  size_t inserts = 0;
  const std::string insert = "INSERT INTO \"items\"";
  for (size_t at = log.find(insert); at != std::string::npos; at = log.find(insert, at + 1)) ++inserts;
  EXPECT_EQ(inserts, 50u);
  EXPECT_NE(log.find("'n50'"), std::string::npos) << "each record shows its row's values";
  EXPECT_EQ(Lines(Dump(*db, "items")), 50u);
}

}  // namespace
}  // namespace qv::migration
