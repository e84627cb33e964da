// DefaultMigrator's table copy (store/migration/migrator.h): InsertData copies every table of a set from the
// source store to the target, tables that others refer to first, large tables as ranges side by side.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "domain/records/guid.h"
#include "foundation/log/line_logger.h"
#include "foundation/sync/channel.h"
#include "foundation/sync/task_group.h"
#include "foundation/text/strings.h"
#include "store/migration/table_split.h"
#include "store/migration/held_size.h"
#include "store/migration/migrator.h"
#include "store/migration/progress_display.h"
#include "store/migration/wait_table.h"
#include "store/sql/driver_names.h"
#include "store/sql/identifier.h"

namespace qv::migration {
namespace {

// Columns that hold a GUID as 16 raw bytes on SQLite; the server looks rows up by those bytes.
const std::set<std::pair<std::string, std::string>>& BinaryGuidColumns() {
  static const std::set<std::pair<std::string, std::string>> cols{
      {"sources", "guid"}, {"tokens", "guid"}, {"bioconductor_migrated_transactions", "guid"}};
  return cols;
}

// SQLite holds a time as text of a four-digit-year layout, so an instant outside the years 1 to 9999
// (the server's BC and five-digit years) has no text there that reads back as itself.
Error TimeOutsideSqliteRange(const std::vector<std::string>& columns, const sql::Args& args) {
  constexpr std::int64_t kYear1 = -62135596800, kYear10000 = 253402300800;
  for (size_t i = 0; i < args.size() && i < columns.size(); ++i) {
    if (!args[i].is_time()) continue;
    const std::int64_t s = args[i].time().Unix();
    if (s < kYear1 || s >= kYear10000)
      return Errorf("column {} holds the time {}, outside the years 1 to 9999 that SQLite's time layout can hold",
                    columns[i], args[i].time().UTC().String());
  }
  return {};
}

// PostgreSQL's text ends at a zero byte, so a text holding one would arrive cut short.
Error TextWithZeroByte(const sql::Args& args) {
  for (const db::Value& v : args)
    if (v.is_text() && v.text().find('\0') != std::string::npos)
      return Error::New("text value holds a zero byte, which PostgreSQL cannot store");
  return {};
}

class CopyConnection;

struct CopyEnv {
  const sync::Context& ctx;
  MigratorStore& source;
  MigratorStore& target;
  bool sqlite_target;
  MigrationLog& log;
  size_t batch_rows;
  std::int64_t split_rows;
  std::int64_t max_parts;       // the ranges a large table is split into
  CopyConnection* sqlite_conn;  // toward SQLite
  sync::TaskGroup* tasks;       // toward PostgreSQL: the group the tables and their ranges run on
};

// The row-by-row write: one bound INSERT per row, committed on its own.
struct RowWriter {
  const sync::Context& ctx;
  MigratorStore& target;
  const std::string& statement;
  WaitTable& t;

