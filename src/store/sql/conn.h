// The driver side of the SQL layer: one open connection of either engine and the connector that makes
// new ones. The handle (db.h) pools connections and is what the rest of the program uses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/db/value.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/sql/args.h"

namespace qv::sql {

struct ExecResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

// A result read row by row while its connection stays busy.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::shared_ptr<const std::vector<std::string>> Columns() const = 0;
  // The next row into out; false at the end or on an error (then Err()).
  virtual bool Next(std::vector<db::Value>& out) = 0;
  virtual Error Err() const = 0;
  // Stops reading early; the connection is ready for the next statement afterwards.
  virtual void Close() = 0;
};

class Conn;

// One batch of rows for one table, written inside the connection's open transaction.
class BatchWriter {
 public:
  virtual ~BatchWriter() = default;
  // An error fails the batch; the transaction must then be rolled back.
  virtual Error Add(const Args& row) = 0;
  // Sends what is still buffered and ends the batch's statement.
  virtual Error Finish() = 0;
};

// How an engine writes batches into one table: made once per table, then one writer per batch. A row
// that does not fit (a value the engine's batch form cannot type exactly as the bound INSERT of the same
// row would) must be written on its own.
class BatchPlan {
 public:
  virtual ~BatchPlan() = default;
  virtual bool Fits(const Args& row) const = 0;
  // conn is the connection the plan was made on or another of the same handle.
  virtual Result<std::unique_ptr<BatchWriter>> Start(const sync::Context& ctx, Conn& conn) = 0;
};

// One open connection of an engine; the handle leases it to one caller at a time.
class Conn {
 public:
  virtual ~Conn() = default;
  // Without arguments the text may hold several statements, run in order.
  virtual Result<ExecResult> Exec(const sync::Context& ctx, std::string_view query, const Args& args) = 0;
  virtual Result<std::unique_ptr<RowSource>> Query(const sync::Context& ctx, std::string_view query,
                                                   const Args& args) = 0;
  virtual Error Ping(const sync::Context& ctx) = 0;
  // The statement that opens a transaction ("BEGIN", "BEGIN IMMEDIATE", ...).
  virtual std::string BeginStatement() const = 0;
  // A connection that has failed beyond repair is dropped instead of being reused.
  virtual bool Bad() const = 0;
  // The batch form of "INSERT INTO table (columns) VALUES (...)"; null when the engine has none.
  virtual Result<std::unique_ptr<BatchPlan>> PlanBatches(const sync::Context& ctx, std::string_view table,
                                                         const std::vector<std::string>& columns) {
    (void)ctx, (void)table, (void)columns;
    return std::unique_ptr<BatchPlan>();
  }
};

class Connector {
 public:
  virtual ~Connector() = default;
  virtual std::string_view DriverName() const = 0;
  virtual Result<std::unique_ptr<Conn>> Connect(const sync::Context& ctx) = 0;
};

}  // namespace qv::sql
