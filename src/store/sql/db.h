// The database handle: a pool of connections of one driver, with the limits of a generic SQL layer
// (open and idle connection counts, connection lifetime), statements with bound arguments, row cursors,
// scanning into records and transactions. Safe for use by several threads.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/sql/args.h"
#include "store/sql/conn.h"
#include "store/sql/row.h"

namespace qv::sql {

// "sql: no rows in result set": Get found nothing.
const Error& ErrNoRows();
// "sql: transaction has already been committed or rolled back".
const Error& ErrTxDone();
// "sql: database is closed".
const Error& ErrConnDone();

namespace detail {
struct Pool;
struct Lease;
}  // namespace detail

// A cursor over a result; it holds its connection until closed or read to the end.
class Rows {
 public:
  Rows();  // an exhausted cursor
  Rows(std::unique_ptr<detail::Lease> lease, std::unique_ptr<RowSource> source);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  bool Next();
  const Row& Current() const { return row_; }
  // The current row's values handed over rather than copied; Current() holds none until the next Next.
  std::vector<db::Value> TakeValues() { return std::move(row_.values); }
  const std::vector<std::string>& Columns() const { return *row_.columns; }
  template <class T>
  Error Scan(T& out) const {
    return ScanRow(row_, out);
  }
  Error Err() const { return err_; }
  void Close();

 private:
  std::unique_ptr<detail::Lease> lease_;
  std::unique_ptr<RowSource> source_;
  Row row_;
  Error err_;
};

// The operations that a handle and a transaction share.
class Queryer {
 public:
  virtual ~Queryer() = default;
  virtual std::string_view DriverName() const = 0;
  std::string Rebind(std::string_view query) const;
  virtual Result<ExecResult> Exec(const sync::Context& ctx, std::string_view query, const Args& args = {}) = 0;
  virtual Result<Rows> Query(const sync::Context& ctx, std::string_view query, const Args& args = {}) = 0;
  // The first row into the scanner; ErrNoRows() when there is none.
  Error Get(const sync::Context& ctx, const RowScanner& into, std::string_view query, const Args& args = {});
  // Every row, in order, into the scanner.
  Error Select(const sync::Context& ctx, const RowScanner& each, std::string_view query, const Args& args = {});
};

// A transaction on one leased connection, rolled back when dropped before Commit or Rollback.
class Tx : public Queryer {
 public:
  Tx(std::unique_ptr<detail::Lease> lease, std::string driver);
  ~Tx() override;  // rolls back when still open
  std::string_view DriverName() const override { return driver_; }
  Result<ExecResult> Exec(const sync::Context& ctx, std::string_view query, const Args& args = {}) override;
  Result<Rows> Query(const sync::Context& ctx, std::string_view query, const Args& args = {}) override;
  Error Commit();
  Error Rollback();

 private:
  Error Finish(std::string_view statement);
  std::unique_ptr<detail::Lease> lease_;
  std::string driver_;
};

// Rows for one table written in batches, each batch one transaction on one connection of the handle,
// held from Begin to Commit or Rollback. Not for use by several threads at once.
class BatchInserter {
 public:
  BatchInserter(std::shared_ptr<detail::Pool> pool, std::unique_ptr<BatchPlan> plan);
  ~BatchInserter();  // rolls back an open batch
  BatchInserter(const BatchInserter&) = delete;
  BatchInserter& operator=(const BatchInserter&) = delete;

  // Whether the row can go into a batch; one that cannot is written on its own by the caller.
  bool Fits(const Args& row) const { return plan_->Fits(row); }
  bool Open() const { return lease_ != nullptr; }
  Error Begin(const sync::Context& ctx);
  // A row that Fits, into the open batch; an error fails the batch (roll it back).
  Error Add(const Args& row);
  // Ends the open batch; on an error the batch is rolled back and nothing of it stays.
  Error Commit();
  void Rollback();

 private:
  std::shared_ptr<detail::Pool> pool_;
  std::unique_ptr<BatchPlan> plan_;
  std::unique_ptr<detail::Lease> lease_;
  std::unique_ptr<BatchWriter> writer_;
};

// The handle: leases pooled connections from the connector for statements, transactions and
// batched inserts.
class DB : public Queryer {
 public:
  explicit DB(std::unique_ptr<Connector> connector);
  ~DB() override;

  std::string_view DriverName() const override;
  Error Ping(const sync::Context& ctx);
  Result<ExecResult> Exec(const sync::Context& ctx, std::string_view query, const Args& args = {}) override;
  Result<Rows> Query(const sync::Context& ctx, std::string_view query, const Args& args = {}) override;
  Result<std::unique_ptr<Tx>> Begin(const sync::Context& ctx);
  // Batches for "INSERT INTO table (columns) ..."; null when the engine writes no batches.
  Result<std::unique_ptr<BatchInserter>> BatchInsert(const sync::Context& ctx, std::string_view table,
                                                     const std::vector<std::string>& columns);
  // Closes the idle connections and refuses new work; busy connections close when they come back.
  Error Close();

  // 0 or less: no limit.
  void SetMaxOpenConns(int n);
  // 0 or less: no idle connection is kept.
  void SetMaxIdleConns(int n);
  // 0 or less: connections are reused for ever.
  void SetConnMaxLifetime(std::chrono::nanoseconds d);
  int MaxOpenConns() const;
  int MaxIdleConns() const;
  std::chrono::nanoseconds ConnMaxLifetime() const;

  int OpenConnections() const;
  int IdleConnections() const;

 private:
  friend class BatchInserter;
  static Result<std::unique_ptr<detail::Lease>> Acquire(const std::shared_ptr<detail::Pool>& pool,
                                                        const sync::Context& ctx);
  Result<std::unique_ptr<detail::Lease>> Acquire(const sync::Context& ctx);
  std::shared_ptr<detail::Pool> pool_;
};

}  // namespace qv::sql
