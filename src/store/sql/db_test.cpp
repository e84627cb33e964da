#include "store/sql/db.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/json/record.h"
#include "foundation/time/time_json.h"
#include "store/sql/open.h"
#include "store/sql/databases_test_support.h"

namespace qv::sql {
namespace {

using testing::Engine;
using namespace std::chrono_literals;

const sync::Context kBg = sync::Background();

class DBTest : public ::testing::TestWithParam<Engine> {
 protected:
  bool pg() const { return GetParam() == Engine::kPostgres; }
};

db::Time At(std::int64_t unix_nanos) { return db::Time::FromUnixNano(unix_nanos); }

TEST_P(DBTest, EveryMappedTypeRoundTrips) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  std::string ddl = pg() ? "CREATE TABLE t (i BIGINT, f DOUBLE PRECISION, b BOOLEAN, y BYTEA, s TEXT, "
                           "ts TIMESTAMP WITH TIME ZONE, u UUID)"
                         : "CREATE TABLE t (i INTEGER, f REAL, b BOOLEAN, y BLOB, s TEXT, ts DATETIME, u BLOB)";
  ASSERT_TRUE(f.db()->Exec(kBg, ddl));
  std::string guid("\x00\x11\x22\x33\x44\x55\x46\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16);
  std::string bytes("\x00\x01\xfe\xff\\x", 5);
  db::Time when = At(1766138400123456000);  // microseconds only, so both engines keep it whole
  Args row = {db::Value::OfInt64(-9007199254740993), db::Value::OfFloat64(0.1), db::Value::OfBool(true),
              db::Value::OfBytes(bytes), db::Value::OfText("it's ünïcode"), db::Value::OfTime(when),
              db::Value::OfBytes(guid)};
  Args nulls(7);
  for (const Args& args : {row, nulls}) {
    ASSERT_TRUE(f.db()->Exec(kBg, "DELETE FROM t"));
    auto r = f.db()->Exec(kBg, f.db()->Rebind("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)"), args);
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_EQ(r->rows_affected, 1);
    std::vector<db::Value> got;
    auto rows = f.db()->Query(kBg, "SELECT i, f, b, y, s, ts, u FROM t");
    ASSERT_TRUE(rows) << rows.error().Message();
    ASSERT_TRUE(rows->Next()) << rows->Err().Message();
    EXPECT_EQ(rows->Columns(), (std::vector<std::string>{"i", "f", "b", "y", "s", "ts", "u"}));
    EXPECT_EQ(rows->Current().values, args);
    EXPECT_FALSE(rows->Next());
    EXPECT_FALSE(rows->Err());
  }
}

// A row handed over whole, and the rows after it read as before.
TEST_P(DBTest, TakenRowsLeaveTheNextRowsWhole) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE t (i BIGINT, s TEXT)"));
  std::vector<Args> want;
  for (int i = 0; i < 3; ++i) {
    want.push_back({db::Value::OfInt64(i), db::Value::OfText(std::string(40, static_cast<char>('a' + i)))});
    ASSERT_TRUE(f.db()->Exec(kBg, f.db()->Rebind("INSERT INTO t VALUES (?, ?)"), want.back()));
  }
  auto rows = f.db()->Query(kBg, "SELECT i, s FROM t ORDER BY i");
  ASSERT_TRUE(rows) << rows.error().Message();
  std::vector<Args> got;
  while (rows->Next()) {
    got.push_back(rows->TakeValues());
    EXPECT_TRUE(rows->Current().values.empty());
  }
  EXPECT_FALSE(rows->Err());
  EXPECT_EQ(got, want);
}

TEST_P(DBTest, EmptyBytesAreNotNull) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  ASSERT_TRUE(f.db()->Exec(kBg, pg() ? "CREATE TABLE t (y BYTEA)" : "CREATE TABLE t (y BLOB)"));
  ASSERT_TRUE(f.db()->Exec(kBg, f.db()->Rebind("INSERT INTO t VALUES (?)"), {db::Value::OfBytes("")}));
  db::Value v;
  ASSERT_FALSE(f.db()->Get(kBg, Into(v), "SELECT y FROM t"));
  EXPECT_EQ(v, db::Value::OfBytes(""));
}

