#include "store/sql/sqlite_driver.h"

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"

namespace qv::sql {
namespace {

TEST(SqliteAddress, ParsesPathLockAndPragmas) {
  struct Case {
    std::string address, path, begin;
    std::vector<std::string> pragmas;
  } cases[] = {
      {"file:/var/lib/a.db?_txlock=immediate&_pragma=foreign_keys(1)&_pragma=journal_mode('WAL')&_pragma=busy_timeout(8000)",
       "/var/lib/a.db", "BEGIN IMMEDIATE", {"foreign_keys(1)", "journal_mode('WAL')", "busy_timeout(8000)"}},
      {"file:rel/b.db", "rel/b.db", "BEGIN", {}},
      {"file:/odd?name.db?_txlock=exclusive", "/odd?name.db", "BEGIN EXCLUSIVE", {}},
      {"file:/c.db?_pragma=busy_timeout%280%29", "/c.db", "BEGIN", {"busy_timeout(0)"}},
  };
  for (const Case& c : cases) {
    auto a = ParseSqliteAddress(c.address);
    ASSERT_TRUE(a) << c.address << ": " << a.error().Message();
    EXPECT_EQ(a->path, c.path) << c.address;
    EXPECT_EQ(a->begin_statement, c.begin) << c.address;
    EXPECT_EQ(a->pragmas, c.pragmas) << c.address;
  }
}

TEST(SqliteAddress, RefusesWhatItCannotRun) {
  std::pair<std::string, std::string> cases[] = {
      {"/plain/path.db", "invalid SQLite address: /plain/path.db"},
      {"file:/a.db?_txlock=later", "unknown _txlock value: later"},
      {"file:/a.db?mode=ro", "unsupported SQLite address parameter: mode"},
      {"file:/a.db?_pragma=foreign_keys(1);DROP%20TABLE%20x", "invalid pragma: foreign_keys(1);DROP TABLE x"},
  };
  for (const auto& [address, want] : cases) {
    auto a = ParseSqliteAddress(address);
    ASSERT_FALSE(a) << address;
    EXPECT_EQ(a.error().Message(), want);
  }
}

TEST(SqliteDriver, EveryNewConnectionRunsThePragmasAndHasTheFunctions) {
  RegisterSqliteFunction("qv_test_twice", 1, true, [](std::span<const db::Value> args) {
    return db::Value::OfInt64(args[0].int64() * 2);
  });
  testing::TempDir dir;
  auto db = OpenSqlite("file:" + dir.path() + "/p.db?_pragma=foreign_keys(1)&_pragma=busy_timeout(1234)");
  ASSERT_TRUE(db) << db.error().Message();
  (*db)->SetMaxIdleConns(0);  // each statement below gets a connection of its own
  for (int i = 0; i < 2; ++i) {
    std::int64_t fk = 0, busy = 0, twice = 0;
    ASSERT_FALSE((*db)->Get(sync::Background(), Into(fk), "PRAGMA foreign_keys"));
    ASSERT_FALSE((*db)->Get(sync::Background(), Into(busy), "PRAGMA busy_timeout"));
    ASSERT_FALSE((*db)->Get(sync::Background(), Into(twice), "SELECT qv_test_twice(?)", MakeArgs(21)));
    EXPECT_EQ(fk, 1);
    EXPECT_EQ(busy, 1234);
    EXPECT_EQ(twice, 42);
  }
  EXPECT_EQ((*db)->OpenConnections(), 0);
}

TEST(SqliteDriver, ImmediateTransactionsTakeTheWriteLockAtTheStart) {
  testing::TempDir dir;
  std::string address = "file:" + dir.path() + "/l.db?_txlock=immediate&_pragma=busy_timeout(0)";
  auto a = OpenSqlite(address);
  auto b = OpenSqlite(address);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE((*a)->Exec(sync::Background(), "CREATE TABLE t (x INTEGER)"));
  auto tx = (*a)->Begin(sync::Background());
  ASSERT_TRUE(tx) << tx.error().Message();
  auto other = (*b)->Begin(sync::Background());
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().Message(), "database is locked");
  EXPECT_FALSE((*tx)->Commit());
}

TEST(SqliteDriver, ArgumentsBindOnlyASingleStatement) {
  testing::TempDir dir;
  auto db = OpenSqlite("file:" + dir.path() + "/m.db");
  ASSERT_TRUE(db) << db.error().Message();
  const sync::Context& bg = sync::Background();
  ASSERT_TRUE(
      (*db)->Exec(bg, "CREATE TABLE t (x INTEGER); CREATE TABLE keep (y INTEGER); INSERT INTO keep VALUES (1)"));
  const char* refused = "sql: a statement with arguments must be a single statement";
  for (const char* text : {"INSERT INTO t VALUES (?); DELETE FROM keep", "DELETE FROM keep; INSERT INTO t VALUES (?)",
                           "INSERT INTO t VALUES (?); DELETE FROM keep; --"}) {
    auto r = (*db)->Exec(bg, text, MakeArgs(5));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().Message(), refused);
  }
  auto q = (*db)->Query(bg, "SELECT ? ; DELETE FROM keep", MakeArgs(5));
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().Message(), refused);
  std::int64_t n = 0;
  ASSERT_FALSE((*db)->Get(bg, Into(n), "SELECT count(*) FROM keep"));
  EXPECT_EQ(n, 1);
  // One statement with a trailing comment or blanks is one statement.
  EXPECT_TRUE((*db)->Exec(bg, "INSERT INTO t VALUES (?); -- the value \n ", MakeArgs(7)));
  ASSERT_FALSE((*db)->Get(bg, Into(n), "SELECT x FROM t"));
  EXPECT_EQ(n, 7);
}

TEST(SqliteDriver, IntegersInTimeColumnsAreUnixSecondsOrMilliseconds) {
  testing::TempDir dir;
  auto db = OpenSqlite("file:" + dir.path() + "/t.db");
  ASSERT_TRUE(db) << db.error().Message();
  const sync::Context& bg = sync::Background();
  ASSERT_TRUE((*db)->Exec(bg, "CREATE TABLE t (d DATETIME, n INTEGER)"));
  struct Case {
    std::int64_t stored, sec, nsec;
  } cases[] = {
      {1507600409, 1507600409, 0},
      {-1000, -1000, 0},
      {1000000000000, 1000000000000, 0},  // at the bound still seconds
      {1412156424123, 1412156424, 123000000},
      {-1412156424123, -1412156425, 877000000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE((*db)->Exec(bg, "DELETE FROM t"));
    ASSERT_TRUE((*db)->Exec(bg, "INSERT INTO t VALUES (?, ?)", MakeArgs(c.stored, c.stored)));
    db::Value d, n;
    ASSERT_FALSE((*db)->Get(bg, Into(d), "SELECT d FROM t"));
    ASSERT_FALSE((*db)->Get(bg, Into(n), "SELECT n FROM t"));
    ASSERT_TRUE(d.is_time()) << c.stored;
    EXPECT_EQ(d.time().Unix(), c.sec) << c.stored;
    EXPECT_EQ(d.time().Nanosecond(), c.nsec) << c.stored;
    EXPECT_EQ(n, db::Value::OfInt64(c.stored));
  }
}

}  // namespace
}  // namespace qv::sql
