// The bottom of the executor stack: statements run on the handle (or on an open transaction, which
// these programs never open through the executors). It also holds the server-side registries the
// store was built with.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/notify/listener_provider.h"
#include "runtime/txregistry/current_macro_tx.h"
#include "runtime/txregistry/macro_tx_aliases.h"
#include "store/executor/query_executor.h"

namespace qv::executor {

// The executor over the database handle itself, with the registries the store was built with.
class BaseConn : public QueryExecutor {
 public:
  BaseConn(std::shared_ptr<sql::DB> db, std::shared_ptr<notify::ListenerProvider> ll_factory = nullptr,
           std::shared_ptr<txregistry::CurrentMacroTx> transactions = nullptr,
           std::shared_ptr<txregistry::MacroTxAliases> macro_aliases = nullptr)
      : db_(std::move(db)),
        transactions_(std::move(transactions)),
        macro_aliases_(std::move(macro_aliases)),
        ll_factory_(std::move(ll_factory)) {}

  Error Close() override { return db_->Close(); }
  std::string DriverName() const override { return std::string(On().DriverName()); }
  Result<sql::ExecResult> Exec(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) override {
    return On().Exec(ctx, query, args);
  }
  Error Get(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
            const sql::Args& args = {}) override {
    return On().Get(ctx, dest, query, args);
  }
  Result<sql::Rows> Queryx(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) override {
    return On().Query(ctx, query, args);
  }
  std::string Rebind(std::string_view query) const override { return On().Rebind(query); }
  Error Select(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
               const sql::Args& args = {}) override {
    return On().Select(ctx, dest, query, args);
  }

  const std::shared_ptr<txregistry::CurrentMacroTx>& Transactions() const { return transactions_; }
  const std::shared_ptr<txregistry::MacroTxAliases>& MacroAliases() const { return macro_aliases_; }
  const std::shared_ptr<notify::ListenerProvider>& LocalListenerProvider() const { return ll_factory_; }

 private:
  sql::Queryer& On() const { return tx_ ? static_cast<sql::Queryer&>(*tx_) : *db_; }

  std::shared_ptr<sql::DB> db_;
  std::unique_ptr<sql::Tx> tx_;  // never opened by these programs
  std::shared_ptr<txregistry::CurrentMacroTx> transactions_;
  std::shared_ptr<txregistry::MacroTxAliases> macro_aliases_;
  std::shared_ptr<notify::ListenerProvider> ll_factory_;
};

}  // namespace qv::executor
