// Test helper: real stores for the copy-and-verify engine (a SQLite file, a fresh PostgreSQL database)
// seen as MigratorStores, a view of a store that writes row by row and records its queries, and the
// rows of a table as text for comparing two targets. Header only, for the engine's tests.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "store/executor/base_conn.h"
#include "store/executor/store_records.h"
#include "store/migration/migrator_store.h"
#include "store/migration/row_compare.h"
#include "store/sql/sqlite_driver.h"
#include "store/sql/databases_test_support.h"

namespace qv::migration::testing {

struct EngineStore {
  std::shared_ptr<sql::DB> db;
  std::shared_ptr<MigratorStore> view;
};

inline EngineStore StoreOver(std::shared_ptr<sql::DB> db,
                             std::shared_ptr<executor::QueryExecutor> executor = nullptr) {
  if (!executor) executor = std::make_shared<executor::BaseConn>(db);
  auto core = std::make_shared<executor::CoreDbConn>(std::move(executor), 0);
  return {db, AdaptStore(core, db)};
}

inline std::shared_ptr<sql::DB> OpenSqliteFile(const std::string& path) {
  // Unsynced: the row-by-row copies of the tests commit thousands of times.
  auto db = sql::OpenSqlite("file:" + path + "?_txlock=immediate&_pragma=synchronous(0)");
  return db ? std::shared_ptr<sql::DB>(std::move(*db)) : nullptr;
}

// Writes every row with its own statement (as with the statement log on) and records the queries;
// on_query, when set, runs on the querying thread before each query (or "BEGIN" of a transaction)
// reaches the store, and again once the store has answered.
class RowByRowStore final : public MigratorStore {
 public:
  explicit RowByRowStore(std::shared_ptr<MigratorStore> inner) : inner_(std::move(inner)) {}
  std::vector<std::string> queries;
  std::function<void(std::string_view query, bool answered)> on_query;

  std::string DriverName() const override { return inner_->DriverName(); }
  Result<sql::ExecResult> Exec(const sync::Context& ctx, std::string_view query, const sql::Args& args) override {
    return inner_->Exec(ctx, query, args);
  }
  Error Get(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
            const sql::Args& args) override {
    return inner_->Get(ctx, dest, query, args);
  }
  Result<std::vector<executor::ForeignKey>> ListForeignKeys(const sync::Context& ctx) override {
    return inner_->ListForeignKeys(ctx);
  }
  Result<sql::Rows> Queryx(const sync::Context& ctx, std::string_view query, const sql::Args& args) override {
    {
      std::lock_guard lock(mu_);
      queries.emplace_back(query);
    }
    if (on_query) on_query(query, false);
    Result<sql::Rows> rows = inner_->Queryx(ctx, query, args);
    if (on_query) on_query(query, true);
    return rows;
  }
  std::string Rebind(std::string_view query) const override { return inner_->Rebind(query); }
  Error UpdateSequences(const sync::Context& ctx) override { return inner_->UpdateSequences(ctx); }
  Result<std::unique_ptr<MigratorTx>> Begin(const sync::Context& ctx) override {
    if (on_query) on_query("BEGIN", false);
    Result<std::unique_ptr<MigratorTx>> tx = inner_->Begin(ctx);
    if (on_query) on_query("BEGIN", true);
    return tx;
  }
  void PinConnection() override { inner_->PinConnection(); }
  void UnpinConnection() override { inner_->UnpinConnection(); }

 private:
  std::shared_ptr<MigratorStore> inner_;
  std::mutex mu_;
};

// Every row of the table in the given order, one line each.
inline std::string Dump(sql::DB& db, const std::string& table, const std::string& order = "1") {
  std::string out;
  auto rows = db.Query(sync::Background(), "SELECT * FROM " + table + " ORDER BY " + order);
  if (!rows) return "error: " + rows.error().Message();
  while (rows->Next()) {
    for (const db::Value& v : rows->Current().values) out += ValueText(v) + "|";
    out += "\n";
  }
  if (rows->Err()) out += "error: " + rows->Err().Message();
  return out;
}

inline size_t Lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// The working folder moved to a temporary one for the test (the copy writes its log there).
class ScopedWorkDir {
 public:
  ScopedWorkDir() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) old_ = buf;
    if (::chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "chdir";
  }
  ~ScopedWorkDir() {
    if (!old_.empty()) (void)!::chdir(old_.c_str());
  }
  const std::string& path() const { return dir_.path(); }

 private:
  qv::testing::TempDir dir_;
  std::string old_;
};

}  // namespace qv::migration::testing
