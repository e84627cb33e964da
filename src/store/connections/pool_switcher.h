// The PostgreSQL connection pool of the main store, and the switcher that holds it: a new pool is
// made when the service mode changes, and the old one is closed first.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "kinds/service_mode.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/connections/connection_strings.h"
#include "store/sql/db.h"

namespace qv::connections {

// A pool connecting as the address says. c gives the Azure client and the pool's connection limit.
Result<std::shared_ptr<sql::DB>> CreatePostgresPool(const sync::Context& ctx, const PgAddress& address,
                                                    const std::shared_ptr<config::Configuration>& c);
// As above, for a connection string read here; an empty one means the main set's address. c also gives
// the passwords to redact from a reading's failure.
Result<std::shared_ptr<sql::DB>> CreatePostgresPool(const sync::Context& ctx, std::string_view conn_string,
                                                    const std::shared_ptr<config::Configuration>& c);

// Of the pool holders' operations, these programs use only these two.
class PoolSwitcher {
 public:
  virtual ~PoolSwitcher() = default;
  virtual Error Connect(const sync::Context& ctx, kinds::ServiceMode mode, const PgAddress& address) = 0;
  virtual std::shared_ptr<sql::DB> GetPool() = 0;
};

// The switcher in use: one pool at a time, guarded for readers while Connect swaps it.
class DefaultPoolSwitcher : public PoolSwitcher {
 public:
  // Each pool is made with config's settings.
  explicit DefaultPoolSwitcher(std::shared_ptr<config::Configuration> config) : config_(std::move(config)) {}
  Error Connect(const sync::Context& ctx, kinds::ServiceMode mode, const PgAddress& address) override;
  // As above, for a connection string (as CreatePostgresPool reads it) read only when a pool is made.
  Error Connect(const sync::Context& ctx, kinds::ServiceMode mode, std::string_view conn_string);
  std::shared_ptr<sql::DB> GetPool() override;

 private:
  // Keeps the pool when the mode stays, else closes it and holds what create makes.
  Error Switch(kinds::ServiceMode mode, const std::function<Result<std::shared_ptr<sql::DB>>()>& create);

  std::shared_ptr<config::Configuration> config_;
  std::shared_mutex mu_;
  std::shared_ptr<sql::DB> pool_;
  kinds::ServiceMode mode_;
};

}  // namespace qv::connections