  Error Save(std::int64_t index, const sql::Args& args) {
    if (auto r = target.Exec(ctx, statement, args); !r)
      return Errorf("while attempting to save record {}/{} in table {}: {}", index, t.rows, t.name, r.error());
    if (t.bar) t.bar->Increment();
    return {};
  }
};

// The memory one table's open batches may hold for their replay, shared by its parts when it is
// split, so that a split table holds no more than a whole one. Toward SQLite every commit costs
// several syncs and journals again the old content of every index page the batch changes, and tables
// are copied one at a time, so a batch there may hold more: enough that wide rows still fill the
// batch's row count.
constexpr size_t kHeldBytes = 16u << 20;
constexpr size_t kHeldBytesTowardSqlite = 64u << 20;
// The page cache of the copy's SQLite connection, in KiB.
constexpr std::int64_t kCopyPageCacheKiB = 32 << 10;

// The copy's own SQLite connection (the pool is pinned to it), set for the copy's writes and put back
// before the connection goes back to the pool.
//
// Its page cache: a batch dirties more pages than SQLite's default cache holds, which it would write out
// and read back before the commit; the copy's connection gets a cache that holds a batch, and its old
// size back afterwards, before the verification would fill the larger cache for nothing.
//
// Its journal: the write-ahead log takes every page a batch writes, and the checkpoint after the commit
// writes it again into the file; the rollback journal takes only the old content of the pages a batch
// changes, and a new page is written once, into the file. Batches are therefore written in the rollback
// journal's persistent form, whose commit ends with a synced overwrite of the journal's header, as
// durable as a commit to the log; unlike the truncating form, it keeps the journal's blocks from one
// batch to the next. A row committed on its own costs the rollback journal several syncs and the log
// one, so rows written one by one go through the log, and the log's mode is put back at the end. A run
// that ends on the way (a kill) leaves a file in the rollback journal's mode with a journal that the
// next opening rolls back, and that opening sets the address's mode again. The log's mode cannot be
// left while another connection has the file open: the copy then writes through the log throughout.
//
// Its syncs: each batch's commit would sync the journal three times, the file once and the folder once,
// and on a busy disk those waits were a fifth of the copy. Batches are therefore written without syncs;
// the connection's own level comes back before any row is written one by one and before the journal
// goes back to the log, whose switch commits with that level and so syncs the file, the batches' pages
// with it. The file ends as durable as before. A kill on the way loses nothing the operating system
// was given; only a crash of the machine during the copy may leave a file that must be deleted rather
// than emptied, of a copy that has to be run again in any case.
class CopyConnection {
 public:
  CopyConnection(const sync::Context& ctx, MigratorStore& target) : target_(target) {
    std::int64_t was = 0;
    if (!target_.Get(ctx, sql::Into(was), "PRAGMA cache_size") &&
        target_.Exec(ctx, fmt::format("PRAGMA cache_size = -{}", kCopyPageCacheKiB)))
      cache_pages_ = was;
    std::string mode;
    log_mode_ = !target_.Get(ctx, sql::Into(mode), "PRAGMA journal_mode") && mode == "wal";
  }

  // Only with the connection idle: not while a batch or a transaction holds it.
  void ForBatches(const sync::Context& ctx) {
    if (!log_mode_ || switched_) return;
    std::string mode;
    switched_ = !target_.Get(ctx, sql::Into(mode), "PRAGMA journal_mode = PERSIST") && mode == "persist";
    std::int64_t level = 0;
    if (switched_ && !target_.Get(ctx, sql::Into(level), "PRAGMA synchronous") &&
        target_.Exec(ctx, "PRAGMA synchronous = OFF"))
      sync_level_ = level;
  }
  // Also after an interrupt, whose context would refuse the statement; a failure leaves the rollback
  // journal's mode, which costs only time and which the next opening changes back.
  void ForSingleRows() {
    if (!switched_) return;
    const sync::Context& ctx = sync::Background();
    const bool unsynced = sync_level_.has_value();
    if (unsynced) {
      IgnoreError(target_.Exec(ctx, fmt::format("PRAGMA synchronous = {}", *sync_level_)),
                  "setting a connection's level touches no file");
      sync_level_.reset();
    }
    std::string mode;
    switched_ = target_.Get(ctx, sql::Into(mode), "PRAGMA journal_mode = WAL") || mode != "wal";
    // Without the switch's commit, one that changes nothing syncs the batches' pages.
    if (switched_ && unsynced) {
      std::int64_t version = 0;
      if (!target_.Get(ctx, sql::Into(version), "PRAGMA user_version"))
        IgnoreError(target_.Exec(ctx, fmt::format("PRAGMA user_version = {}", version)),
                    "only when the switch failed too: the pages then reach the disk as the system writes them back");
    }
  }
  // After the copy; a failure to put the cache back costs only its memory.
  void Restore(const sync::Context& ctx) {
    ForSingleRows();
    if (cache_pages_)
      IgnoreError(target_.Exec(ctx, fmt::format("PRAGMA cache_size = {}", *cache_pages_)),
                  "a cache left large costs only memory");
  }

