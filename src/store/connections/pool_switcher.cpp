#include "store/connections/pool_switcher.h"

#include <mutex>

#include "store/connections/azure_token.h"
#include "store/connections/connection_strings.h"
#include "store/connections/pg_settings.h"
#include "store/schema/table_set.h"
#include "store/sql/driver_names.h"
#include "store/sql/pg_driver.h"

namespace qv::connections {

Result<std::shared_ptr<sql::DB>> CreatePostgresPool(const sync::Context& ctx, std::string_view conn_string,
                                                    const std::shared_ptr<config::Configuration>& c) {
  if (Error err = ctx.Err()) return err;
  std::string s(conn_string);
  if (s.empty()) {
    EnsureConnectionStringFuncs(c);
    Result<std::string> main = schema::MainTableSet().ConnectionString(sql::kPostgresDriver);
    if (!main) return main.error();
    s = *main;
  }
  Result<sql::PgConnConfig> parsed = ParsePgConnString(s);
  if (!parsed) return RedactSecrets(parsed.error(), ConfiguredSecrets(*c));
  parsed->before_connect = MaybeUpdateBeforeConnect(c->AzureClient());
  Result<std::unique_ptr<sql::DB>> pool = sql::OpenPostgres(std::move(*parsed));
  if (!pool) return pool.error();
  (*pool)->SetMaxOpenConns(static_cast<int>(c->PostgresPool.MaxOpenConnections));
  return std::shared_ptr<sql::DB>(std::move(*pool));
}

Error DefaultPoolSwitcher::Connect(const sync::Context& ctx, kinds::ServiceMode mode, std::string_view conn_string) {
  std::unique_lock lock(mu_);
  if (pool_) {
    if (mode.online == mode_.online) return {};
    IgnoreError(pool_->Close(), "store closing errors are ignored; the pool of the old mode is let go");
    pool_.reset();
  }
  Result<std::shared_ptr<sql::DB>> pool = CreatePostgresPool(ctx, conn_string, config_);
  mode_ = mode;
  if (!pool) return pool.error();
  pool_ = std::move(*pool);
  return {};
}

std::shared_ptr<sql::DB> DefaultPoolSwitcher::GetPool() {
  std::shared_lock lock(mu_);
  return pool_;
}

}  // namespace qv::connections
