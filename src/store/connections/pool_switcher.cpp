#include "store/connections/pool_switcher.h"

#include <mutex>

#include "store/connections/azure_token.h"
#include "store/connections/connection_strings.h"
#include "store/schema/table_set.h"
#include "store/sql/driver_names.h"
#include "store/sql/pg_driver.h"

namespace qv::connections {

Result<std::shared_ptr<sql::DB>> CreatePostgresPool(const sync::Context& ctx, const PgAddress& address,
                                                    const std::shared_ptr<config::Configuration>& c) {
  if (Error err = ctx.Err()) return err;
  sql::PgConnConfig settings = address.settings;
  settings.before_connect = MaybeUpdateBeforeConnect(c->AzureClient());
  Result<std::unique_ptr<sql::DB>> pool = sql::OpenPostgres(std::move(settings));
  if (!pool) return pool.error();
  (*pool)->SetMaxOpenConns(static_cast<int>(c->PostgresPool.MaxOpenConnections));
  return std::shared_ptr<sql::DB>(std::move(*pool));
}

Result<std::shared_ptr<sql::DB>> CreatePostgresPool(const sync::Context& ctx, std::string_view conn_string,
                                                    const std::shared_ptr<config::Configuration>& c) {
  if (Error err = ctx.Err()) return err;
  Result<PgAddress> address =
      conn_string.empty() ? ReadPgAddress(schema::MainTableSet(), *c) : PgAddressOfText(conn_string);
  if (!address) return RedactSecrets(address.error(), ConfiguredSecrets(*c));
  return CreatePostgresPool(ctx, *address, c);
}

Error DefaultPoolSwitcher::Connect(const sync::Context& ctx, kinds::ServiceMode mode, const PgAddress& address) {
  return Switch(mode, [&] { return CreatePostgresPool(ctx, address, config_); });
}

Error DefaultPoolSwitcher::Connect(const sync::Context& ctx, kinds::ServiceMode mode, std::string_view conn_string) {
  return Switch(mode, [&] { return CreatePostgresPool(ctx, conn_string, config_); });
}

Error DefaultPoolSwitcher::Switch(kinds::ServiceMode mode,
                                  const std::function<Result<std::shared_ptr<sql::DB>>()>& create) {
  std::unique_lock lock(mu_);
  if (pool_) {
    if (mode.online == mode_.online) return {};
    IgnoreError(pool_->Close(), "store closing errors are ignored; the pool of the old mode is let go");
    pool_.reset();
  }
  Result<std::shared_ptr<sql::DB>> pool = create();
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
