// What the copy-and-verify engine needs of a store, so that the main and the metrics store (and an
// open transaction on either) look alike to it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/executor/store_records.h"
#include "store/sql/db.h"

namespace qv::migration {

class MigratorTx;

// A store as the engine sees it: statements, foreign keys, sequences and transactions.
class MigratorStore {
 public:
  virtual ~MigratorStore() = default;
  virtual std::string DriverName() const = 0;
  virtual Result<sql::ExecResult> Exec(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) = 0;
  virtual Error Get(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
                    const sql::Args& args = {}) = 0;
  virtual Result<std::vector<executor::ForeignKey>> ListForeignKeys(const sync::Context& ctx) = 0;
  virtual Result<sql::Rows> Queryx(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) = 0;
  virtual std::string Rebind(std::string_view query) const = 0;
  virtual Error UpdateSequences(const sync::Context& ctx) = 0;

  // A transaction on one connection of the store, for preparation steps that must leave the target
  // untouched when they refuse.
  virtual Result<std::unique_ptr<MigratorTx>> Begin(const sync::Context& ctx) = 0;
  // Keeps every later statement on one connection, until UnpinConnection, so that a per-connection
  // switch (SQLite's foreign-key enforcement) stays in force for them.
  virtual void PinConnection() = 0;
  // Gives the store back the connection limits it had before PinConnection.
  virtual void UnpinConnection() = 0;
  // Batches of rows for one table, when statements reach the database directly; null when a layer of
  // the store (the statement log, the lock checker) must see each row's own statement.
  virtual Result<std::unique_ptr<sql::BatchInserter>> BatchInsert(const sync::Context& ctx, std::string_view table,
                                                                  const std::vector<std::string>& columns) {
    (void)ctx, (void)table, (void)columns;
    return std::unique_ptr<sql::BatchInserter>();
  }
};

class MigratorTx : public MigratorStore {
 public:
  virtual Error Commit() = 0;
  virtual Error Rollback() = 0;
};

// A store of the executor stack seen as a MigratorStore; db is the store's own handle.
std::shared_ptr<MigratorStore> AdaptStore(std::shared_ptr<executor::CoreDbConn> store, std::shared_ptr<sql::DB> db);

}  // namespace qv::migration