TEST_P(DBTest, TimesKeepTheirSecondAtTheEnginesPrecision) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  ASSERT_TRUE(f.db()->Exec(kBg, pg() ? "CREATE TABLE t (ts TIMESTAMP WITH TIME ZONE, p TIMESTAMP)"
                                     : "CREATE TABLE t (ts DATETIME, p TIMESTAMP)"));
  db::Time when = At(1766138400999999999);
  ASSERT_TRUE(f.db()->Exec(kBg, f.db()->Rebind("INSERT INTO t VALUES (?, ?)"), MakeArgs(when, when)));
  struct Times {
    time::Time ts, p;
    QV_RECORD(Times, QV_FIELD(ts, "ts", "ts"), QV_FIELD(p, "p", "p"))
  } got;
  ASSERT_FALSE(f.db()->Get(kBg, Into(got), "SELECT ts, p FROM t"));
  std::int64_t want = pg() ? 1766138400999999000 : 1766138400999999999;
  EXPECT_EQ(got.ts.UnixNano(), want);
  EXPECT_EQ(got.p.UnixNano(), want);
}

struct Pair {
  std::int64_t Id = 0;
  std::string Name;
  QV_RECORD(Pair, QV_FIELD(Id, "id", "id"), QV_FIELD(Name, "name", "name"))
};

TEST_P(DBTest, GetAndSelectScanIntoRecords) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE p (id INTEGER, name TEXT); INSERT INTO p VALUES (1, 'a'); "
                                "INSERT INTO p VALUES (2, 'b')"));
  std::vector<Pair> all;
  ASSERT_FALSE(f.db()->Select(kBg, AppendTo(all), "SELECT id, name FROM p ORDER BY id"));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[1].Id, 2);
  EXPECT_EQ(all[1].Name, "b");

  Pair one;
  Error err = f.db()->Get(kBg, Into(one), f.db()->Rebind("SELECT id, name FROM p WHERE id = ?"), MakeArgs(7));
  EXPECT_TRUE(err.Is(ErrNoRows()));
  err = f.db()->Get(kBg, Into(one), "SELECT id, name, 3 AS extra FROM p");
  EXPECT_EQ(err.Message(), "missing destination name extra in *Pair");
  std::int64_t n = 0;
  err = f.db()->Get(kBg, Into(n), "SELECT NULL");
  EXPECT_EQ(err.Message(), "converting NULL to int64 is unsupported");
  err = f.db()->Get(kBg, Into(n), "SELECT id FROM missing_table");
  EXPECT_TRUE(err);
  std::optional<std::int64_t> maybe = 3;
  ASSERT_FALSE(f.db()->Get(kBg, Into(maybe), f.db()->Rebind("SELECT ?"), MakeArgs(std::optional<std::int64_t>())));
  EXPECT_FALSE(maybe.has_value());
  ASSERT_FALSE(f.db()->Get(kBg, Into(maybe), "SELECT 5"));
  EXPECT_EQ(maybe, 5);
}

TEST_P(DBTest, TransactionsCommitOrRollBack) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE t (x INTEGER)"));
  for (bool commit : {true, false}) {
    auto tx = f.db()->Begin(kBg);
    ASSERT_TRUE(tx) << tx.error().Message();
    ASSERT_TRUE((*tx)->Exec(kBg, (*tx)->Rebind("INSERT INTO t VALUES (?)"), MakeArgs(commit ? 1 : 2)));
    std::int64_t inside = 0;
    ASSERT_FALSE((*tx)->Get(kBg, Into(inside), "SELECT COUNT(*) FROM t WHERE x = 2"));
    EXPECT_EQ(inside, commit ? 0 : 1);
    EXPECT_FALSE(commit ? (*tx)->Commit() : (*tx)->Rollback());
    EXPECT_TRUE((*tx)->Rollback().Is(ErrTxDone()));
    EXPECT_TRUE((*tx)->Commit().Is(ErrTxDone()));
  }
  std::vector<std::int64_t> xs;
  ASSERT_FALSE(f.db()->Select(kBg, AppendTo(xs), "SELECT x FROM t"));
  EXPECT_EQ(xs, std::vector<std::int64_t>{1});
}

TEST_P(DBTest, AnOpenCursorHoldsItsConnectionUnderTheLimit) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  f.db()->SetMaxOpenConns(1);
  auto rows = f.db()->Query(kBg, "SELECT 1 UNION ALL SELECT 2");
  ASSERT_TRUE(rows) << rows.error().Message();
  ASSERT_TRUE(rows->Next());
  auto [ctx, cancel] = sync::WithTimeout(kBg, 50ms);
  auto blocked = f.db()->Exec(ctx, "SELECT 1");
  cancel();
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().Is(sync::DeadlineExceeded()));
  rows->Close();
  EXPECT_TRUE(f.db()->Exec(kBg, "SELECT 1"));
  EXPECT_EQ(f.db()->OpenConnections(), 1);
  EXPECT_FALSE(f.db()->Close());
  EXPECT_TRUE(f.db()->Exec(kBg, "SELECT 1").error().Is(ErrConnDone()));
}

