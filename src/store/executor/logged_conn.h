// The statement-log layer: times every statement of the inner executor and queues its record.
#pragma once

#include <memory>
#include <string>

#include "foundation/log/line_logger.h"
#include "store/executor/query_executor.h"
#include "store/executor/statement_log.h"

namespace qv::executor {

// Times each statement of the inner executor and queues its record on the named query log.
class LoggedConn : public QueryExecutor {
 public:
  LoggedConn(std::shared_ptr<QueryExecutor> inner, std::string name, std::shared_ptr<QueryLog> query_log,
             log::LineLogger& log = log::StdLogger())
      : inner_(std::move(inner)), name_(std::move(name)), query_log_(std::move(query_log)), log_(&log) {}

  // Prints "Stopping query logger for '%s'", drains and closes the log, then closes the inner executor.
  Error Close() override;
  std::string DriverName() const override { return inner_->DriverName(); }
  Result<sql::ExecResult> Exec(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) override;
  Error Get(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
            const sql::Args& args = {}) override;
  Result<sql::Rows> Queryx(const sync::Context& ctx, std::string_view query, const sql::Args& args = {}) override;
  std::string Rebind(std::string_view query) const override { return inner_->Rebind(query); }
  Error Select(const sync::Context& ctx, const sql::RowScanner& dest, std::string_view query,
               const sql::Args& args = {}) override;

 private:
  std::shared_ptr<QueryExecutor> inner_;
  std::string name_;
  std::shared_ptr<QueryLog> query_log_;
  log::LineLogger* log_;
};

}  // namespace qv::executor
