#include "store/connections/stores.h"

#include "config/configuration.h"
#include "foundation/cache/byte_cache.h"
#include "foundation/text/strings.h"
#include "runtime/txregistry/current_macro_tx.h"
#include "runtime/txregistry/macro_tx_aliases.h"
#include "store/connections/connection_strings.h"
#include "store/executor/base_conn.h"
#include "store/executor/locked_conn.h"
#include "store/executor/logged_conn.h"
#include "store/executor/statement_log.h"
#include "store/schema/migrations.h"
#include "store/sql/driver_names.h"

namespace qv::connections {
namespace {

constexpr size_t kAliasCacheBytes = 104857600;  // 100 MiB

const config::Configuration& Config(const OpenOptions& options) {
  if (!options.config) options.log->Fatal("no configuration");
  return *options.config;
}

Error NotInMigrationStore(std::string_view op) {
  return Errorf("{} is not available in the migration's store", op);
}

}  // namespace

Result<records::SourceRecord> PrimaryStoreConn::SourceGetByName(const sync::Context&, std::string_view) {
  return NotInMigrationStore("SourceGetByName");
}
Result<std::string> PrimaryStoreConn::SourceGetPinRSF(const sync::Context&, std::uint64_t, std::uint64_t) {
  return NotInMigrationStore("SourceGetPinRSF");
}
Result<std::vector<records::SourceRecord>> PrimaryStoreConn::SourcesGet(const sync::Context&,
                                                                        const std::vector<std::uint64_t>&) {
  return NotInMigrationStore("SourcesGet");
}

Result<ConfiguredStore> ConfigureStore(const sync::Context& ctx, std::shared_ptr<sql::DB> db, std::int64_t version,
                                       const schema::TableSet& set, const PgAddress* address,
                                       std::string_view query_log_path,
                                       std::shared_ptr<notify::ListenerProvider> listeners,
                                       const config::Configuration& c, log::LineLogger& log) {
  std::string driver(db->DriverName());
  if (driver != sql::kSqliteDriver && driver != sql::kPostgresDriver)
    return Errorf("Unsupported db driver: '{}'", driver);

  schema::MigrationSettings settings;
  if (driver == sql::kPostgresDriver && address) settings.pg_schema = std::string(text::TrimSpace(address->schema));
  settings.ignore_schema_downgrade = c.Database.IgnoreSchemaDowngrade;
  settings.log = &log;
  if (Error err = schema::RunMigrations(ctx, *db, set, settings)) return err;

  if (Error err = schema::EnsureCollation(ctx, *db, driver, version)) {
    log.Printf("WARNING: {}", err);
    version = 0;
  }

  std::shared_ptr<txregistry::CurrentMacroTx> transactions;
  std::shared_ptr<txregistry::MacroTxAliases> aliases;
  if (set.Name() == "main") {
    transactions = std::make_shared<txregistry::CurrentMacroTx>();
    aliases = std::make_shared<txregistry::MacroTxAliases>(
        std::make_shared<cache::ByteCache>(kAliasCacheBytes, time::SystemClock()));
  }
  std::shared_ptr<executor::QueryExecutor> top =
      std::make_shared<executor::BaseConn>(db, std::move(listeners), std::move(transactions), std::move(aliases));
  if (!query_log_path.empty()) {
    Result<std::shared_ptr<executor::QueryLog>> qlog = executor::StartQueryLogWriter(query_log_path, log);
    if (!qlog) return qlog.error();
    top = std::make_shared<executor::LoggedConn>(std::move(top), set.Name(), std::move(*qlog), log);
  }
  if (c.Database.DebugLocksStore > 0)
    top = std::make_shared<executor::LockedConn>(std::move(top), c.Database.DebugLocksStore, log);
  return ConfiguredStore{std::move(top), version};
}

Result<std::shared_ptr<PrimaryStoreConn>> ConfigurePrimaryStore(const sync::Context& ctx, std::shared_ptr<sql::DB> db,
                                                                std::int64_t version, PoolSwitcher& switcher,
                                                                const PgAddress* address,
                                                                const config::Configuration& c, log::LineLogger& log) {
  std::shared_ptr<notify::ListenerProvider> listeners;
  std::shared_ptr<sql::DB> pool;
  if (!address) {
    listeners = notify::NewListenerProvider(std::chrono::milliseconds(500));
  } else {
    if (Error err = switcher.Connect(ctx, kinds::ServiceMode{true}, *address)) return err;
    pool = switcher.GetPool();
    if (!pool) return Error::New("empty pool");
  }
  Result<ConfiguredStore> configured =
      ConfigureStore(ctx, db, version, schema::MainTableSet(), address, c.Database.QueryLogFile, std::move(listeners),
                     c, log);
  if (!configured) return configured.error();
  auto store = std::make_shared<PrimaryStoreConn>(std::move(configured->executor), configured->version, std::move(db),
                                                  std::move(pool), c.Database.DebugLocksStore, log);
  store->SetTranClauseHelper(std::make_unique<pins::DefaultTranClauseHelper>(*store));
  return store;
}

Result<std::shared_ptr<PrimaryStoreConn>> VantorStore(const sync::Context& ctx, std::string_view kind,
                                                      PoolSwitcher& switcher, const OpenOptions& options) {
  const config::Configuration& c = Config(options);
  EnsureConnectionStringFuncs(options.config);
  Result<DbConn> conn = CreateDbConn(ctx, kind, schema::MainTableSet(), options);
  if (!conn) return Errorf("Unable to connect to DB: {}", conn.error());
  Result<std::shared_ptr<PrimaryStoreConn>> store =
      ConfigurePrimaryStore(ctx, conn->db, conn->version, switcher, conn->address.get(), c, *options.log);
  if (!store) IgnoreError(conn->db->Close(), "store closing errors are ignored; the set-up's error is reported");
  return store;
}

Result<std::shared_ptr<executor::MetricsDbConn>> VantorMetricsStore(const sync::Context& ctx, std::string_view kind,
                                                                    const OpenOptions& options) {
  const config::Configuration& c = Config(options);
  EnsureConnectionStringFuncs(options.config);
  Result<DbConn> conn = CreateDbConn(ctx, kind, schema::MetricsTableSet(), options);
  if (!conn) return Errorf("Unable to connect to DB: {}", conn.error());
  Result<ConfiguredStore> configured =
      ConfigureStore(ctx, conn->db, conn->version, schema::MetricsTableSet(), conn->address.get(),
                     c.Database.MetricsQueryLogFile, nullptr, c, *options.log);
  if (!configured) {
    IgnoreError(conn->db->Close(), "store closing errors are ignored; the set-up's error is reported");
    return configured.error();
  }
  return std::make_shared<executor::MetricsDbConn>(std::move(configured->executor), configured->version,
                                                   std::move(conn->db), *options.log);
}

}  // namespace qv::connections
