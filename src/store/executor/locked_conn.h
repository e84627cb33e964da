// The lock checker: a debugging layer that refuses statements by a fixed rule with an error that reads
// like a locked database, so that the callers' handling of that error can be exercised. Each distinct
// query is refused period - 1 times, then allowed once, and so on.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/log/line_logger.h"
#include "store/executor/query_executor.h"

namespace qv::executor {

// "database is locked in jest".
const Error& ErrLockedInJest();

// Refuses each distinct query by the period rule above before it reaches the inner executor.
class LockedConn : public QueryExecutor {
 public:
  LockedConn(std::shared_ptr<QueryExecutor> inner, std::int64_t times, log::LineLogger& log = log::StdLogger())
      : inner_(std::move(inner)), times_(times), log_(&log) {}

  Error CheckQuery(std::string_view query);

  Error Close() override { return inner_->Close(); }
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
  std::int64_t times_;
  std::map<std::string, std::int64_t, std::less<>> queries_;
  std::mutex mutex_;
  // Set only by the server's transaction operations; empty in these programs.
  std::string tx_;
  Error tx_err_;
  log::LineLogger* log_;
};

}  // namespace qv::executor
