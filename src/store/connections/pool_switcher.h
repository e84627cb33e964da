// The PostgreSQL connection pool of the main store, and the switcher that holds it: a new pool is
// made when the service mode changes, and the old one is closed first.
#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "kinds/service_mode.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/sql/db.h"

namespace qv::connections {

// An empty connection string means the main set's PostgreSQL connection string.
Result<std::shared_ptr<sql::DB>> CreatePostgresPool(const sync::Context& ctx, std::string_view conn_string);

// Of the pool holders' operations, these programs use only these two.
class PoolSwitcher {
 public:
  virtual ~PoolSwitcher() = default;
  virtual Error Connect(const sync::Context& ctx, kinds::ServiceMode mode, std::string_view conn_string) = 0;
  virtual std::shared_ptr<sql::DB> GetPool() = 0;
};

class DefaultPoolSwitcher : public PoolSwitcher {
 public:
  Error Connect(const sync::Context& ctx, kinds::ServiceMode mode, std::string_view conn_string) override;
  std::shared_ptr<sql::DB> GetPool() override;

 private:
  std::shared_mutex mu_;
  std::shared_ptr<sql::DB> pool_;
  kinds::ServiceMode mode_;
};

}  // namespace qv::connections
