#include "store/connections/db_conn.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "domain/records/guid.h"
#include "foundation/testing/temp_dir.h"
#include "store/connections/test_config.h"
#include "store/sql/driver_names.h"
#include "store/sql/databases_test_support.h"
#include "tests/support/pg_test_db.h"
#include "foundation/testing/loopback.h"

namespace qv::connections {
namespace {

using namespace std::chrono_literals;
using testing::PgUrl;
using testing::ScopedConfig;

int FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return -1;
  return st.st_mode & 0777;
}


TEST(CreateDbConn, SqliteFileWithGuidFunctionPragmasAndPrivateModes) {
  ScopedConfig c;
  qv::testing::TempDir dir;
  c->Sqlite.SetDbPaths(dir / "main.db", dir / "metrics.db");
  mode_t before = ::umask(022);

  Result<DbConn> conn = CreateDbConn(sync::Background(), sql::kSqliteDriver, schema::MainTableSet());
  ASSERT_TRUE(conn) << conn.error().Message();
  EXPECT_EQ(conn->version, 0);
  EXPECT_EQ(conn->db->DriverName(), sql::kSqliteDriver);
  EXPECT_TRUE(records::UseBinaryGUIDs);
  EXPECT_EQ(::umask(before), 022) << "the umask is put back";
  EXPECT_EQ(FileMode(dir / "main.db"), 0600);

  auto ctx = sync::Background();
  db::Value guid;
  ASSERT_FALSE(conn->db->Get(ctx, sql::Into(guid), "SELECT quvo_generate_uuid_v4()"));
  ASSERT_TRUE(guid.is_bytes());
  records::GUID g;
  ASSERT_FALSE(g.Scan(guid));
  EXPECT_EQ(g.Version(), 4);
  db::Value other;
  ASSERT_FALSE(conn->db->Get(ctx, sql::Into(other), "SELECT quvo_generate_uuid_v4()"));
  EXPECT_NE(guid, other);

  std::string journal;
  std::int64_t foreign_keys = 0, busy = 0;
  ASSERT_FALSE(conn->db->Get(ctx, sql::Into(journal), "PRAGMA journal_mode"));
  ASSERT_FALSE(conn->db->Get(ctx, sql::Into(foreign_keys), "PRAGMA foreign_keys"));
  ASSERT_FALSE(conn->db->Get(ctx, sql::Into(busy), "PRAGMA busy_timeout"));
  EXPECT_EQ(journal, "wal");
  EXPECT_EQ(foreign_keys, 1);
  EXPECT_EQ(busy, 8000);
  conn->db->Close();

  // Registering again (each SQLite opening does) keeps one working function.
  RegisterSqliteCustom();
  Result<DbConn> again = CreateDbConn(ctx, sql::kSqliteDriver, schema::MetricsTableSet());
  ASSERT_TRUE(again) << again.error().Message();
  EXPECT_FALSE(again->db->Get(ctx, sql::Into(guid), "SELECT quvo_generate_uuid_v4()"));
  EXPECT_EQ(FileMode(dir / "metrics.db"), 0600);
  again->db->Close();
}

TEST(CreateDbConn, UnknownKindsAndUnopenableFiles) {
  ScopedConfig c;
  c->Sqlite.SetDbPaths("/nonexistent-dir/x/main.db", "");
  EXPECT_EQ(CreateDbConn(sync::Background(), "mysql", schema::MainTableSet()).error().Message(),
            "unknown core database provider: mysql");
  EXPECT_FALSE(CreateDbConn(sync::Background(), sql::kSqliteDriver, schema::MainTableSet()));
}

TEST(CreateDbConn, PostgresRetriesWithBackoffAgainstAClosedPort) {
  struct Case {
    long long retries;
    size_t want_waits;
  } cases[] = {{0, 0}, {5, 5}, {2, 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.retries);
    ScopedConfig c;
    c->Postgres.URL = "postgresql://joe:{$}@127.0.0.1:" + std::to_string(qv::testing::ClosedLoopbackPort()) + "/db?sslmode=disable";
    c->Postgres.Password.SetValue("Se:cr@t pw");
    c->Postgres.ConnectionRetries = k.retries;
    std::vector<std::chrono::nanoseconds> waits;
    OpenOptions options;
    options.backoff.sleep = [&](const sync::Context&, std::chrono::nanoseconds d) {
      waits.push_back(d);
      return false;
    };
    Result<DbConn> conn = CreateDbConn(sync::Background(), sql::kPostgresDriver, schema::MainTableSet(), options);
    ASSERT_FALSE(conn);
    EXPECT_NE(conn.error().Message().find("refused"), std::string::npos) << conn.error().Message();
    EXPECT_EQ(conn.error().Message().find("Se:cr@t"), std::string::npos);
    ASSERT_EQ(waits.size(), k.want_waits);
    std::chrono::nanoseconds nominal = 500ms;
    for (auto w : waits) {
      EXPECT_GE(w, nominal / 2);
      EXPECT_LE(w, nominal * 3 / 2);
      nominal = nominal * 3 / 2;
    }
  }
}

TEST(CreateDbConn, PostgresCancelledDuringBackoff) {
  ScopedConfig c;
  c->Postgres.URL = "postgresql://joe@127.0.0.1:" + std::to_string(qv::testing::ClosedLoopbackPort()) + "/db";
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  int waits = 0;
  OpenOptions options;
  options.backoff.sleep = [&, cancel = cancel](const sync::Context& wait_ctx, std::chrono::nanoseconds d) {
    ++waits;
    cancel();
    return wait_ctx.WaitFor(d);
  };
  Result<DbConn> conn = CreateDbConn(ctx, sql::kPostgresDriver, schema::MainTableSet(), options);
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error(), sync::Canceled());
  EXPECT_EQ(waits, 1);
}

TEST(CreateDbConn, PostgresSchemaNamedByTheAddress) {
  qv::testing::FreshPgDatabase fresh;
  if (!fresh.ok()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)";
  {
    auto admin = fresh.Open();
    ASSERT_TRUE(admin->Exec(sync::Background(), "CREATE SCHEMA present"));
    admin->Close();
  }
  struct Case {
    std::string query, want_error;
  } cases[] = {
      {"&options=-csearch_path%3Dmissing,public", "schema 'missing' does not exist"},
      {"&search_path=%20present%20", ""},
      {"&search_path=public", ""},
      {"", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    ScopedConfig c;
    c->Postgres.URL = PgUrl(fresh.conninfo(), testing::PgParams(fresh.conninfo())["dbname"]) + k.query;
    Result<DbConn> conn = CreateDbConn(sync::Background(), sql::kPostgresDriver, schema::MainTableSet());
    if (!k.want_error.empty()) {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().Message(), k.want_error);
      continue;
    }
    ASSERT_TRUE(conn) << conn.error().Message();
    EXPECT_GE(conn->version, 120000);
    EXPECT_EQ(conn->db->DriverName(), sql::kPostgresDriver);
    conn->db->Close();
  }
}

}  // namespace
}  // namespace qv::connections
