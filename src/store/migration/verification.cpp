// DefaultMigrator's checks of a copy (store/migration/migrator.h): VerifyDBRows compares the row counts of
// every table, VerifyDBIntegrity every row and value of the source with the target's.

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "domain/records/guid.h"
#include "foundation/log/line_logger.h"
#include "foundation/sync/task_group.h"
#include "store/migration/table_split.h"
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
        columns_(std::make_shared<const std::vector<std::string>>(rows_.Columns())) {
    for (const std::string& c : *columns_) guid_.push_back(IsGuidColumn(c));
  }

  // rest follows the table's name in the SELECT; its "?" are bound to args. walk_key: the store is
  // PostgreSQL, holding the rows the copy has just written, and rest orders them by its primary key.
  static Result<TableReader> Open(const sync::Context& ctx, MigratorStore& store, const std::string& table,
                                  std::string_view rest, const sql::Args& args = {}, bool walk_key = false) {
    std::string q = fmt::format("SELECT * FROM {}{}", sql::QuotedIdentifier(table), rest);
    if (!args.empty()) q = store.Rebind(q);
    std::unique_ptr<MigratorTx> tx;
    if (walk_key) tx = KeyWalkTx(ctx, store);
    Result<sql::Rows> rows = tx ? tx->Queryx(ctx, q, args) : store.Queryx(ctx, q, args);
    if (!rows) return rows.error();
    TableReader out(table, std::move(*rows));
    out.tx_ = std::move(tx);
    return out;
  }

  // The next row; false at the end or on an error (then Err()).
  bool Next(DumpedRow& row) {
    if (err_ || !rows_.Next()) {
      if (!err_ && rows_.Err()) err_ = Wrapped(rows_.Err());
      return false;
    }
    row.columns = columns_;
    row.values = rows_.TakeValues();
    const size_t n = columns_->size();
    if (n > 0) last_column_ = n - 1;  // a read error after this row names the row's last column
    for (size_t i = 0; i < n; ++i) {
      db::Value& v = row.values[i];
      if (!guid_[i] || v.is_null()) continue;
      records::GUID g;
      if (Error err = g.Scan(v)) {
        if (const auto* bad = err.As<records::UUIDLengthError>(); bad != nullptr && bad->length == 47) {
          if (v.is_bytes()) v = db::Value::OfText(v.bytes());
          continue;
        }
        last_column_ = i;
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
    const std::string_view column =
        columns_ && last_column_ < columns_->size() ? std::string_view((*columns_)[last_column_]) : std::string_view();
    return Errorf("error on table '{}' column '{}': {}", table_, column, err);
  }

  // The split copy writes a table's ranges side by side, so its rows lie interleaved in the heap; from
  // its statistics PostgreSQL then plans "ORDER BY" the key as a scan of the whole table and a sort,
  // spilled to disk, for every range read at once. A walk of the key's index gives the same rows in
  // the same order as they stream. The setting holds in a read transaction of the reader's own; where
  // that cannot be had, the plain query stands.
  static std::unique_ptr<MigratorTx> KeyWalkTx(const sync::Context& ctx, MigratorStore& store) {
    Result<std::unique_ptr<MigratorTx>> tx = store.Begin(ctx);
    if (!tx) return nullptr;
    if (!(*tx)->Exec(ctx, "SET LOCAL enable_sort = off")) return nullptr;  // rolled back as it goes
    return std::move(*tx);
  }

  std::string table_;
  std::unique_ptr<MigratorTx> tx_;  // before rows_, which it outlives
  sql::Rows rows_;
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<bool> guid_;  // per column: whether it holds a GUID
  size_t last_column_ = std::string::npos;  // the column a read error is named after; none before a row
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

// What walking both sides of a table, or of one id range of it, found: the read errors of either side,
// the first mismatch met before them, the warnings before that, and the rows each side gave.
struct Walk {
  Error source_err;
  Error target_err;
  Error mismatch;
  std::vector<std::string> warnings;
  std::int64_t source_rows = 0;
  std::int64_t target_rows = 0;
};

// Compares the i-th row of from with the i-th of to, reading both to their ends. stop ends the walk at
// once; while compare says no, rows are only read (their outcome would not be reported). The bar moves
// a chunk of rows at a time, as several walks may share it.
void WalkRows(const std::string& table, TableReader& from, TableReader& to, bool sqlite_target, ProgressBar* bar,
              const std::function<bool()>& stop, const std::function<bool()>& compare, Walk& w) {
  constexpr std::int64_t kBarStep = 256;
  std::int64_t unshown = 0;
  bool target_ended = false;
  DumpedRow a, b;
  while (!stop() && from.Next(a)) {
    ++w.source_rows;
    const bool have = !target_ended && to.Next(b);
    if (have) ++w.target_rows;
    else target_ended = true;
    if (!w.mismatch && !to.Err() && compare())
      w.mismatch = CompareRow(table, a, have ? &b : nullptr, sqlite_target, w.warnings);
    if (bar && ++unshown == kBarStep) {
      bar->Advance(unshown);
      unshown = 0;
    }
  }
  if (bar && unshown) bar->Advance(unshown);
  w.source_err = from.Err();
  if (w.source_err || stop()) return;
  if (!target_ended)
    while (to.Next(b)) ++w.target_rows;
  w.target_err = to.Err();
}

// A walk's outcome as the in-memory path gives it: a read error of the source, then of the target,
// comes before any mismatch; a mismatch before the table's warnings.
Error Outcome(Walk& w, std::vector<std::string>& warnings) {
  if (w.source_err) return w.source_err;
  if (w.target_err) return w.target_err;
  if (w.mismatch) return w.mismatch;
  warnings.insert(warnings.end(), std::make_move_iterator(w.warnings.begin()),
                  std::make_move_iterator(w.warnings.end()));
  return {};
}

// Whether the target's ordered reads walk its key: a PostgreSQL target holds the rows the copy wrote.
bool WalksKey(const MigratorStore& target, bool sqlite_target) {
  return !sqlite_target && target.DriverName() == sql::kPostgresDriver;
}

// The table compared row by row as both sides stream in id order.
Error CompareStreamed(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, const std::string& table,
                      bool sqlite_target, ProgressBar* bar, std::vector<std::string>& warnings) {
  Result<TableReader> from = TableReader::Open(ctx, source, table, " ORDER BY id");
  if (!from) return from.error();
  Result<TableReader> to = TableReader::Open(ctx, target, table, " ORDER BY id", {}, WalksKey(target, sqlite_target));
  if (!to) return to.error();
  Walk w;
  WalkRows(table, *from, *to, sqlite_target, bar, [] { return false; }, [] { return true; }, w);
  return Outcome(w, warnings);
}

// The table compared as contiguous id ranges side by side, each on a connection pair of its own, the
// source's side opened first (ConnectionBudget). Range k of either side pairs with range k of the other;
// where each pair holds as many rows on both sides, row i of every range is row i of one walk over the
// table, and the lowest range's outcome is the one walk's: its first read error of the source (which ends
// the ranges after it), else of the target, else its first mismatch, else every range's warnings in order.
// Where the rows are spread otherwise (rows missing, added or moved between ranges), the table is walked
// again whole, as only one walk pairs them as it does.
Error CompareSplit(const sync::Context& ctx, MigratorStore& source, MigratorStore& target, const std::string& table,
                   bool sqlite_target, ProgressBar* bar, const std::vector<std::int64_t>& starts,
                   std::vector<std::string>& warnings) {
  const size_t parts = starts.size() + 1;
  std::vector<Walk> walks(parts);
  std::atomic<size_t> source_failed{parts}, settled{parts};  // the lowest range with a source error, a target
                                                             // error or a mismatch
  auto lower = [](std::atomic<size_t>& at, size_t k) {
    size_t was = at.load();
    while (k < was && !at.compare_exchange_weak(was, k)) {
    }
  };
  auto walk = [&](size_t k) {
    const RangeCondition range = RangeOf("id", starts, k);
    const std::string rest = " WHERE " + range.where + " ORDER BY id";
    Walk& w = walks[k];
    Result<TableReader> from = TableReader::Open(ctx, source, table, rest, range.args);
    if (!from) {
      w.source_err = from.error();
    } else if (Result<TableReader> to =
                   TableReader::Open(ctx, target, table, rest, range.args, WalksKey(target, sqlite_target));
               !to) {
      w.target_err = to.error();
    } else {
      WalkRows(table, *from, *to, sqlite_target, bar, [&] { return source_failed.load() < k; },
               [&] { return settled.load() > k; }, w);
    }
    if (w.source_err) lower(source_failed, k);
    if (w.target_err || w.mismatch) lower(settled, k);
  };
  {
    // The walks' outcomes are kept in walks, read below by the rules above; the tasks report nothing.
    // Unbounded: one task per range, each on a connection pair that ConnectionBudget has already granted.
    sync::TaskGroup group(ctx, {});
    for (size_t k = 0; k < parts; ++k)
      group.Go([&walk, k](const sync::Context&) {
        walk(k);
        return Error();
      });
    IgnoreError(group.Wait(), "the walks report through walks");
  }
  for (Walk& w : walks)
    if (w.source_err) return w.source_err;
  for (Walk& w : walks)
    if (w.target_err) return w.target_err;
  for (const Walk& w : walks)
    if (w.source_rows != w.target_rows) {
      if (bar) bar->SetCurrent(0);
      return CompareStreamed(ctx, source, target, table, sqlite_target, bar, warnings);
    }
  for (Walk& w : walks)
    if (w.mismatch) return w.mismatch;
  for (Walk& w : walks) (void)Outcome(w, warnings);  // no errors left: only the warnings are taken
  return {};
}

// What comparing one table found: the lines written while its rows were put in order, its warnings
// and the error that ended it.
struct TableCheck {
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
  Error err;
};

// What comparing the tables shares: both stores, the direction and the connections left to split a
// table of more than split_rows rows into id ranges.
struct CompareEnv {
  MigratorStore& source;
  MigratorStore& target;
  bool sqlite_target;
  std::int64_t split_rows;
  ConnectionBudget& budget;
};

// The connection pairs of the budget a table of the given rows takes for the ranges beyond its first.
ConnectionBudget::Lease TakeForRanges(CompareEnv& env, std::int64_t rows) {
  return rows > env.split_rows ? env.budget.Take(std::min(kMaxParts, rows) - 1) : ConnectionBudget::Lease();
}

// Compares one table of the given rows, streaming both sides in id order where both key it so (in
// ranges side by side where it is large enough and more connections were taken for it, which it
// gives back), else in memory.
Error CompareTable(const sync::Context& ctx, CompareEnv& env, const std::string& table, std::int64_t rows,
                   ConnectionBudget::Lease more, ProgressBar* bar, TableCheck& check) {
  MigratorStore& source = env.source;
  MigratorStore& target = env.target;
  const bool sqlite_target = env.sqlite_target;
  if (HasIntegerKey(ctx, source, table) && HasIntegerKey(ctx, target, table)) {
    std::vector<std::int64_t> starts;
    if (more.count() > 0)
      starts = RangeStarts(ctx, sqlite_target ? target : source, table, "id", rows, more.count() + 1);
    if (starts.empty()) more.Release();
    return starts.empty() ? CompareStreamed(ctx, source, target, table, sqlite_target, bar, check.warnings)
                          : CompareSplit(ctx, source, target, table, sqlite_target, bar, starts, check.warnings);
  }
  more.Release();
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
  // The largest start first: the comparison lasts as long as its largest table, which is split into
  // ranges with the connections left when it starts.
  std::vector<std::pair<std::string, BarWithSize>> order(bars.begin(), bars.end());
  std::vector<size_t> launch(order.size());
  for (size_t i = 0; i < launch.size(); ++i) launch[i] = i;
  std::stable_sort(launch.begin(), launch.end(),
                   [&order](size_t a, size_t b) { return order[a].second.size > order[b].second.size; });
  std::vector<TableCheck> checks(order.size());
  ConnectionBudget budget(max_connections);
  CompareEnv env{source, target, sqlite_target, split_rows, budget};
  {
    // The task group's rule by position is the order of the report: a failing table cancels the tables
    // after it and drops those not started, whose outcomes would not be reported.
    struct Pairs {
      ConnectionBudget::Lease table, ranges;
    };
    std::vector<Pairs> pairs(order.size());
    sync::TaskGroup group(ctx, {.max_workers = CompareWorkers(max_connections, order.size()),
                                .first_error = sync::TaskGroup::FirstError::kByPosition});
    for (size_t i : launch)
      group.Go(
          i,
          [&, i](const sync::Context& table_ctx) {
            const auto& [table, b] = order[i];
            Error err = CompareTable(table_ctx, env, table, b.size, std::move(pairs[i].ranges), b.bar, checks[i]);
            pairs[i].table.Release();
            if (!err) b.bar->SetCurrent(b.size);
            checks[i].err = err;
            return err;
          },
          // A table takes its pairs as it starts, in start order, so that a larger table started earlier
          // has taken its ranges before a smaller one takes any.
          [&, i] {
            pairs[i].table = budget.Take(1);
            pairs[i].ranges = TakeForRanges(env, order[i].second.size);
          });
    IgnoreError(group.Wait(), "the report reads each table's outcome from checks");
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
