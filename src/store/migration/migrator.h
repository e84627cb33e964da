// The copy-and-verify engine of the migrate program: opening the source and target stores, preparing
// the target, copying every table and verifying the copy.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "store/migration/migrator_store.h"
#include "store/schema/table_set.h"

namespace qv::migration {

// An opened store: the store itself (closed by its owner) and the engine's view of it.
struct OpenedStore {
  std::shared_ptr<executor::CoreDbConn> store;
  std::shared_ptr<MigratorStore> view;
};

struct StorePair {
  OpenedStore source;
  OpenedStore target;
};

using TableNames = std::vector<std::string>;

// The copy's notes file in the working folder: created exclusively, owner-only, kept open for the rest
// of the process, as the notes of a failed run are read afterwards.
class MigrationLog {
 public:
  static Result<std::shared_ptr<MigrationLog>> Create();
  ~MigrationLog();
  MigrationLog(const MigrationLog&) = delete;
  MigrationLog& operator=(const MigrationLog&) = delete;
  const std::string& Path() const { return path_; }
  // One write per note, so notes of concurrent tables never split; failures are ignored.
  void Write(const std::string& note);

 private:
  MigrationLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

// The engine's steps, in the form the migrate command calls them.
class Migrator {
 public:
  virtual ~Migrator() = default;
  virtual Error CheckTables(const sync::Context& ctx, MigratorStore& target, const TableNames& tables,
                            const schema::TableSet& set) = 0;
  virtual Error DropAll(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, bool sqlite_target,
                        const TableNames& tables) = 0;
  virtual Error DropMetadata(const sync::Context& ctx, MigratorStore& target, const schema::TableSet& set) = 0;
  virtual Result<StorePair> GetConnections(const sync::Context& ctx, std::string_view source_kind,
                                           std::string_view target_kind) = 0;
  virtual Result<StorePair> GetMetricsConnections(const sync::Context& ctx, std::string_view source_kind,
                                                  std::string_view target_kind) = 0;
  virtual Error InsertData(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                           const TableNames& tables, bool sqlite_target) = 0;
  // As above, with a log made before the target was touched.
  virtual Error InsertData(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                           const TableNames& tables, bool sqlite_target, std::shared_ptr<MigrationLog> log) = 0;
  virtual Error Prep(const sync::Context& ctx, MigratorStore& target, const schema::TableSet& set) = 0;
  virtual Error VerifyDBIntegrity(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                                  const TableNames& tables, bool sqlite_target) = 0;
  virtual Error VerifyDBRows(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                             const TableNames& tables) = 0;
};

// The engine over real stores: opens them from the configuration, then copies in batches of
// transactions and compares the copy row by row.
class DefaultMigrator final : public Migrator {
 public:
  // Gives the configuration the stores are opened with, when they are opened (after start-up has
  // loaded it); none ends the process ("no configuration").
  using ConfigSource = std::function<std::shared_ptr<config::Configuration>()>;
  explicit DefaultMigrator(ConfigSource config = nullptr) : config_(std::move(config)) {}

  // The most rows one transaction of the copy holds (tests make it small).
  std::size_t batch_rows = 20000;
  // Toward PostgreSQL, a table of more rows than this is copied as several rowid ranges at once.
  std::int64_t split_rows = 200000;
  // The connections the copy may hold on each side at once (Database.MaxOpenConnections; 0: no limit).
  std::int64_t max_connections = 10;

  Error CheckTables(const sync::Context& ctx, MigratorStore& target, const TableNames& tables,
                    const schema::TableSet& set) override;
  Error DropAll(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, bool sqlite_target,
                const TableNames& tables) override;
  Error DropMetadata(const sync::Context& ctx, MigratorStore& target, const schema::TableSet& set) override;
  Result<StorePair> GetConnections(const sync::Context& ctx, std::string_view source_kind,
                                   std::string_view target_kind) override;
  Result<StorePair> GetMetricsConnections(const sync::Context& ctx, std::string_view source_kind,
                                          std::string_view target_kind) override;
  Error InsertData(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, const TableNames& tables,
                   bool sqlite_target) override;
  Error InsertData(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, const TableNames& tables,
                   bool sqlite_target, std::shared_ptr<MigrationLog> log) override;
  Error Prep(const sync::Context& ctx, MigratorStore& target, const schema::TableSet& set) override;
  Error VerifyDBIntegrity(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                          const TableNames& tables, bool sqlite_target) override;
  Error VerifyDBRows(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                     const TableNames& tables) override;

 private:
  std::shared_ptr<config::Configuration> Config() const;

  ConfigSource config_;
};

// Tables that are never migrated.
const std::set<std::string>& ExcludedTables();

// The tables CheckTables does not probe and Prep empties.
std::vector<std::string> BookkeepingTables(const schema::TableSet& set);

// The schema-version tables (store_metadata, metrics_store_metadata): a database without their rows
// cannot be opened again, so neither the emptying nor the preparation deletes them; the copy replaces
// their rows in one transaction.
bool IsSchemaVersionTable(std::string_view table);

// A target table that already holds rows.
class ErrTableExists : public ErrorDetail {
 public:
  explicit ErrTableExists(std::string table) : Table(std::move(table)) {}
  std::string Table;
};
// "table %s exists with data in destination database".
Error NewErrTableExists(const std::string& table);

}  // namespace qv::migration