TEST_P(DBTest, LargeResultsStreamRowByRow) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  std::string q = pg() ? "SELECT g FROM generate_series(1, 20000) AS g"
                       : "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 20000) SELECT g FROM s";
  auto rows = f.db()->Query(kBg, q);
  ASSERT_TRUE(rows) << rows.error().Message();
  std::int64_t sum = 0, g = 0;
  while (rows->Next()) {
    ASSERT_FALSE(rows->Scan(g));
    sum += g;
  }
  EXPECT_FALSE(rows->Err());
  EXPECT_EQ(sum, 20000LL * 20001 / 2);
  // Stopping half-way leaves the connection usable.
  auto again = f.db()->Query(kBg, q);
  ASSERT_TRUE(again && again->Next());
  again->Close();
  EXPECT_TRUE(f.db()->Exec(kBg, "SELECT 1"));
}

TEST_P(DBTest, ACancelledContextStopsTheRunningStatement) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  auto [ctx, cancel] = sync::WithCancel(kBg);
  std::thread canceller([c = cancel] {
    std::this_thread::sleep_for(50ms);
    c();
  });
  auto start = std::chrono::steady_clock::now();
  std::string endless = pg() ? "SELECT pg_sleep(20)"
                             : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT COUNT(*) FROM c";
  auto r = f.db()->Exec(ctx, endless);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(sync::Canceled())) << r.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(f.db()->Exec(kBg, "SELECT 1"));  // the connection went back usable
  EXPECT_TRUE(f.db()->Exec(ctx, "SELECT 1").error().Is(sync::Canceled()));
}

TEST_P(DBTest, TimesOfEveryYearTheServerWritesAreTimes) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  ASSERT_TRUE(
      f.db()->Exec(kBg, pg() ? "CREATE TABLE t (ts TIMESTAMP WITH TIME ZONE)" : "CREATE TABLE t (ts DATETIME)"));
  auto at = [](std::int64_t y, int mo, int d, int h) {
    return time::Time::Date(y, mo, d, h, 0, 0, 0, time::Zone::UTC()).Unix();
  };
  struct Case {
    std::string stored;  // as the engine's own text
    std::int64_t unix;
    bool sqlite;         // a text SQLite's layouts write
  } cases[] = {
      {"0001-01-01 00:00:00+00", at(1, 1, 1, 0), true},
      {"1600-02-29 12:00:00+00", at(1600, 2, 29, 12), true},
      {"2262-04-12 00:00:00+00", at(2262, 4, 12, 0), true},
      {"9999-12-31 23:00:00+00", at(9999, 12, 31, 23), true},
      {"10000-01-01 05:00:00+00", at(10000, 1, 1, 5), true},
      {"294276-12-31 23:00:00+00", at(294276, 12, 31, 23), false},  // the server's last year
      {"0044-03-15 12:00:00+00 BC", at(-43, 3, 15, 12), false},
      {"4714-11-24 00:00:00+00 BC", at(-4713, 11, 24, 0), false},  // and its first day
      {"0001-02-29 00:00:00+00 BC", at(0, 2, 29, 0), false},  // 1 BC is a leap year
  };
  for (const Case& c : cases) {
    if (!pg() && !c.sqlite) continue;
    SCOPED_TRACE(c.stored);
    ASSERT_TRUE(f.db()->Exec(kBg, "DELETE FROM t"));
    ASSERT_TRUE(f.db()->Exec(kBg, f.db()->Rebind("INSERT INTO t VALUES (?)"),
                             MakeArgs(pg() ? c.stored : c.stored + ":00")));
    db::Value v;
    ASSERT_FALSE(f.db()->Get(kBg, Into(v), "SELECT ts FROM t"));
    ASSERT_TRUE(v.is_time()) << v.TypeName();
    EXPECT_EQ(v.time().Unix(), c.unix);
    // Written back, the time reads as the same instant.
    ASSERT_TRUE(f.db()->Exec(kBg, "DELETE FROM t"));
    ASSERT_TRUE(f.db()->Exec(kBg, f.db()->Rebind("INSERT INTO t VALUES (?)"), {v}));
    db::Value back;
    ASSERT_FALSE(f.db()->Get(kBg, Into(back), "SELECT ts FROM t"));
    EXPECT_EQ(back, v);
    if (!pg()) {
      std::string text;
      ASSERT_FALSE(f.db()->Get(kBg, Into(text), "SELECT CAST(ts AS TEXT) FROM t"));
      EXPECT_EQ(text, c.stored + ":00");
    }
  }
}