 private:
  MigratorStore& target_;
  std::optional<std::int64_t> cache_pages_;
  bool log_mode_ = false;
  bool switched_ = false;
  std::optional<std::int64_t> sync_level_;  // the connection's own level while batches run without syncs
};

// Rows written in batches, each one transaction. A batch that fails anywhere (a row, its end, a deferred
// key at COMMIT) is rolled back and its rows are written again one by one, so that the rows that stay
// and the record an error names are exactly those of the row-by-row write. The rows of the open batch
// are held for that replay, at most max_rows of them or max_bytes of memory.
class Batch {
 public:
  Batch(sql::BatchInserter& inserter, RowWriter& rows, size_t max_rows, size_t max_bytes, CopyConnection* conn)
      : ins_(inserter), rows_(rows), max_rows_(max_rows), max_bytes_(max_bytes), conn_(conn) {}

  Error Put(std::int64_t index, sql::Args args) {
    if (!ins_.Fits(args)) {
      // A value only the row's own INSERT types exactly: the rows before it first, then it alone.
      if (Error err = Flush()) return err;
      return SaveAlone(index, args);
    }
    if (!ins_.Open()) {
      if (ins_.Begin(rows_.ctx)) return SaveAlone(index, args);  // no batch now: this row on its own
      first_ = index;
    }
    bytes_ += HeldSize(args);
    held_.push_back(std::move(args));
    if (ins_.Add(held_.back())) {
      ins_.Rollback();
      return Replay();
    }
    if (held_.size() >= max_rows_ || bytes_ >= max_bytes_) return Flush();
    return {};
  }

  // Ends the open batch.
  Error Flush() {
    if (!ins_.Open()) return {};
    if (ins_.Commit()) return Replay();
    if (rows_.t.bar) rows_.t.bar->Advance(static_cast<std::int64_t>(held_.size()));
    Clear();
    return {};
  }

 private:
  Error SaveAlone(std::int64_t index, const sql::Args& args) {
    if (conn_) conn_->ForSingleRows();
    return rows_.Save(index, args);
  }
  Error Replay() {
    if (conn_) conn_->ForSingleRows();
    Error err;
    for (size_t k = 0; k < held_.size() && !err; ++k) err = rows_.Save(first_ + static_cast<std::int64_t>(k), held_[k]);
    Clear();
    return err;
  }
  void Clear() {
    held_.clear();
    bytes_ = 0;
  }

  sql::BatchInserter& ins_;
  RowWriter& rows_;
  size_t max_rows_;
  size_t max_bytes_;
  CopyConnection* conn_;
  std::vector<sql::Args> held_;
  std::int64_t first_ = 0;
  size_t bytes_ = 0;
};

// Reads the source's rows on a thread of its own, a chunk at a time and at most a few chunks ahead, so
// that reading and decoding overlap the writing. The cursor is only touched by that thread until the
// pump is destroyed.
class RowPump {
 public:
  RowPump(sql::Rows& rows, std::function<void(sql::Args&)> convert)
      : chunks_(4), reader_(sync::Background(), {.max_workers = 1}) {
    reader_.Go([this, &rows, convert = std::move(convert)](const sync::Context&) {
      std::vector<sql::Args> chunk;
      bool open = true;
      while (open && rows.Next()) {
        chunk.push_back(rows.TakeValues());
        convert(chunk.back());
        if (chunk.size() == kChunkRows) {
          open = chunks_.Send(std::move(chunk));
          chunk = {};
        }
      }
      if (open && !chunk.empty()) chunks_.Send(std::move(chunk));
      err_ = rows.Err();
      chunks_.Close();
      return Error();
    });
  }
  ~RowPump() {
    chunks_.Close();  // a writer that stopped early lets the reader go
    IgnoreError(reader_.Wait(), "the reader's error is the cursor's, kept in err_");
  }
  RowPump(const RowPump&) = delete;
  RowPump& operator=(const RowPump&) = delete;

