#include "store/connections/stores.h"

#include <fstream>

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "store/connections/test_config.h"
#include "store/executor/base_conn.h"
#include "store/executor/locked_conn.h"
#include "store/executor/logged_conn.h"
#include "store/sql/driver_names.h"
#include "store/sql/databases_test_support.h"

namespace qv::connections {
namespace {

using testing::PgUrl;
using testing::ScopedConfig;

struct CapturedLog {
  std::shared_ptr<qv::testing::StringWriter> out = std::make_shared<qv::testing::StringWriter>();
  log::LineLogger logger{out};
  OpenOptions Options(const ScopedConfig& c) {
    OpenOptions o = c.Options();
    o.log = &logger;
    return o;
  }
};

std::int64_t CountRows(executor::CoreDbConn& store, std::string_view table) {
  std::int64_t n = -1;
  Error err = store.Get(sync::Background(), sql::Into(n), "SELECT COUNT(*) FROM " + std::string(table));
  EXPECT_FALSE(err) << err.Message();
  return n;
}

std::string PgDbName(const qv::testing::FreshPgDatabase& db) { return testing::PgParams(db.conninfo())["dbname"]; }

class SqliteStores : public ::testing::Test {
 protected:
  SqliteStores() { c->Sqlite.SetDbPaths(dir / "main.db", dir / "metrics.db"); }
  ScopedConfig c;
  qv::testing::TempDir dir;
  CapturedLog log;
  DefaultPoolSwitcher switcher{c.get()};
};

TEST_F(SqliteStores, MainStoreHasSchemaRegistriesAndClauseHelper) {
  schema::MainTableSet().get_connection_string = nullptr;  // opening installs it
  Result<std::shared_ptr<PrimaryStoreConn>> store = VantorStore(sync::Background(), sql::kSqliteDriver, switcher,
                                                                log.Options(c));
  ASSERT_TRUE(store) << store.error().Message();
  auto& s = **store;
  EXPECT_EQ(s.DriverName(), sql::kSqliteDriver);
  EXPECT_EQ(s.DbVersion(), 0);
  EXPECT_EQ(s.Pool(), nullptr);
  EXPECT_EQ(switcher.GetPool(), nullptr) << "SQLite needs no pool";
  EXPECT_EQ(CountRows(s, schema::MainTableSet().TableNames().front()), 0);

  auto* base = dynamic_cast<executor::BaseConn*>(s.Executor().get());
  ASSERT_NE(base, nullptr) << "no statement log or lock checker asked for";
  ASSERT_NE(base->LocalListenerProvider(), nullptr);
  EXPECT_EQ(base->LocalListenerProvider()->notify_timeout(), std::chrono::milliseconds(500));
  EXPECT_NE(base->Transactions(), nullptr);
  EXPECT_NE(base->MacroAliases(), nullptr);

  auto* helper = dynamic_cast<pins::DefaultTranClauseHelper*>(s.TranClauseHelper());
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(&helper->Store(), static_cast<pins::TranClauseHelperStore*>(&s));
  EXPECT_EQ(log.out->Text(), "");
  IgnoreError(s.Close(), "a test store's closing errors are ignored, as the store's own are");
}

TEST_F(SqliteStores, MetricsStoreWithStatementLogAndLockChecker) {
  c->Database.MetricsQueryLogFile = dir / "metrics.log";
  c->Database.DebugLocksStore = 2;
  Result<std::shared_ptr<executor::MetricsDbConn>> store =
      VantorMetricsStore(sync::Background(), sql::kSqliteDriver, log.Options(c));
  ASSERT_TRUE(store) << store.error().Message();
  ASSERT_NE(dynamic_cast<executor::LockedConn*>((*store)->Executor().get()), nullptr);
  // With a period of 2 the checker refuses a query once, then lets it through.
  std::int64_t n = -1;
  std::string query = "SELECT COUNT(*) FROM " + schema::MetricsTableSet().TableNames().front();
  EXPECT_EQ((*store)->Get(sync::Background(), sql::Into(n), query), executor::ErrLockedInJest());
  EXPECT_FALSE((*store)->Get(sync::Background(), sql::Into(n), query));
  EXPECT_EQ(n, 0);
  IgnoreError((*store)->Close(), "a test store's closing errors are ignored, as the store's own are");
  std::ifstream in(dir / "metrics.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("SELECT COUNT(*)"), std::string::npos) << text;
}

TEST_F(SqliteStores, OpeningFailures) {
  EXPECT_EQ(VantorStore(sync::Background(), "mysql", switcher, log.Options(c)).error().Message(),
            "Unable to connect to DB: unknown core database provider: mysql");
  EXPECT_EQ(VantorMetricsStore(sync::Background(), "mysql", log.Options(c)).error().Message(),
            "Unable to connect to DB: unknown metrics database provider: mysql");

  class OtherDriver : public sql::Connector {
    std::string_view DriverName() const override { return "mysql"; }
    Result<std::unique_ptr<sql::Conn>> Connect(const sync::Context&) override { return Error::New("no"); }
  };
  auto db = std::make_shared<sql::DB>(std::make_unique<OtherDriver>());
  EXPECT_EQ(ConfigureStore(sync::Background(), db, 0, schema::MainTableSet(), nullptr, "", nullptr, *c, log.logger)
                .error()
                .Message(),
            "Unsupported db driver: 'mysql'");

  // A switcher that ends up with no pool.
  class NoPool : public PoolSwitcher {
    Error Connect(const sync::Context&, kinds::ServiceMode, const PgAddress&) override { return {}; }
    std::shared_ptr<sql::DB> GetPool() override { return nullptr; }
  } no_pool;
  Result<PgAddress> address = PgAddressOfText("postgresql://h/db");
  ASSERT_TRUE(address) << address.error().Message();
  EXPECT_EQ(ConfigurePrimaryStore(sync::Background(), db, 0, no_pool, &*address, *c, log.logger)
                .error()
                .Message(),
            "empty pool");
}

TEST(PostgresStores, MainStoreWithPoolAndSwitching) {
  qv::testing::FreshPgDatabase fresh;
  if (!fresh.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  ScopedConfig c;
  c->Postgres.URL = PgUrl(fresh.conninfo(), PgDbName(fresh));
  CapturedLog log;
  DefaultPoolSwitcher switcher{c.get()};
  Result<std::shared_ptr<PrimaryStoreConn>> store =
      VantorStore(sync::Background(), sql::kPostgresDriver, switcher, log.Options(c));
  ASSERT_TRUE(store) << store.error().Message();
  EXPECT_GE((*store)->DbVersion(), 120000);
  EXPECT_EQ(log.out->Text(), "") << "a supported server and a created collation log nothing";
  std::shared_ptr<sql::DB> pool = switcher.GetPool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ((*store)->Pool(), pool);
  EXPECT_FALSE(pool->Ping(sync::Background()));
  EXPECT_EQ(CountRows(**store, schema::MainTableSet().TableNames().front()), 0);

  // The same mode keeps the pool; another mode closes it and makes a new one.
  ASSERT_FALSE(switcher.Connect(sync::Background(), kinds::ServiceMode{true}, "this is not parsed"));
  EXPECT_EQ(switcher.GetPool(), pool);
  ASSERT_FALSE(switcher.Connect(sync::Background(), kinds::ServiceMode{false}, ""));
  std::shared_ptr<sql::DB> offline = switcher.GetPool();
  ASSERT_NE(offline, nullptr);
  EXPECT_NE(offline, pool);
  EXPECT_EQ(pool->Ping(sync::Background()), sql::ErrConnDone());
  EXPECT_FALSE(offline->Ping(sync::Background()));
  // A failed creation leaves no pool.
  EXPECT_TRUE(switcher.Connect(sync::Background(), kinds::ServiceMode{true}, "host=h port"));
  EXPECT_EQ(switcher.GetPool(), nullptr);
  EXPECT_EQ(offline->Ping(sync::Background()), sql::ErrConnDone());
  IgnoreError((*store)->Close(), "a test store's closing errors are ignored, as the store's own are");
}

TEST(PostgresStores, FailedCollationIsAWarningAndVersionZero) {
  qv::testing::FreshPgDatabase fresh;
  if (!fresh.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  {
    auto admin = fresh.Open();
    auto ctx = sync::Background();
    ASSERT_TRUE(admin->Exec(ctx, "CREATE FUNCTION no_collations() RETURNS event_trigger LANGUAGE plpgsql AS "
                                 "$$BEGIN RAISE EXCEPTION 'collations refused here'; END$$"));
    ASSERT_TRUE(admin->Exec(ctx, "CREATE EVENT TRIGGER no_collations ON ddl_command_start "
                                 "WHEN TAG IN ('CREATE COLLATION') EXECUTE FUNCTION no_collations()"));
    IgnoreError(admin->Close(), "a test store's closing errors are ignored, as the store's own are");
  }
  ScopedConfig c;
  c->Postgres.URL = PgUrl(fresh.conninfo(), PgDbName(fresh));
  CapturedLog log;
  Result<std::shared_ptr<executor::MetricsDbConn>> store =
      VantorMetricsStore(sync::Background(), sql::kPostgresDriver, log.Options(c));
  ASSERT_TRUE(store) << store.error().Message();
  EXPECT_EQ((*store)->DbVersion(), 0);
  EXPECT_NE(log.out->Text().find("WARNING: error creating 'case_insensitive' collation: "), std::string::npos)
      << log.out->Text();
  EXPECT_NE(log.out->Text().find("collations refused here"), std::string::npos);
  EXPECT_EQ(CountRows(**store, schema::MetricsTableSet().TableNames().front()), 0);
  IgnoreError((*store)->Close(), "a test store's closing errors are ignored, as the store's own are");
}

}  // namespace
}  // namespace qv::connections
