// DefaultMigrator's preparation of a target (store/migration/migrator.h): the connections of both stores,
// the checks that the target holds no data, and the emptying of its data, metadata and bookkeeping tables.

#include <algorithm>

#include <fmt/format.h>

#include "foundation/log/line_logger.h"
#include "foundation/sync/task_group.h"
#include "store/connections/pool_switcher.h"
#include "store/connections/stores.h"
#include "store/migration/migrator.h"
#include "store/migration/wait_table.h"
#include "store/sql/driver_names.h"
#include "store/sql/identifier.h"

#include <sys/stat.h>

namespace qv::migration {
namespace {

bool IsMain(const schema::TableSet& set) { return &set == &schema::MainTableSet(); }
bool IsMetrics(const schema::TableSet& set) { return &set == &schema::MetricsTableSet(); }


}  // namespace

const std::set<std::string>& ExcludedTables() {
  static const std::set<std::string> tables{"taskmere_jobs"};
  return tables;
}

std::vector<std::string> BookkeepingTables(const schema::TableSet& set) {
  if (IsMain(set)) return {"store_metadata", "server_settings"};
  if (IsMetrics(set)) return {"metrics_store_metadata"};
  return {};
}

bool IsSchemaVersionTable(std::string_view table) {
  return table == "store_metadata" || table == "metrics_store_metadata";
}

Error NewErrTableExists(const std::string& table) {
  return Error::WithDetail(fmt::format("table {} exists with data in destination database", table),
                           std::make_shared<ErrTableExists>(table));
}

std::shared_ptr<config::Configuration> DefaultMigrator::Config() const {
  std::shared_ptr<config::Configuration> c = config_ ? config_() : nullptr;
  if (!c) log::StdLogger().Fatal("no configuration");
  return c;
}

Result<StorePair> DefaultMigrator::GetConnections(const sync::Context& ctx, std::string_view source_kind,
                                                  std::string_view target_kind) {
  auto c = Config();
  max_connections = c->Database.MaxOpenConnections;  // each store's pool opens with this limit
  const std::string path = c->Sqlite.DbPath();
  if (path.empty()) return Error::New("SQLite.Dir must be defined in configuration file");
  struct stat st {};
  if (source_kind == sql::kSqliteDriver && ::stat(path.c_str(), &st) != 0)
    return Errorf("SQLite.Dir must be defined using an absolute path in the configuration file, err: {}",
                  NewPathError("stat", path, errno));
  if (c->Postgres.URL.empty()) return Error::New("Postgres.URL must be defined in configuration file");
  auto switcher = std::make_shared<connections::DefaultPoolSwitcher>(c);
  connections::OpenOptions options;
  options.config = c;
  auto source = connections::VantorStore(ctx, source_kind, *switcher, options);
  if (!source) return source.error();
  auto target = connections::VantorStore(ctx, target_kind, *switcher, options);
  if (!target) {
    IgnoreError((*source)->Close(), "store closing errors are ignored; the target's opening error is reported");
    return target.error();
  }
  StorePair out;
  out.source = {*source, AdaptStore(*source, (*source)->Db())};
  out.target = {*target, AdaptStore(*target, (*target)->Db())};
  return out;
}

Result<StorePair> DefaultMigrator::GetMetricsConnections(const sync::Context& ctx, std::string_view source_kind,
                                                         std::string_view target_kind) {
  auto c = Config();
  if (c->Sqlite.MetricsDbPath().empty()) return Error::New("SQLite.Dir must be defined in configuration file");
  if (c->Postgres.UsageDataURL.empty()) c->Postgres.UsageDataURL = c->Postgres.URL;
  connections::OpenOptions options;
  options.config = c;
  auto source = connections::VantorMetricsStore(ctx, source_kind, options);
  if (!source) return source.error();
  auto target = connections::VantorMetricsStore(ctx, target_kind, options);
  if (!target) {
    IgnoreError((*source)->Close(), "store closing errors are ignored; the target's opening error is reported");
    return target.error();
  }
  StorePair out;
  out.source = {*source, AdaptStore(*source, (*source)->Db())};
  out.target = {*target, AdaptStore(*target, (*target)->Db())};
  return out;
}

Error DefaultMigrator::DropMetadata(const sync::Context& ctx, MigratorStore& target, const schema::TableSet& set) {
  std::vector<std::string_view> statements;
  if (IsMain(set))
    statements = {"DELETE FROM macro_transactions WHERE tag='Migration0'", "DELETE FROM scheduler WHERE name='default'"};
  else if (IsMetrics(set))
    statements = {"DELETE FROM schedule WHERE name='daily'"};
  for (std::string_view s : statements)
    if (auto r = target.Exec(ctx, s); !r) return r.error();
  return {};
}

Error DefaultMigrator::CheckTables(const sync::Context& ctx, MigratorStore& target, const TableNames& tables,
                                   const schema::TableSet& set) {
  const std::vector<std::string> skip = BookkeepingTables(set);
  // Inside a transaction a failed probe would abort every later statement on PostgreSQL; each probe
  // therefore runs behind a savepoint of its own when the caller has opened one.
  const bool in_tx = dynamic_cast<MigratorTx*>(&target) != nullptr;
  for (const std::string& table : tables) {
    if (std::find(skip.begin(), skip.end(), table) != skip.end()) continue;
    if (in_tx && !target.Exec(ctx, "SAVEPOINT check_tables")) continue;
    bool has_row = false;
    bool failed = false;
    {
      Result<sql::Rows> rows =
          target.Queryx(ctx, fmt::format("SELECT 1 FROM {} LIMIT 1", sql::QuotedIdentifier(table)));
      if (rows) {
        has_row = rows->Next();
        failed = static_cast<bool>(rows->Err());
        rows->Close();
      } else {
        failed = true;
      }
    }
    if (in_tx) {
      // A savepoint that cannot be undone or let go fails the transaction, whose commit then reports it.
      if (failed) IgnoreError(target.Exec(ctx, "ROLLBACK TO SAVEPOINT check_tables"), "the commit reports it");
      IgnoreError(target.Exec(ctx, "RELEASE SAVEPOINT check_tables"), "the commit reports it");
    }
    if (has_row) return NewErrTableExists(table);
  }
  return {};
}

Error DefaultMigrator::DropAll(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                               bool sqlite_target, const TableNames& tables) {
  if (sqlite_target) {
    target.PinConnection();
    if (auto r = target.Exec(ctx, "PRAGMA foreign_keys = OFF"); !r) return r.error();
  }
  WaitTables entries;
  for (const std::string& t : tables) {
    if (IsSchemaVersionTable(t)) continue;  // the copy replaces its rows
    auto e = std::make_shared<WaitTable>();
    e->name = t;
    entries[t] = e;
  }
  if (Error err = SetUpDependencies(ctx, source, target, sqlite_target, entries, DependencyDirection::kReverse))
    return err;
  log::StdLogger().Print("Dropping all data...");

  const NoteWriter discard = [](const std::string&) {};
  sync::TaskGroup* group = nullptr;
  auto empty_one = [&](WaitTable& t, size_t position) -> Error {
    auto r = target.Exec(ctx, fmt::format("DELETE FROM {}", sql::QuotedIdentifier(t.name)));
    // The failure counts before the tables waiting for this one go on, as they may fail in turn.
    if (!r && group) group->MarkFailing(position);
    t.wg->Release();
    return r ? Error() : r.error();
  };
  if (sqlite_target) {
    Error first;
    for (auto& [name, e] : entries) {
      WaitForDependencies(e, discard);
      Error err = empty_one(*e, 0);
      if (!first) first = std::move(err);
    }
    return first;
  }
  // Each delete holds one target connection, so the connection budget is the group's bound; a
  // MaxOpenConnections of 0 is the configuration's "no limit", and the group is then unbounded, a
  // thread for each table. A table is emptied even after another has failed; the failure reported is
  // the one that happened first.
  std::vector<std::shared_ptr<WaitTable>> order;
  for (auto& [name, e] : entries) order.push_back(e);
  sync::TaskGroup tasks(ctx, {.max_workers = max_connections > 0 ? static_cast<size_t>(max_connections) : 0,
                              .first_error = sync::TaskGroup::FirstError::kByTime,
                              .failure_cancels = false});
  group = &tasks;
  GoWhenReady(tasks, order, discard, [&empty_one](const std::shared_ptr<WaitTable>& t, size_t position,
                                                  const sync::Context&) { return empty_one(*t, position); });
  return tasks.Wait();
}

Error DefaultMigrator::Prep(const sync::Context& ctx, MigratorStore& target, const schema::TableSet& set) {
  std::int64_t count = 0;
  const std::string_view query = IsMain(set) ? "SELECT COUNT(*) FROM sources" : "SELECT COUNT(*) FROM daily_downloads";
  if (target.Get(ctx, sql::Into(count), query)) count = 0;
  if (count > 0)
    return Error::New(
        "The database we are migrating to already has Vantor data. Please wipe the database and try again.");
  for (const std::string& t : BookkeepingTables(set)) {
    if (IsSchemaVersionTable(t)) continue;  // the copy replaces its rows
    if (auto r = target.Exec(ctx, fmt::format("DELETE FROM {}", sql::QuotedIdentifier(t))); !r) return r.error();
  }
  return {};
}

}  // namespace qv::migration
