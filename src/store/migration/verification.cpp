#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "domain/records/guid.h"
#include "foundation/log/line_logger.h"
#include "store/migration/migrator.h"
#include "store/migration/progress_display.h"
#include "store/migration/row_compare.h"
#include "store/sql/driver_names.h"
#include "store/sql/identifier.h"

namespace qv::migration {
namespace {

bool IsGuidColumn(std::string_view name) { return name == "guid" || name.ends_with("_guid"); }

std::string Shown(std::string_view table, std::string_view column, const db::Value& v) {
  if (IsSecretColumn(table, column) && !v.is_null()) return "<masked>";
  return ValueText(v);
}

// One side of a table read row by row, each row's GUID columns brought to one form. Its errors read as
// a whole-table read reports them.
class TableReader {
 public:
  TableReader() = default;
  TableReader(std::string table, sql::Rows rows)
      : table_(std::move(table)),
        rows_(std::move(rows)),
        columns_(std::make_shared<const std::vector<std::string>>(rows_.Columns())) {}

  static Result<TableReader> Open(const sync::Context& ctx, MigratorStore& store, const std::string& table,
                                  std::string_view order) {
    Result<sql::Rows> rows = store.Queryx(ctx, fmt::format("SELECT * FROM {}{}", sql::QuotedIdentifier(table), order));
    if (!rows) return rows.error();
    return TableReader(table, std::move(*rows));
  }

  // The next row; false at the end or on an error (then Err()).
  bool Next(DumpedRow& row) {
    if (err_ || !rows_.Next()) {
      if (!err_ && rows_.Err()) err_ = Wrapped(rows_.Err());
      return false;
    }
    row.columns = columns_;
    row.values = rows_.TakeValues();
    for (size_t i = 0; i < columns_->size(); ++i) {
      last_column_ = (*columns_)[i];
      db::Value& v = row.values[i];
      if (v.is_null() || !IsGuidColumn(last_column_)) continue;
      records::GUID g;
      if (Error err = g.Scan(v)) {
        if (err.Message().find("invalid UUID length: 47") != std::string::npos) {
          if (v.is_bytes()) v = db::Value::OfText(v.bytes());
          continue;
        }
        err_ = Wrapped(err);
        return false;
      }
      v = g.Value();
    }
    return true;
  }
  const Error& Err() const { return err_; }

 private:
  Error Wrapped(const Error& err) const {
    return Errorf("error on table '{}' column '{}': {}", table_, last_column_, err);
  }

