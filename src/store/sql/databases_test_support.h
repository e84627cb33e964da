// Test helper: fresh databases of both engines. A SQLite file in a temporary folder, and a database of
// its own in the throw-away PostgreSQL cluster named by QV_TEST_PG, dropped when the test ends. Header
// only: used by test binaries, linked into nothing else.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "store/sql/db.h"
#include "store/sql/driver_names.h"
#include "store/sql/pg_driver.h"
#include "store/sql/sqlite_driver.h"
#include "tests/support/pg_test_db.h"

namespace qv::testing {

// A database of its own in the throw-away cluster for one test, dropped when the test ends; empty
// when no cluster is configured.
class FreshPgDatabase {
 public:
  // Empty name when no cluster is configured.
  FreshPgDatabase() {
    std::string base = PgTestDb::ConnString();
    if (base.empty()) return;
    if (!admin_.Connect(base).empty()) return;
    static std::atomic<int> counter{0};
    name_ = "qv_t_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    admin_.Exec("DROP DATABASE IF EXISTS " + name_);
    if (!admin_.Exec("CREATE DATABASE " + name_).empty()) name_.clear();
    conninfo_ = base + " dbname=" + name_;
  }
  ~FreshPgDatabase() {
    if (!name_.empty()) admin_.Exec("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  bool ok() const { return !name_.empty(); }
  const std::string& conninfo() const { return conninfo_; }

  std::unique_ptr<sql::DB> Open() const {
    auto config = sql::ParsePgConnString(conninfo_);
    if (!config) return nullptr;
    auto db = sql::OpenPostgres(std::move(*config));
    return db ? std::move(*db) : nullptr;
  }

 private:
  PgTestDb admin_;
  std::string name_, conninfo_;
};

// Both engines, for tests that run the same cases on each.
enum class Engine { kSqlite, kPostgres };

inline std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
}

// One fresh database of the engine; db() is null (and the test should skip) when PostgreSQL is absent.
class FreshDatabase {
 public:
  explicit FreshDatabase(Engine e) {
    if (e == Engine::kSqlite) {
      path_ = dir_.path() + "/test.db";
      auto db = sql::OpenSqlite("file:" + path_ + "?_txlock=immediate&_pragma=foreign_keys(1)&_pragma=busy_timeout(8000)");
      if (db) db_ = std::move(*db);
    } else {
      pg_ = std::make_unique<FreshPgDatabase>();
      if (pg_->ok()) db_ = pg_->Open();
    }
  }
  sql::DB* db() const { return db_.get(); }
  const std::string& path() const { return path_; }
  // The PostgreSQL database (only for that engine).
  const FreshPgDatabase& pg() const { return *pg_; }

 private:
  TempDir dir_;
  std::string path_;
  std::unique_ptr<FreshPgDatabase> pg_;
  std::unique_ptr<sql::DB> db_;
};

}  // namespace qv::testing

#define QV_FRESH_DB_OR_SKIP(var, engine)                                                   \
  ::qv::testing::FreshDatabase var(engine);                                                \
  if (!var.db()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)"