  // The next rows; false once the source has been read to its end or its error.
  bool Next(std::vector<sql::Args>& chunk) {
    std::optional<std::vector<sql::Args>> c = chunks_.Recv();
    if (!c) return false;
    chunk = std::move(*c);
    return true;
  }
  // The read error, once Next has said false.
  Error Err() const { return err_; }

 private:
  static constexpr size_t kChunkRows = 256;
  sync::Channel<std::vector<sql::Args>> chunks_;
  Error err_;
  sync::TaskGroup reader_;  // last: joined before the channel and the error go
};

// What every part of one table's copy shares: the columns read, the INSERT and the conversion of a
// source row into the target's values.
struct TablePlan {
  std::vector<std::string> columns;
  std::string select;  // the column list of the source SELECT
  std::string statement;
  std::function<void(sql::Args&)> convert;
};

// Copies the rows the cursor reads, the first of them at position first of the table, into target;
// batches only where the rows may be committed apart. stop says that a part before this one has
// failed, so that the rest of this part need not be written.
Error CopyPart(CopyEnv& env, WaitTable& t, MigratorStore& target, const TablePlan& plan, sql::Rows& rows,
               std::int64_t first, bool batched, size_t held_bytes, const std::function<bool()>& stop) {
  const sync::Context& ctx = env.ctx;
  const std::vector<std::string>& columns = plan.columns;
  RowWriter out{ctx, target, plan.statement, t};

  // Batches go straight to the database; with the statement log or the lock checker on, each row keeps
  // its own statement. A batch that cannot be planned leaves the row-by-row INSERT to report.
  std::unique_ptr<sql::BatchInserter> batches;
  if (batched) {
    if (Result<std::unique_ptr<sql::BatchInserter>> b = target.BatchInsert(ctx, t.name, columns); b)
      batches = std::move(*b);
  }

  // A row the target cannot hold fails at its own record, after the rows before it are in.
  auto unsavable = [&](std::int64_t index, const sql::Args& args) -> Error {
    Error cause = env.sqlite_target ? TimeOutsideSqliteRange(columns, args) : TextWithZeroByte(args);
    if (cause) return Errorf("while attempting to save record {}/{} in table {}: {}", index, t.rows, t.name, cause);
    return {};
  };

  std::int64_t index = first;
  Error read_err;
  {
    RowPump pump(rows, plan.convert);
    std::vector<sql::Args> chunk;
    if (!batches) {
      while (!stop() && pump.Next(chunk))
        for (sql::Args& args : chunk) {
          if (Error err = unsavable(index, args)) return err;
          if (Error err = out.Save(index, args)) return err;
          ++index;
        }
    } else {
      if (env.sqlite_conn) env.sqlite_conn->ForBatches(ctx);
      Batch batch{*batches, out, std::max<size_t>(env.batch_rows, 1), held_bytes, env.sqlite_conn};
      while (!stop() && pump.Next(chunk))
        for (sql::Args& args : chunk) {
          if (Error err = unsavable(index, args)) {
            if (Error flushed = batch.Flush()) return flushed;
            return err;
          }
          if (Error err = batch.Put(index, std::move(args))) return err;
          ++index;
        }
      // A failed read ends the copy only after the rows before it are in, as it does row by row.
      if (Error err = batch.Flush()) return err;
    }
    if (stop()) return {};
    read_err = pump.Err();
  }
  if (read_err)
    return Errorf("while attempting to scan record {}/{} in table {}: {}", index, t.rows, t.name, read_err);
  return {};
}

// A table copied as contiguous rowid ranges, each a task of the copy's group and so read and written
// on a connection pair of its own as soon as one is free. Row positions stay those of the whole table
// in rowid order, so a failing record is named as one reader would name it: a failure stops only the
// ranges after it, the ranges before it go on to their end, and the lowest failing range's error is
// the table's. The table's failure counts from the moment its first range fails, and the table has
// ended (its note, its signal, its error) when its last range does.
class SplitTable {
 public:
  SplitTable(CopyEnv& env, std::shared_ptr<WaitTable> t, size_t position, TablePlan plan,
             std::vector<std::int64_t> starts)
      : env_(env), t_(std::move(t)), position_(position), plan_(std::move(plan)), starts_(std::move(starts)),
        left_(starts_.size() + 1), lowest_failed_(starts_.size() + 1) {}

