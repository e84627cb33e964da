// One layer of the stack that every statement of a store passes through: the base executor over the
// database handle, the statement log and the lock checker all answer these seven operations.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/sql/args.h"
#include "store/sql/db.h"
#include "store/sql/row.h"

namespace qv::executor {

// The operations every layer of the stack answers, each passing to the layer below it.
class QueryExecutor {
 public:
  virtual ~QueryExecutor() = default;
  virtual Error Close() = 0;
  virtual std::string DriverName() const = 0;
  virtual Result<sql::ExecResult> Exec(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) = 0;
  // Scans the first row into the destination.
  virtual Error Get(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
                    const sql::Args& args = {}) = 0;
  virtual Result<sql::Rows> Queryx(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) = 0;
  virtual std::string Rebind(std::string_view query) const = 0;
  // Scans every row into the destination.
  virtual Error Select(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
                       const sql::Args& args = {}) = 0;
};

}  // namespace qv::executor