// SQLite keeps a time as the text the writer makes of it; a year before 0 or beyond 9999 gets the
// text such a year has in the layouts' form, and reads back as the same time, never as a text.
TEST(SqliteDriver, TimesOfYearsBeyondFourDigitsReadBackAsTimes) {
  QV_FRESH_DB_OR_SKIP(f, Engine::kSqlite);
  ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE t (ts DATETIME)"));
  struct Case {
    time::Time t;
    std::string text;
  } cases[] = {
      {time::Time::Date(-1, 12, 31, 20, 58, 0, 0, time::Zone::UTC()), "-0001-12-31 20:58:00+00:00"},
      {time::Time::Date(0, 1, 1, 0, 0, 0, 0, time::Zone::Fixed("", 3 * 3600 + 2 * 60)), "-0001-12-31 20:58:00+00:00"},
      {time::Time::Date(-43, 3, 15, 12, 0, 0, 250000000, time::Zone::UTC()), "-0043-03-15 12:00:00.25+00:00"},
      {time::Time::Date(10000, 1, 1, 5, 0, 0, 0, time::Zone::UTC()), "10000-01-01 05:00:00+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(f.db()->Exec(kBg, "DELETE FROM t"));
    ASSERT_TRUE(f.db()->Exec(kBg, "INSERT INTO t VALUES (?)", MakeArgs(c.t)));
    std::string text;
    ASSERT_FALSE(f.db()->Get(kBg, Into(text), "SELECT CAST(ts AS TEXT) FROM t"));
    EXPECT_EQ(text, c.text);
    db::Value v;
    ASSERT_FALSE(f.db()->Get(kBg, Into(v), "SELECT ts FROM t"));
    ASSERT_TRUE(v.is_time()) << v.TypeName();
    EXPECT_TRUE(v.time().Equal(c.t)) << v.time().String();
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, DBTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres), testing::EngineName);

TEST(PostgresDriver, ServerErrorsCarryTheirCode) {
  QV_FRESH_DB_OR_SKIP(f, Engine::kPostgres);
  auto r = f.db()->Exec(kBg, "SELECT * FROM no_such_table");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "ERROR: relation \"no_such_table\" does not exist (SQLSTATE 42P01)");
  EXPECT_EQ(PgErrorCode(r.error()), "42P01");
}

TEST(PostgresDriver, TheHookRunsBeforeEachNewConnection) {
  testing::FreshPgDatabase pgdb;
  if (!pgdb.ok()) GTEST_SKIP() << "QV_TEST_PG is not set";
  auto config = ParsePgConnString(pgdb.conninfo());
  ASSERT_TRUE(config);
  int calls = 0;
  config->before_connect = [&](const sync::Context&, std::map<std::string, std::string>& params) {
    ++calls;
    params["application_name"] = "hooked" + std::to_string(calls);
    return Error();
  };
  auto db = OpenPostgres(std::move(*config));
  ASSERT_TRUE(db);
  (*db)->SetMaxIdleConns(0);
  std::string name;
  ASSERT_FALSE((*db)->Get(kBg, Into(name), "SELECT current_setting('application_name')"));
  EXPECT_EQ(name, "hooked1");
  ASSERT_FALSE((*db)->Get(kBg, Into(name), "SELECT current_setting('application_name')"));
  EXPECT_EQ(name, "hooked2");
}

TEST(Open, ChoosesTheDriverByName) {
  testing::TempDir dir;
  auto lite = Open("sqlite", "file:" + dir.path() + "/o.db");
  ASSERT_TRUE(lite);
  EXPECT_EQ((*lite)->DriverName(), "sqlite");
  EXPECT_FALSE((*lite)->Ping(kBg));
  auto pg = Open("postgresql", "host=/nonexistent dbname=x");
  ASSERT_TRUE(pg);
  EXPECT_EQ((*pg)->DriverName(), "postgresql");
  EXPECT_EQ((*pg)->Rebind("a = ? AND b = ?"), "a = $1 AND b = $2");
  EXPECT_EQ((*lite)->Rebind("a = ?"), "a = ?");
  EXPECT_EQ(Open("mysql", "x").error().Message(), "sql: unknown driver \"mysql\"");
}

}  // namespace
}  // namespace qv::sql
