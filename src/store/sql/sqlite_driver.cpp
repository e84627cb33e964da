#include "store/sql/sqlite_driver.h"

#include <sqlite3.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "store/sql/driver_names.h"
#include "store/sql/identifier.h"
#include "store/sql/plain_name.h"
#include "store/sql/sqlite_time.h"

namespace qv::sql {
namespace {

// ---- application functions

struct FunctionEntry {
  std::string name;
  int arg_count;
  bool deterministic;
  SqliteScalar fn;
};

std::mutex& FunctionsMutex() {
  static std::mutex mu;
  return mu;
}
// Entries are never removed, so connections may keep pointers to them.
std::deque<FunctionEntry>& Functions() {
  static std::deque<FunctionEntry> f;
  return f;
}

// ---- values

std::string TimeText(const db::Time& t) { return SqliteTimeText(t); }

db::Value ValueOfSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return db::Value::OfInt64(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return db::Value::OfFloat64(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return db::Value::OfText(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                           static_cast<size_t>(sqlite3_value_bytes(v))));
    case SQLITE_BLOB: {
      const void* p = sqlite3_value_blob(v);
      return db::Value::OfBytes(p ? std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v)))
                                  : std::string());
    }
    default: return db::Value::Null();
  }
}

void ResultOf(sqlite3_context* c, const db::Value& v) {
  switch (v.kind()) {
    case db::Value::Kind::kNull: sqlite3_result_null(c); break;
    case db::Value::Kind::kInt64: sqlite3_result_int64(c, v.int64()); break;
    case db::Value::Kind::kFloat64: sqlite3_result_double(c, v.float64()); break;
    case db::Value::Kind::kBool: sqlite3_result_int64(c, v.boolean() ? 1 : 0); break;
    case db::Value::Kind::kBytes:
      sqlite3_result_blob64(c, v.bytes().data(), v.bytes().size(), SQLITE_TRANSIENT);
      break;
    case db::Value::Kind::kText:
      sqlite3_result_text64(c, v.text().data(), v.text().size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case db::Value::Kind::kTime: {
      std::string s = TimeText(v.time());
      sqlite3_result_text64(c, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
}

void CallFunction(sqlite3_context* c, int argc, sqlite3_value** argv) {
  auto* entry = static_cast<const FunctionEntry*>(sqlite3_user_data(c));
  std::vector<db::Value> args;
  args.reserve(static_cast<size_t>(argc));
  for (int i = 0; i < argc; ++i) args.push_back(ValueOfSqlite(argv[i]));
  ResultOf(c, entry->fn(args));
}

// Texts and bytes are copied by SQLite unless the caller keeps them, and a time's text, unchanged,
// until the statement has run (keep: SQLITE_STATIC, with time_text the place that keeps a time's text).
int Bind(sqlite3_stmt* st, int index, const db::Value& v, sqlite3_destructor_type keep = SQLITE_TRANSIENT,
         std::string* time_text = nullptr) {
  switch (v.kind()) {
    case db::Value::Kind::kNull: return sqlite3_bind_null(st, index);
    case db::Value::Kind::kInt64: return sqlite3_bind_int64(st, index, v.int64());
    case db::Value::Kind::kFloat64: return sqlite3_bind_double(st, index, v.float64());
    case db::Value::Kind::kBool: return sqlite3_bind_int64(st, index, v.boolean() ? 1 : 0);
    case db::Value::Kind::kBytes:
      // A zero-length blob, not NULL, for empty bytes.
      return sqlite3_bind_blob64(st, index, v.bytes().empty() ? "" : v.bytes().data(), v.bytes().size(), keep);
    case db::Value::Kind::kText:
      return sqlite3_bind_text64(st, index, v.text().data(), v.text().size(), keep, SQLITE_UTF8);
    case db::Value::Kind::kTime: {
      std::string s = TimeText(v.time());
      if (!time_text) return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      *time_text = std::move(s);
      return sqlite3_bind_text64(st, index, time_text->data(), time_text->size(), keep, SQLITE_UTF8);
    }
  }
  return SQLITE_MISUSE;
}

enum class Declared { kOther, kTime, kBool };

Declared DeclaredKind(const char* decl) {
  if (!decl) return Declared::kOther;
  const std::string d = text::AsciiLower(decl);
  if (d == "date" || d == "datetime" || d == "timestamp") return Declared::kTime;
  if (d == "boolean" || d == "bool") return Declared::kBool;
  return Declared::kOther;
}

// An integer in a time column is a Unix time: seconds, or milliseconds when it is too large to be a
// plausible count of seconds.
db::Value UnixTimeValue(std::int64_t n) {
  constexpr std::int64_t kMillisAbove = 1'000'000'000'000;
  if (n > kMillisAbove || n < -kMillisAbove) {
    const std::int64_t s = n / 1000 - (n % 1000 < 0 ? 1 : 0);
    return db::Value::OfTime(time::Time::FromUnix(s, (n - s * 1000) * 1'000'000));
  }
  return db::Value::OfTime(time::Time::FromUnix(n));
}

// The fixed decoding table: the storage class gives the kind, refined by the declared type for times
// (text that parses, integers) and booleans (integers).
db::Value ColumnValue(sqlite3_stmt* st, int i, Declared declared) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: {
      std::int64_t n = sqlite3_column_int64(st, i);
      if (declared == Declared::kBool) return db::Value::OfBool(n != 0);
      if (declared == Declared::kTime) return UnixTimeValue(n);
      return db::Value::OfInt64(n);
    }
    case SQLITE_FLOAT: return db::Value::OfFloat64(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
      std::string s(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                    static_cast<size_t>(sqlite3_column_bytes(st, i)));
      if (declared == Declared::kTime) {
        if (std::optional<time::Time> t = ParseSqliteTime(s)) return db::Value::OfTime(*std::move(t));
      }
      return db::Value::OfText(std::move(s));
    }
    case SQLITE_BLOB: {
      const void* p = sqlite3_column_blob(st, i);
      int n = sqlite3_column_bytes(st, i);
      return db::Value::OfBytes(p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string());
    }
    default: return db::Value::Null();
  }
}

// ---- connection

class SqliteConn;

// Interrupts the connection's running statement when the context is cancelled.
class InterruptGuard {
 public:
  InterruptGuard(const sync::Context& ctx, sqlite3* db)
      : stop_(sync::AfterFunc(ctx, [db] { sqlite3_interrupt(db); })) {}
  ~InterruptGuard() { Release(); }
  void Release() {
    if (stop_) {
      stop_();
      stop_ = nullptr;
    }
  }

 private:
  std::function<bool()> stop_;
};

Error SqliteError(sqlite3* db, int rc, const sync::Context& ctx) {
  if ((rc & 0xff) == SQLITE_INTERRUPT && ctx.Err()) return ctx.Err();
  return Error::New(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// Arguments belong to one statement: in a text of several, a value could end up in a statement its
// caller never meant to run, so such a text is refused before any of it runs. Each statement is
// prepared, none run; blanks and comments after the first statement are no statement.
Error MultipleStatementsWithArgs(sqlite3* db, std::string_view query, const Args& args) {
  if (args.empty()) return {};
  const char* p = query.data();
  const char* end = query.data() + query.size();
  int statements = 0;
  while (p < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, p, static_cast<int>(end - p), &raw, &tail);
    sqlite3_finalize(raw);
    if (rc != SQLITE_OK && statements == 0) return {};  // the run reports the text's own error
    if (rc != SQLITE_OK || (raw && ++statements > 1))
      return Error::New("sql: a statement with arguments must be a single statement");
    p = tail;
  }
  return {};
}

struct StmtFree {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFree>;

class SqliteRows final : public RowSource {
 public:
  SqliteRows(sqlite3* db, Stmt st, const sync::Context& ctx)
      : db_(db), st_(std::move(st)), ctx_(ctx), guard_(std::make_unique<InterruptGuard>(ctx, db)) {
    auto names = std::make_shared<std::vector<std::string>>();
    int n = sqlite3_column_count(st_.get());
    for (int i = 0; i < n; ++i) {
      names->emplace_back(sqlite3_column_name(st_.get(), i));
      // A column's declared type is fixed for the statement: read once, not per row.
      declared_.push_back(DeclaredKind(sqlite3_column_decltype(st_.get(), i)));
    }
    columns_ = std::move(names);
  }
  ~SqliteRows() override { Close(); }

  std::shared_ptr<const std::vector<std::string>> Columns() const override { return columns_; }

  bool Next(std::vector<db::Value>& out) override {
    if (!st_) return false;
    int rc = sqlite3_step(st_.get());
    if (rc == SQLITE_ROW) {
      int n = sqlite3_column_count(st_.get());
      out.clear();
      out.reserve(static_cast<size_t>(n));  // a row taken by the caller leaves no room behind
      for (int i = 0; i < n; ++i) out.push_back(ColumnValue(st_.get(), i, declared_[static_cast<size_t>(i)]));
      return true;
    }
    if (rc != SQLITE_DONE) err_ = SqliteError(db_, rc, ctx_);
    Close();
    return false;
  }
  Error Err() const override { return err_; }
  void Close() override {
    st_.reset();
    guard_.reset();
  }

 private:
  sqlite3* db_;
  Stmt st_;
  sync::Context ctx_;
  std::unique_ptr<InterruptGuard> guard_;
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<Declared> declared_;
  Error err_;
};

// One batch: the INSERT prepared once and run for every row with that row's values bound.
class SqliteBatchWriter final : public BatchWriter {
 public:
  SqliteBatchWriter(sqlite3* db, Stmt st, const sync::Context& ctx)
      : db_(db), st_(std::move(st)), ctx_(ctx), guard_(ctx, db) {}

  // The row's values stay where they are until the step has run, so they are bound without a copy;
  // every value is bound afresh before the next step, and reset and finalize read no bound value.
  Error Add(const Args& row) override {
    sqlite3_stmt* st = st_.get();
    if (static_cast<size_t>(sqlite3_bind_parameter_count(st)) != row.size())
      return Errorf("sql: expected {} arguments, got {}", sqlite3_bind_parameter_count(st), row.size());
    time_texts_.resize(row.size());
    for (size_t i = 0; i < row.size(); ++i)
      if (int rc = Bind(st, static_cast<int>(i + 1), row[i], SQLITE_STATIC, &time_texts_[i]); rc != SQLITE_OK)
        return SqliteError(db_, rc, ctx_);
    int rc = sqlite3_step(st);
    while (rc == SQLITE_ROW) rc = sqlite3_step(st);
    Error err = rc == SQLITE_DONE ? Error() : SqliteError(db_, rc, ctx_);
    sqlite3_reset(st);
    return err;
  }
  Error Finish() override { return ctx_.Err(); }

 private:
  sqlite3* db_;
  Stmt st_;
  sync::Context ctx_;
  InterruptGuard guard_;
  std::vector<std::string> time_texts_;  // the texts of the bound row's times, one place per column
};

class SqliteBatchPlan final : public BatchPlan {
 public:
  SqliteBatchPlan(std::string statement, size_t columns) : statement_(std::move(statement)), columns_(columns) {}
  bool Fits(const Args& row) const override { return row.size() == columns_; }
  Result<std::unique_ptr<BatchWriter>> Start(const sync::Context& ctx, Conn& conn) override;

 private:
  std::string statement_;
  size_t columns_;
};

class SqliteConn final : public Conn {
 public:
  SqliteConn(sqlite3* db, std::string begin) : db_(db), begin_(std::move(begin)) {}
  ~SqliteConn() override { sqlite3_close_v2(db_); }

  Result<ExecResult> Exec(const sync::Context& ctx, std::string_view query, const Args& args) override {
    if (Error err = ctx.Err()) return err;
    if (Error err = MultipleStatementsWithArgs(db_, query, args)) return err;
    InterruptGuard guard(ctx, db_);
    const char* p = query.data();
    const char* end = query.data() + query.size();
    size_t next_arg = 0;
    ExecResult result;
    while (p < end) {
      sqlite3_stmt* raw = nullptr;
      const char* tail = nullptr;
      int rc = sqlite3_prepare_v2(db_, p, static_cast<int>(end - p), &raw, &tail);
      if (rc != SQLITE_OK) return SqliteError(db_, rc, ctx);
      p = tail;
      if (!raw) continue;  // white space or a comment
      Stmt st(raw);
      int want = sqlite3_bind_parameter_count(raw);
      for (int i = 1; i <= want; ++i) {
        if (next_arg >= args.size()) return Errorf("sql: expected {} arguments, got {}", next_arg + 1, args.size());
        if (int brc = Bind(raw, i, args[next_arg++]); brc != SQLITE_OK) return SqliteError(db_, brc, ctx);
      }
      while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) return SqliteError(db_, rc, ctx);
      result.rows_affected = sqlite3_changes64(db_);
      result.last_insert_id = sqlite3_last_insert_rowid(db_);
    }
    if (next_arg != args.size()) return Errorf("sql: expected {} arguments, got {}", next_arg, args.size());
    return result;
  }

  Result<std::unique_ptr<RowSource>> Query(const sync::Context& ctx, std::string_view query,
                                           const Args& args) override {
    if (Error err = ctx.Err()) return err;
    if (Error err = MultipleStatementsWithArgs(db_, query, args)) return err;
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, query.data(), static_cast<int>(query.size()), &raw, &tail);
    if (rc != SQLITE_OK) return SqliteError(db_, rc, ctx);
    if (!raw) return Error::New("sql: empty query");
    Stmt st(raw);
    int want = sqlite3_bind_parameter_count(raw);
    if (static_cast<size_t>(want) != args.size())
      return Errorf("sql: expected {} arguments, got {}", want, args.size());
    for (int i = 1; i <= want; ++i) {
      if (int brc = Bind(raw, i, args[static_cast<size_t>(i - 1)]); brc != SQLITE_OK)
        return SqliteError(db_, brc, ctx);
    }
    return std::unique_ptr<RowSource>(std::make_unique<SqliteRows>(db_, std::move(st), ctx));
  }

  Error Ping(const sync::Context& ctx) override { return ctx.Err(); }
  std::string BeginStatement() const override { return begin_; }
  bool Bad() const override { return false; }

  // The statement of the row-by-row copy; one that does not prepare gives no plan, so that the
  // row-by-row INSERT reports it.
  Result<std::unique_ptr<BatchPlan>> PlanBatches(const sync::Context& ctx, std::string_view table,
                                                 const std::vector<std::string>& columns) override {
    if (!PlainNames(table, columns)) return std::unique_ptr<BatchPlan>();
    if (Error err = ctx.Err()) return err;
    std::string statement = "INSERT INTO " + QuotedIdentifier(table) + " (" + QuotedIdentifierList(columns) +
                            ") VALUES (" + text::Join(std::vector<std::string>(columns.size(), "?"), ", ") + ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, statement.c_str(), static_cast<int>(statement.size()), &raw, nullptr) != SQLITE_OK) {
      sqlite3_finalize(raw);
      return std::unique_ptr<BatchPlan>();
    }
    sqlite3_finalize(raw);
    return std::unique_ptr<BatchPlan>(std::make_unique<SqliteBatchPlan>(std::move(statement), columns.size()));
  }

  Result<Stmt> Prepare(const sync::Context& ctx, const std::string& statement) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, statement.c_str(), static_cast<int>(statement.size()), &raw, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      return SqliteError(db_, rc, ctx);
    }
    return Stmt(raw);
  }
  sqlite3* Raw() const { return db_; }

 private:
  sqlite3* db_;
  std::string begin_;
};