  size_t ranges() const { return starts_.size() + 1; }

  Error CopyRange(size_t k) {
    if (Error err = Copy(k)) {
      bool first = false;
      {
        std::lock_guard lock(mu_);
        first = lowest_failed_ == ranges();
        if (k < lowest_failed_) {
          lowest_failed_ = k;
          err_ = std::move(err);
        }
      }
      if (first) env_.tasks->MarkFailing(position_);
    }
    Error table_err;
    {
      std::lock_guard lock(mu_);
      if (--left_ > 0) return {};
      table_err = err_;
    }
    if (!table_err) env_.log.Write(fmt::format("Finished migration for table {}\n", t_->name));
    t_->wg->Release();
    return table_err;
  }

 private:
  bool FailedBefore(size_t k) {
    std::lock_guard lock(mu_);
    return lowest_failed_ < k;
  }

  Error Copy(size_t k) {
    if (FailedBefore(k)) return {};
    WaitTable& t = *t_;
    const auto parts = static_cast<std::int64_t>(ranges());
    const RangeCondition range = RangeOf("rowid", starts_, k);
    // The pair's source side first (ConnectionBudget). The statements run under the copy's own context:
    // cancelled, the range goes on to fail at its next statement as a table copied whole would; only a
    // failure before it stops it, between chunks, with the rows it has written committed.
    Result<sql::Rows> rows = env_.source.Queryx(
        env_.ctx,
        env_.source.Rebind(fmt::format("SELECT {} FROM {} WHERE {} ORDER BY rowid", plan_.select,
                                       sql::QuotedIdentifier(t.name), range.where)),
        range.args);
    if (!rows) return rows.error();
    Error err = CopyPart(env_, t, env_.target, plan_, *rows, static_cast<std::int64_t>(k) * t.rows / parts, true,
                         kHeldBytes / static_cast<size_t>(parts), [this, k] { return FailedBefore(k); });
    rows->Close();
    return err;
  }

