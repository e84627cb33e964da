// The store constructors: the main store (with its PostgreSQL pool or, on SQLite, an in-process
// listener registry) and the metrics store, each opened, migrated and stacked with its executors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "domain/pins/tran_clause_helper.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "runtime/notify/listener_provider.h"
#include "store/connections/db_conn.h"
#include "store/connections/pool_switcher.h"
#include "store/executor/store_records.h"
#include "store/schema/table_set.h"

namespace qv::connections {

// The main store as the migration opens it: also the store its transaction-clause helper reads
// sources through. The migration copies tables and never reads a source through the helper, so
// those three operations are refused.
class PrimaryStoreConn final : public executor::StoreDbConn, public pins::TranClauseHelperStore {
 public:
  using StoreDbConn::StoreDbConn;
  Result<records::SourceRecord> SourceGetByName(const sync::Context& ctx, std::string_view name) override;
  Result<std::string> SourceGetPinRSF(const sync::Context& ctx, std::uint64_t source_id, std::uint64_t tx_id) override;
  Result<std::vector<records::SourceRecord>> SourcesGet(const sync::Context& ctx,
                                                        const std::vector<std::uint64_t>& source_ids) override;
};

struct ConfiguredStore {
  std::shared_ptr<executor::QueryExecutor> executor;
  std::int64_t version = 0;
};

// Checks the driver, creates or upgrades the schema (in the schema a PostgreSQL address names; address
// is none for SQLite), checks the collation (a failure is a "WARNING: " line and version 0), and stacks the base executor, the statement log and the lock checker, as c's
// database settings ask.
Result<ConfiguredStore> ConfigureStore(const sync::Context& ctx, std::shared_ptr<sql::DB> db, std::int64_t version,
                                       const schema::TableSet& set, const PgAddress* address,
                                       std::string_view query_log_path,
                                       std::shared_ptr<notify::ListenerProvider> listeners,
                                       const config::Configuration& c, log::LineLogger& log = log::StdLogger());

// address is none for a SQLite store, else the PostgreSQL address the handle was opened from, which the
// pool is made from too.
Result<std::shared_ptr<PrimaryStoreConn>> ConfigurePrimaryStore(const sync::Context& ctx, std::shared_ptr<sql::DB> db,
                                                                std::int64_t version, PoolSwitcher& switcher,
                                                                const PgAddress* address,
                                                                const config::Configuration& c,
                                                                log::LineLogger& log = log::StdLogger());

// Both read options.config.
Result<std::shared_ptr<PrimaryStoreConn>> VantorStore(const sync::Context& ctx, std::string_view kind,
                                                      PoolSwitcher& switcher, const OpenOptions& options);
Result<std::shared_ptr<executor::MetricsDbConn>> VantorMetricsStore(const sync::Context& ctx, std::string_view kind,
                                                                    const OpenOptions& options);

}  // namespace qv::connections