Result<std::unique_ptr<BatchWriter>> SqliteBatchPlan::Start(const sync::Context& ctx, Conn& conn) {
  auto* lite = dynamic_cast<SqliteConn*>(&conn);
  if (!lite) return Error::New("sql: a SQLite batch on another engine's connection");
  if (Error err = ctx.Err()) return err;
  Result<Stmt> st = lite->Prepare(ctx, statement_);
  if (!st) return st.error();
  return std::unique_ptr<BatchWriter>(std::make_unique<SqliteBatchWriter>(lite->Raw(), std::move(*st), ctx));
}

class SqliteConnector final : public Connector {
 public:
  explicit SqliteConnector(SqliteAddress a) : address_(std::move(a)) {}
  std::string_view DriverName() const override { return kSqliteDriver; }

  Result<std::unique_ptr<Conn>> Connect(const sync::Context& ctx) override {
    if (Error err = ctx.Err()) return err;
    // SQLite's count of the memory it holds takes a process-wide mutex around every allocation and
    // release, a twentieth of a copy's writing; nothing here reads the count. The setting is taken only
    // before SQLite's first use, so a process where something else came first keeps the count.
    static const int unused_count = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    static_cast<void>(unused_count);
    sqlite3* db = nullptr;
    // Without SQLite's per-call mutex: the pool lends a connection to one holder at a time, and its
    // statements and cursors run on one thread at a time (a cursor may move to another thread, never be
    // shared). The one call from elsewhere, sqlite3_interrupt, is safe from any thread.
    int rc = sqlite3_open_v2(address_.path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      Error err = Error::New(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
      sqlite3_close_v2(db);
      return err;
    }
    auto conn = std::make_unique<SqliteConn>(db, address_.begin_statement);
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 5000);
    {
      std::lock_guard lock(FunctionsMutex());
      for (const FunctionEntry& f : Functions()) {
        int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        rc = sqlite3_create_function_v2(db, f.name.c_str(), f.arg_count, flags, const_cast<FunctionEntry*>(&f),
                                        CallFunction, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return Error::New(sqlite3_errmsg(db));
      }
    }
    for (const std::string& pragma : address_.pragmas) {
      Result<ExecResult> r = conn->Exec(ctx, "PRAGMA " + pragma, {});
      if (!r) return r.error();
    }
    return std::unique_ptr<Conn>(std::move(conn));
  }

 private:
  SqliteAddress address_;
};

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A pragma is run as SQL text, so only a name with an optional value in parentheses or after "=" is let
// through.
bool PlainPragma(std::string_view p) {
  if (p.empty()) return false;
  for (char c : p) {
    bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '(' || c == ')' || c == '\'' ||
              c == '=' || c == '-' || c == ' ' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<SqliteAddress> ParseSqliteAddress(std::string_view address) {
  if (!address.starts_with("file:")) return Errorf("invalid SQLite address: {}", address);
  std::string_view rest = address.substr(5);
  SqliteAddress out;
  // Our addresses always end with their parameters, so a "?" inside the path stays part of it.
  size_t q = rest.rfind('?');
  out.path = std::string(q == std::string_view::npos ? rest : rest.substr(0, q));
  if (q == std::string_view::npos) return out;
  for (std::string_view param : text::Split(rest.substr(q + 1), "&")) {
    if (param.empty()) continue;
    size_t eq = param.find('=');
    std::string key = PercentDecode(param.substr(0, eq));
    std::string value = eq == std::string_view::npos ? "" : PercentDecode(param.substr(eq + 1));
    if (key == "_txlock") {
      if (value == "immediate") out.begin_statement = "BEGIN IMMEDIATE";
      else if (value == "deferred") out.begin_statement = "BEGIN DEFERRED";
      else if (value == "exclusive") out.begin_statement = "BEGIN EXCLUSIVE";
      else return Errorf("unknown _txlock value: {}", value);
    } else if (key == "_pragma") {
      if (!PlainPragma(value)) return Errorf("invalid pragma: {}", value);
      out.pragmas.push_back(value);
    } else {
      return Errorf("unsupported SQLite address parameter: {}", key);
    }
  }
  return out;
}

void RegisterSqliteFunction(std::string name, int arg_count, bool deterministic, SqliteScalar fn) {
  std::lock_guard lock(FunctionsMutex());
  for (FunctionEntry& f : Functions()) {
    if (f.name == name && f.arg_count == arg_count) {
      // Functions are registered at start-up, before any connection exists that could be calling it.
      f.deterministic = deterministic;
      f.fn = std::move(fn);
      return;
    }
  }
  Functions().push_back({std::move(name), arg_count, deterministic, std::move(fn)});
}

Result<std::unique_ptr<DB>> OpenSqlite(std::string_view address) {
  Result<SqliteAddress> a = ParseSqliteAddress(address);
  if (!a) return a.error();
  return std::make_unique<DB>(std::make_unique<SqliteConnector>(std::move(*a)));
}

}  // namespace qv::sql