  CopyEnv& env_;
  const std::shared_ptr<WaitTable> t_;
  const size_t position_;
  const TablePlan plan_;
  const std::vector<std::int64_t> starts_;
  std::mutex mu_;
  size_t left_;
  size_t lowest_failed_;  // ranges() while none has failed
  Error err_;
};

// Everything the copy of one table reads of the source before writing: the plan and the cursor over
// the table's rows, which holds a source connection from here on.
struct OpenedTable {
  TablePlan plan;
  sql::Rows rows;
};

Result<OpenedTable> OpenTable(CopyEnv& env, WaitTable& t) {
  const sync::Context& ctx = env.ctx;
  std::vector<std::string> bool_cols;
  if (!env.sqlite_target) {
    Result<sql::Rows> names = env.source.Queryx(
        ctx, fmt::format("SELECT name from pragma_table_info({}) where type='BOOLEAN'", sql::QuotedLiteral(t.name)));
    if (!names) return names.error();
    while (names->Next()) {
      std::string n;
      if (Error err = names->Scan(n))
        return Errorf("while attempting to scan boolean field names in table {}: {}", t.name, err);
      bool_cols.push_back(std::move(n));
    }
    if (Error err = names->Err()) return err;
  }

  OpenedTable out;
  TablePlan& plan = out.plan;
  plan.select = "*";
  Result<sql::Rows> rows = env.source.Queryx(ctx, fmt::format("SELECT * FROM {}", sql::QuotedIdentifier(t.name)));
  if (!rows) return rows.error();
  plan.columns = rows->Columns();
  const std::vector<std::string>& columns = plan.columns;
  if (!bool_cols.empty()) {
    // The SQLite layer reads a BOOLEAN column as true for any non-zero integer; only 1 is true here,
    // and a text must reach PostgreSQL as it is stored. A unary plus leaves the value as stored but
    // makes it an expression without a declared type, which the layer does not convert.
    std::vector<std::string> select;
    for (const std::string& c : columns) {
      if (std::find(bool_cols.begin(), bool_cols.end(), c) != bool_cols.end())
        select.push_back(fmt::format("+{0} AS {0}", sql::QuotedIdentifier(c)));
      else
        select.push_back(sql::QuotedIdentifier(c));
    }
    plan.select = text::Join(select, ", ");
    rows->Close();
    rows = env.source.Queryx(ctx, fmt::format("SELECT {} FROM {}", plan.select, sql::QuotedIdentifier(t.name)));
    if (!rows) return rows.error();
  }

  std::vector<bool> is_bool(columns.size()), is_guid(columns.size());
  for (size_t i = 0; i < columns.size(); ++i) {
    is_bool[i] = std::find(bool_cols.begin(), bool_cols.end(), columns[i]) != bool_cols.end();
    is_guid[i] = env.sqlite_target && BinaryGuidColumns().count({t.name, columns[i]}) > 0;
  }
  // A transaction on the target binds as the target does.
  std::vector<std::string> placeholders(columns.size(), "?");
  plan.statement = env.target.Rebind(fmt::format("INSERT INTO {} ({}) VALUES ({})", sql::QuotedIdentifier(t.name),
                                                 sql::QuotedIdentifierList(columns), text::Join(placeholders, ", ")));

  plan.convert = [is_bool, is_guid](sql::Args& args) {
    for (size_t i = 0; i < args.size(); ++i) {
      if (is_bool[i] && args[i].is_int64()) args[i] = db::Value::OfBool(args[i].int64() == 1);
      if (is_guid[i] && args[i].is_text() && !args[i].text().empty()) {
        Result<std::array<std::uint8_t, 16>> u = records::ParseUUID(args[i].text());
        if (u) args[i] = db::Value::OfBytes(std::string(u->begin(), u->end()));
      }
    }
  };
  out.rows = std::move(*rows);
  return out;
}

// Copies the opened table's rows into target (the target store, or a transaction on it); batches only
// where the rows may be committed apart.
Error CopyRowsInto(CopyEnv& env, WaitTable& t, OpenedTable& table, MigratorStore& target, bool batched) {
  return CopyPart(env, t, target, table.plan, table.rows, 0, batched,
                  env.sqlite_target ? kHeldBytesTowardSqlite : kHeldBytes, [] { return false; });
}

// A schema-version table's rows are deleted and copied in one transaction, so that the target holds
// version rows at every moment a run can stop.
//
// The source is opened (table) before the target, as ConnectionBudget asks of every holder.
Error CopyRows(CopyEnv& env, WaitTable& t, OpenedTable& table) {
  Error err;
  if (!IsSchemaVersionTable(t.name)) {
    err = CopyRowsInto(env, t, table, env.target, true);
  } else {
    Result<std::unique_ptr<MigratorTx>> tx = env.target.Begin(env.ctx);
    if (!tx) return tx.error();
    if (auto r = (*tx)->Exec(env.ctx, fmt::format("DELETE FROM {}", sql::QuotedIdentifier(t.name))); !r)
      err = r.error();
    if (!err) err = CopyRowsInto(env, t, table, **tx, false);
    if (!err) err = (*tx)->Commit();
    else IgnoreError((*tx)->Rollback(), "the error of the copy is the one reported");
  }
  if (!err) env.log.Write(fmt::format("Finished migration for table {}\n", t.name));
  return err;
}

// Starts the copy of one table whose dependencies have ended. A table large enough, batched toward
// PostgreSQL, is split into ranges handed to the group, and has ended when the last of them has;
// any other is copied here. The error is the table's, or none where its ranges report it.
Error StartTable(CopyEnv& env, const std::shared_ptr<WaitTable>& t, size_t position) {
  WaitTable& table = *t;
  env.log.Write(fmt::format("Starting migration for table {}\n", table.name));
  Result<OpenedTable> opened = OpenTable(env, table);
  Error err;
  if (!opened) {
    err = opened.error();
  } else {
    if (env.tasks && env.max_parts > 1 && !IsSchemaVersionTable(table.name) && table.rows > env.split_rows) {
      std::vector<std::int64_t> starts =
          RangeStarts(env.ctx, env.source, table.name, "rowid", table.rows, env.max_parts);
      if (!starts.empty()) {
        opened->rows.Close();  // the ranges need the source's connections
        auto split = std::make_shared<SplitTable>(env, t, position, std::move(opened->plan), std::move(starts));
        for (size_t k = 0; k < split->ranges(); ++k)
          env.tasks->Go(position, [split, k](const sync::Context&) { return split->CopyRange(k); });
        return {};
      }
    }
    err = CopyRows(env, table, *opened);
  }
  // The failure counts before the tables waiting for this one go on: they may well fail on its rows.
  if (err && env.tasks) env.tasks->MarkFailing(position);
  table.wg->Release();
  return err;
}

// The schema-version tables go first. The target's own rows in them are deleted before the copy, and a
// database without a version row cannot be opened again: a run that fails part-way (a full disk, a kill)
// must leave a target that the next run, with --drop-all, can still open and empty.
std::vector<std::shared_ptr<WaitTable>> CopyOrder(const WaitTables& entries) {
  std::set<std::string> first;
  for (const schema::TableSet* set : {&schema::MainTableSet(), &schema::MetricsTableSet()})
    for (const std::string& t : BookkeepingTables(*set)) first.insert(t);
  std::vector<std::shared_ptr<WaitTable>> order;
  for (const auto& [name, e] : entries)
    if (first.count(name)) order.push_back(e);
  for (const auto& [name, e] : entries)
    if (!first.count(name)) order.push_back(e);
  return order;
}

}  // namespace

Result<std::shared_ptr<MigrationLog>> MigrationLog::Create() {
  std::random_device rd;
  std::uniform_int_distribution<std::uint64_t> dist(0, 9999999999ULL);
  for (int attempt = 0;; ++attempt) {
    std::string name = "migration" + std::to_string(dist(rd));
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::shared_ptr<MigrationLog> log(new MigrationLog(fd, "./" + name));
      // The log stays open until the program ends, as the notes of a failed run are read afterwards.
      static std::mutex keep_mu;
      static std::vector<std::shared_ptr<MigrationLog>> keep;
      std::lock_guard lock(keep_mu);
      keep.push_back(log);
      return log;
    }
    if (errno != EEXIST || attempt > 100) return NewPathError("open", name, errno);
  }
}

