#include "store/migration/migrator_store.h"

#include <chrono>
#include <optional>

#include "store/executor/base_conn.h"

namespace qv::migration {
namespace {

class TxStore final : public MigratorTx {
 public:
  explicit TxStore(std::unique_ptr<sql::Tx> tx) : tx_(std::move(tx)) {}
  std::string DriverName() const override { return std::string(tx_->DriverName()); }
  Result<sql::ExecResult> Exec(const sync::Context& ctx, std::string_view query, const sql::Args& args) override {
    return tx_->Exec(ctx, query, args);
  }
  Error Get(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
            const sql::Args& args) override {
    return tx_->Get(ctx, dest, query, args);
  }
  Result<std::vector<executor::ForeignKey>> ListForeignKeys(const sync::Context&) override {
    return Error::New("ListForeignKeys() is not available inside a transaction");
  }
  Result<sql::Rows> Queryx(const sync::Context& ctx, std::string_view query, const sql::Args& args) override {
    return tx_->Query(ctx, query, args);
  }
  std::string Rebind(std::string_view query) const override { return tx_->Rebind(query); }
  Error UpdateSequences(const sync::Context&) override {
    return Error::New("UpdateSequences() is not available inside a transaction");
  }
  Result<std::unique_ptr<MigratorTx>> Begin(const sync::Context&) override {
    return Error::New("a transaction is already open");
  }
  void PinConnection() override {}
  void UnpinConnection() override {}
  Error Commit() override { return tx_->Commit(); }
  Error Rollback() override { return tx_->Rollback(); }

 private:
  std::unique_ptr<sql::Tx> tx_;
};

class ExecutorStore final : public MigratorStore {
 public:
  ExecutorStore(std::shared_ptr<executor::CoreDbConn> store, std::shared_ptr<sql::DB> db)
      : store_(std::move(store)), db_(std::move(db)) {}
  std::string DriverName() const override { return store_->DriverName(); }
  Result<sql::ExecResult> Exec(const sync::Context& ctx, std::string_view query, const sql::Args& args) override {
    return store_->Exec(ctx, query, args);
  }
  Error Get(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
            const sql::Args& args) override {
    return store_->Get(ctx, dest, query, args);
  }
  Result<std::vector<executor::ForeignKey>> ListForeignKeys(const sync::Context& ctx) override {
    return store_->ListForeignKeys(ctx);
  }
  Result<sql::Rows> Queryx(const sync::Context& ctx, std::string_view query, const sql::Args& args) override {
    return store_->Queryx(ctx, query, args);
  }
  std::string Rebind(std::string_view query) const override { return store_->Rebind(query); }
  Error UpdateSequences(const sync::Context& ctx) override { return store_->UpdateSequences(ctx); }
  Result<std::unique_ptr<MigratorTx>> Begin(const sync::Context& ctx) override {
    Result<std::unique_ptr<sql::Tx>> tx = db_->Begin(ctx);
    if (!tx) return tx.error();
    return std::unique_ptr<MigratorTx>(std::make_unique<TxStore>(std::move(*tx)));
  }
  // One open connection that is kept idle between statements and never retired: every statement
  // after this runs on the connection the pool already holds, or on the first one it opens.
  void PinConnection() override {
    if (!pinned_) pinned_ = Limits{db_->MaxOpenConns(), db_->MaxIdleConns(), db_->ConnMaxLifetime()};
    db_->SetConnMaxLifetime(std::chrono::nanoseconds(0));
    db_->SetMaxIdleConns(1);
    db_->SetMaxOpenConns(1);
  }
  void UnpinConnection() override {
    if (!pinned_) return;
    db_->SetMaxOpenConns(pinned_->max_open);
    db_->SetMaxIdleConns(pinned_->max_idle);
    db_->SetConnMaxLifetime(pinned_->max_lifetime);
    pinned_.reset();
  }
  Result<std::unique_ptr<sql::BatchInserter>> BatchInsert(const sync::Context& ctx, std::string_view table,
                                                          const std::vector<std::string>& columns) override {
    if (!db_ || !dynamic_cast<executor::BaseConn*>(store_->Executor().get())) return std::unique_ptr<sql::BatchInserter>();
    return db_->BatchInsert(ctx, table, columns);
  }

 private:
  std::shared_ptr<executor::CoreDbConn> store_;
  std::shared_ptr<sql::DB> db_;
  // The limits before the pin, while pinned.
  struct Limits {
    int max_open;
    int max_idle;
    std::chrono::nanoseconds max_lifetime;
  };
  std::optional<Limits> pinned_;
};

}  // namespace

std::shared_ptr<MigratorStore> AdaptStore(std::shared_ptr<executor::CoreDbConn> store, std::shared_ptr<sql::DB> db) {
  return std::make_shared<ExecutorStore>(std::move(store), std::move(db));
}

}  // namespace qv::migration