  std::string table_;
  sql::Rows rows_;
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::string last_column_;
  Error err_;
};

Result<std::vector<DumpedRow>> DumpTable(const sync::Context& ctx, MigratorStore& store, const std::string& table,
                                         const CompareWarning& warn) {
  Result<TableReader> reader = TableReader::Open(ctx, store, table, "");
  if (!reader) return reader.error();
  std::vector<DumpedRow> out;
  DumpedRow row;
  while (reader->Next(row)) out.push_back(std::move(row));
  if (reader->Err()) return reader->Err();
  SortRows(out, table, warn);
  return out;
}

// Compares source row i with target row i (null when the target has none): the first mismatch that
// ends the verification, else its warnings appended.
Error CompareRow(const std::string& table, const DumpedRow& row, const DumpedRow* other, bool sqlite_target,
                 std::vector<std::string>& warnings) {
  for (size_t c = 0; c < row.columns->size(); ++c) {
    const std::string& column = (*row.columns)[c];
    const db::Value& v = row.values[c];
    if (!other)
      return Errorf("Data mismatch: could not locate row in destination for table {}, column {}, value {}", table,
                    column, Shown(table, column, v));
    // Both sides usually list the columns in one order; the name decides either way.
    const db::Value* theirs = c < other->columns->size() && (*other->columns)[c] == column ? &other->values[c]
                                                                                           : other->Find(column);
    if (!theirs)
      return Errorf("Data mismatch: could not locate column in destination for table {}, column {}, value {}", table,
                    column, Shown(table, column, v));
    if (!ValuesEqual(v, *theirs, sqlite_target))
      warnings.push_back(fmt::format("Warning: possible data mismatch in table {}, column {}: {} does not match {}",
                                     table, column, Shown(table, column, v), Shown(table, column, *theirs)));
  }
  return {};
}

// Whether the store keeps the table's rows under a unique 64-bit integer "id" that is never NULL: then
// reading in id order gives the order the in-memory sort would.
bool HasIntegerKey(const sync::Context& ctx, MigratorStore& store, const std::string& table) {
  std::int64_t n = 0;
  Error err;
  if (store.DriverName() == sql::kPostgresDriver) {
    // The primary key on "id" alone, of an integer type.
    err = store.Get(ctx, sql::Into(n),
                    store.Rebind("SELECT COUNT(*) FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
                                 "AND a.attnum = i.indkey[0] WHERE i.indrelid = to_regclass(?) AND i.indisprimary "
                                 "AND i.indnkeyatts = 1 AND a.attname = 'id' AND a.atttypid IN (20, 21, 23)"),
                    sql::MakeArgs(table));
  } else {
    // "id" the table's only key column and declared INTEGER: the row id itself, always an integer.
    err = store.Get(ctx, sql::Into(n),
                    "SELECT COUNT(*) FROM pragma_table_info(?) WHERE pk > 0 AND name = 'id' AND upper(type) = 'INTEGER' "
                    "AND (SELECT COUNT(*) FROM pragma_table_info(?) WHERE pk > 0) = 1",
                    sql::MakeArgs(table, table));
  }
  return !err && n == 1;
}

// The table compared row by row as both sides stream in id order, with the outcome of the in-memory
// path: a read error of the source, then of the target, comes before any mismatch; a mismatch before
// the table's warnings.
Error CompareStreamed(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, const std::string& table,
                      bool sqlite_target, ProgressBar* bar, std::vector<std::string>& warnings) {
  Result<TableReader> from = TableReader::Open(ctx, source, table, " ORDER BY id");
  if (!from) return from.error();
  Result<TableReader> to = TableReader::Open(ctx, target, table, " ORDER BY id");
  if (!to) return to.error();
  std::vector<std::string> found;
  Error mismatch;
  bool target_ended = false;
  DumpedRow a, b;
  while (from->Next(a)) {
    const bool have = !target_ended && to->Next(b);
    if (!have) target_ended = true;
    if (!mismatch && !to->Err()) mismatch = CompareRow(table, a, have ? &b : nullptr, sqlite_target, found);
    if (bar) bar->Increment();
  }
  if (from->Err()) return from->Err();
  if (!target_ended)
    while (to->Next(b)) {
    }
  if (to->Err()) return to->Err();
  if (mismatch) return mismatch;
  warnings.insert(warnings.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return {};
}

// What comparing one table found: the lines written while its rows were put in order, its warnings
// and the error that ended it.
struct TableCheck {
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
  Error err;
};

// Compares one table, streaming both sides in id order where both key it so, else in memory.
Error CompareTable(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, const std::string& table,
                   bool sqlite_target, ProgressBar* bar, TableCheck& check) {
  if (HasIntegerKey(ctx, source, table) && HasIntegerKey(ctx, target, table))
    return CompareStreamed(ctx, source, target, table, sqlite_target, bar, check.warnings);
  const CompareWarning note = [&check](const std::string& line) { check.notes.push_back(line); };
  Result<std::vector<DumpedRow>> from = DumpTable(ctx, source, table, note);
  if (!from) return from.error();
  Result<std::vector<DumpedRow>> to = DumpTable(ctx, target, table, note);
  if (!to) return to.error();
  for (size_t i = 0; i < from->size(); ++i) {
    if (Error err = CompareRow(table, (*from)[i], i < to->size() ? &(*to)[i] : nullptr, sqlite_target, check.warnings))
      return err;
    bar->Increment();
  }
  return {};
}

// The most tables compared at once.
constexpr size_t kMaxComparing = 8;

// How many tables are compared at once: each holds a connection on either side, so no more than the
// connections each side may open (0: no limit).
size_t CompareWorkers(std::int64_t max_connections, size_t tables) {
  size_t n = kMaxComparing;
  if (max_connections > 0) n = std::min(n, static_cast<size_t>(max_connections));
  return std::max<size_t>(1, std::min(n, tables));
}

}  // namespace

Error DefaultMigrator::VerifyDBRows(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                                    const TableNames& tables) {
  for (const std::string& t : tables) {
    const std::string q = fmt::format("SELECT COUNT(*) FROM {}", sql::QuotedIdentifier(t));
    std::int64_t from = 0, to = 0;
    if (Error err = source.Get(ctx, sql::Into(from), q)) return err;
    if (Error err = target.Get(ctx, sql::Into(to), q)) return err;
    if (from != to) return Errorf("Incomplete data migration for table: {} ({}/{})", t, to, from);
    log::StdLogger().Printf("Verified Table Count: {} ({}/{})", t, to, from);
  }
  return {};
}

Error DefaultMigrator::VerifyDBIntegrity(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                                         const TableNames& tables, bool sqlite_target) {
  size_t width = 0;
  for (const std::string& t : tables) width = std::max(width, t.size());
  ProgressDisplay display(width, ProgressDisplay::StdoutIsTerminal());
  struct BarWithSize {
    ProgressBar* bar;
    std::int64_t size;
  };
  std::map<std::string, BarWithSize> bars;
  for (const std::string& t : tables) {
    std::int64_t count = 0;
    if (Error err = source.Get(ctx, sql::Into(count), fmt::format("SELECT COUNT(*) FROM {}", sql::QuotedIdentifier(t))))
      return err;
    if (count > 0) bars[t] = {display.AddBar(t, count), count};
  }

  // The tables in the order the comparison reports them; several are compared at once, each on a
  // source and a target connection of its own, and what each finds is held until the tables before it
  // are reported, so that the texts and the first error are those of comparing them one at a time.
  std::vector<std::pair<std::string, BarWithSize>> order(bars.begin(), bars.end());
  std::vector<TableCheck> checks(order.size());
  std::mutex mu;
  size_t failed = order.size();  // the first table whose comparison failed
  std::vector<sync::CancelFunc> cancels(order.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < order.size();) {
      auto [table_ctx, cancel] = sync::WithCancel(ctx);
      {
        std::lock_guard lock(mu);
        if (i > failed) {  // its outcome would not be reported
          cancel();
          break;
        }
        cancels[i] = cancel;
      }
      const auto& [table, b] = order[i];
      Error err = CompareTable(table_ctx, source, target, table, sqlite_target, b.bar, checks[i]);
      if (!err) b.bar->SetCurrent(b.size);
      std::lock_guard lock(mu);
      cancels[i] = nullptr;
      if (err && i < failed) {
        failed = i;
        for (size_t j = i + 1; j < cancels.size(); ++j)
          if (cancels[j]) cancels[j]();  // later tables' outcomes are no longer reported
      }
      checks[i].err = std::move(err);
      cancel();
    }
  };
  {
    std::vector<std::thread> threads;
    for (size_t k = 1; k < CompareWorkers(max_connections, order.size()); ++k) threads.emplace_back(worker);
    worker();
    for (std::thread& th : threads) th.join();
  }

  std::vector<std::string> warnings;
  for (TableCheck& check : checks) {
    for (const std::string& line : check.notes) log::StdLogger().Print(line);
    if (check.err) return check.err;
    warnings.insert(warnings.end(), std::make_move_iterator(check.warnings.begin()),
                    std::make_move_iterator(check.warnings.end()));
  }
  display.Wait();
  if (warnings.empty()) return {};
  for (const std::string& w : warnings) log::StdLogger().Print(w);
  return Error::New("data mismatch between old and new database");
}

}  // namespace qv::migration