MigrationLog::~MigrationLog() { ::close(fd_); }

void MigrationLog::Write(const std::string& note) { (void)!::write(fd_, note.data(), note.size()); }

Error DefaultMigrator::InsertData(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                                  const TableNames& tables, bool sqlite_target) {
  Result<std::shared_ptr<MigrationLog>> mlog = MigrationLog::Create();
  if (!mlog) {
    log::StdLogger().Printf("Migrating {} data to {}. This may take a few minutes...", source.DriverName(),
                            target.DriverName());
    return mlog.error();
  }
  return InsertData(ctx, source, target, tables, sqlite_target, std::move(*mlog));
}

Error DefaultMigrator::InsertData(const sync::Context& ctx, MigratorStore& source, MigratorStore& target,
                                  const TableNames& tables, bool sqlite_target, std::shared_ptr<MigrationLog> mlog) {
  log::LineLogger& out = log::StdLogger();
  out.Printf("Migrating {} data to {}. This may take a few minutes...", source.DriverName(), target.DriverName());
  out.Printf("Some migration logs will be written to {}. See this file for more details.", mlog->Path());
  std::optional<CopyConnection> sqlite_conn;
  if (sqlite_target) {
    target.PinConnection();
    if (auto r = target.Exec(ctx, "PRAGMA foreign_keys = OFF"); !r) return r.error();
    sqlite_conn.emplace(ctx, target);
  }

  size_t width = 0;
  for (const std::string& t : tables) width = std::max(width, t.size());
  ProgressDisplay display(width, ProgressDisplay::StdoutIsTerminal());

  WaitTables entries;
  for (const std::string& t : tables) {
    std::int64_t count = 0;
    if (Error err = source.Get(ctx, sql::Into(count), fmt::format("SELECT COUNT(*) FROM {}", sql::QuotedIdentifier(t))))
      return err;
    if (count <= 0) continue;
    auto e = std::make_shared<WaitTable>();
    e->name = t;
    e->rows = count;
    e->bar = display.AddBar(t, count);
    entries[t] = e;
  }
  if (Error err = SetUpDependencies(ctx, source, target, sqlite_target, entries, DependencyDirection::kForward))
    return err;

  // Each task (a table, or a range of one) holds one connection pair while it runs, so the budget
  // is the group's bound, and a large table is split into as many ranges as the budget holds pairs, up
  // to kMaxParts: alone it takes them all, beside others its ranges wait for the pairs they free.
  const std::int64_t max_parts = max_connections > 0 ? std::min(kMaxParts, max_connections) : kMaxParts;
  CopyEnv env{ctx,        source,    target,
              sqlite_target, *mlog, batch_rows,
              split_rows, max_parts, sqlite_conn ? &*sqlite_conn : nullptr,
              nullptr};
  const NoteWriter note = [&env](const std::string& n) { env.log.Write(n); };
  const std::vector<std::shared_ptr<WaitTable>> order = CopyOrder(entries);
  Error err;
  if (sqlite_target) {
    for (const auto& e : order) {
      WaitForDependencies(e, note);
      Error table_err = StartTable(env, e, 0);
      if (!err) err = std::move(table_err);
    }
    sqlite_conn->Restore(ctx);
    // Only reads follow (the verification), which the foreign-key switch does not concern.
    target.UnpinConnection();
  } else {
    // Every table goes on whatever another's fate (the ones depending on a failed table fail on its
    // missing rows); the failure reported is the one that happened first. A MaxOpenConnections of 0 is
    // the configuration's "no limit": the group is then unbounded, a thread for each table and range.
    sync::TaskGroup tasks(ctx, {.max_workers = max_connections > 0 ? static_cast<size_t>(max_connections) : 0,
                                .first_error = sync::TaskGroup::FirstError::kByTime,
                                .failure_cancels = false});
    env.tasks = &tasks;
    GoWhenReady(tasks, order, note,
                [&env](const std::shared_ptr<WaitTable>& t, size_t position, const sync::Context&) {
                  return StartTable(env, t, position);
                });
    err = tasks.Wait();
  }
  display.Wait();
  if (err) return err;

  if (!sqlite_target) {
    out.Print("Resetting primary key sequences...");
    if (target.DriverName() != sql::kPostgresDriver)
      return Error::New("Invalid target database for resetting sequences.");
    if (Error err = target.UpdateSequences(ctx)) return err;
    out.Print("Done resetting sequences.");
  }
  return {};
}

}  // namespace qv::migration
