#include "store/sql/pg_driver.h"

#include <libpq-fe.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "foundation/text/hex.h"
#include "foundation/text/strings.h"
#include "store/sql/driver_names.h"
#include "store/sql/identifier.h"
#include "store/sql/pg_copy_encoding.h"
#include "store/sql/pg_text_form.h"
#include "store/sql/pg_time.h"
#include "store/sql/plain_name.h"

namespace qv::sql {
namespace {

// Type numbers of the built-in types the decoding table names.
enum : Oid {
  kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26,
  kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTimestamp = 1114, kTimestamptz = 1184, kUuid = 2950,
};

struct ResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultFree>;

std::string TrimMessage(const char* m) {
  std::string s = m ? m : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

Error ResultError(const PGresult* r, PGconn* conn) {
  const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (!primary) return Error::New(TrimMessage(r ? PQresultErrorMessage(r) : PQerrorMessage(conn)));
  auto d = std::make_shared<PgError>();
  const char* sev = PQresultErrorField(r, PG_DIAG_SEVERITY);
  const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
  d->severity = sev ? sev : "ERROR";
  d->code = code ? code : "";
  d->message = primary;
  std::string text = fmt::format("{}: {} (SQLSTATE {})", d->severity, d->message, d->code);
  return Error::WithDetail(std::move(text), std::move(d));
}

// ---- decoding table

bool DecodeHex(std::string_view s, std::string& out) {
  Result<std::string> bytes = text::HexDecode(s);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

double ParseFloat(std::string_view s) {
  if (s == "NaN") return std::nan("");
  if (s == "Infinity") return HUGE_VAL;
  if (s == "-Infinity") return -HUGE_VAL;
  return std::strtod(std::string(s).c_str(), nullptr);
}

db::Value Decode(Oid type, std::string_view s) {
  switch (type) {
    case kBool: return db::Value::OfBool(s == "t");
    case kInt2: case kInt4: case kInt8: case kOid:
      return db::Value::OfInt64(std::strtoll(std::string(s).c_str(), nullptr, 10));
    case kFloat4: case kFloat8: return db::Value::OfFloat64(ParseFloat(s));
    case kBytea: {
      std::string bytes;
      if (s.starts_with("\\x") && DecodeHex(s.substr(2), bytes)) return db::Value::OfBytes(std::move(bytes));
      return db::Value::OfBytes(std::string(s));
    }
    case kUuid: {
      std::string hex, bytes;
      for (char c : s)
        if (c != '-') hex += c;
      if (DecodeHex(hex, bytes) && bytes.size() == 16) return db::Value::OfBytes(std::move(bytes));
      return db::Value::OfText(std::string(s));
    }
    case kDate: case kTimestamp: case kTimestamptz:
      if (std::optional<time::Time> t = ParsePgTime(s)) return db::Value::OfTime(*std::move(t));
      return db::Value::OfText(std::string(s));  // infinity
    default: return db::Value::OfText(std::string(s));
  }
}

// ---- parameters

struct EncodedArgs {
  std::vector<std::string> storage;
  std::vector<const char*> values;
  std::vector<int> lengths, formats;
};

EncodedArgs Encode(const Args& args) {
  EncodedArgs e;
  e.storage.resize(args.size());
  e.values.resize(args.size());
  e.lengths.resize(args.size());
  e.formats.resize(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    const db::Value& v = args[i];
    bool null = false;
    switch (v.kind()) {
      case db::Value::Kind::kNull: null = true; break;
      case db::Value::Kind::kInt64: e.storage[i] = std::to_string(v.int64()); break;
      case db::Value::Kind::kFloat64: e.storage[i] = PgFloatParam(v.float64()); break;
      case db::Value::Kind::kBool: e.storage[i] = v.boolean() ? "true" : "false"; break;
      case db::Value::Kind::kText: e.storage[i] = v.text(); break;
      case db::Value::Kind::kBytes:
        e.storage[i] = v.bytes();
        e.formats[i] = 1;
        break;
      case db::Value::Kind::kTime: e.storage[i] = PgTimeParam(v.time()); break;
    }
    e.values[i] = null ? nullptr : e.storage[i].c_str();
    e.lengths[i] = static_cast<int>(e.storage[i].size());
  }
  return e;
}

// Sends a cancel request for the connection's running statement when the context is cancelled.
class CancelGuard {
 public:
  CancelGuard(const sync::Context& ctx, PGconn* conn) {
    std::shared_ptr<PGcancel> cancel(PQgetCancel(conn), [](PGcancel* c) {
      if (c) PQfreeCancel(c);
    });
    stop_ = sync::AfterFunc(ctx, [cancel] {
      char buf[256];
      if (cancel) PQcancel(cancel.get(), buf, sizeof buf);
    });
  }
  ~CancelGuard() {
    if (stop_) stop_();
  }
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;

 private:
  std::function<bool()> stop_;
};

// Reads what is left of the current statement's results so that the connection is ready again.
void Drain(PGconn* conn) {
  while (PGresult* r = PQgetResult(conn)) PQclear(r);
}

class PgRows final : public RowSource {
 public:
  PgRows(PGconn* conn, const sync::Context& ctx)
      : conn_(conn), ctx_(ctx), guard_(std::make_unique<CancelGuard>(ctx, conn)) {}
  ~PgRows() override { Close(); }

  // Reads the first result so that the columns are known (also for an empty result).
  Error Start() {
    if (!Fetch()) return err_;
    return {};
  }

  std::shared_ptr<const std::vector<std::string>> Columns() const override { return columns_; }

  bool Next(std::vector<db::Value>& out) override {
    if (!pending_ && (done_ || !Fetch())) return false;
    if (!pending_) return false;
    PgResult r = std::move(pending_);
    int n = PQnfields(r.get());
    out.clear();
    out.reserve(static_cast<size_t>(n));  // a row taken by the caller leaves no room behind
    for (int i = 0; i < n; ++i) {
      if (PQgetisnull(r.get(), 0, i)) {
        out.push_back(db::Value::Null());
      } else {
        out.push_back(Decode(PQftype(r.get(), i),
                             std::string_view(PQgetvalue(r.get(), 0, i), static_cast<size_t>(PQgetlength(r.get(), 0, i)))));
      }
    }
    return true;
  }

  Error Err() const override { return err_; }

  void Close() override {
    if (!done_) {
      Drain(conn_);
      done_ = true;
    }
    pending_.reset();
    guard_.reset();
  }

 private:
  // Takes the next result: a row is kept pending; the end or an error finishes the statement.
  bool Fetch() {
    PgResult r(PQgetResult(conn_));
    if (!r) {
      done_ = true;
      return false;
    }
    ExecStatusType st = PQresultStatus(r.get());
    if (!columns_ && (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK)) {
      auto names = std::make_shared<std::vector<std::string>>();
      for (int i = 0; i < PQnfields(r.get()); ++i) names->emplace_back(PQfname(r.get(), i));
      columns_ = std::move(names);
    }
    if (st == PGRES_SINGLE_TUPLE) {
      pending_ = std::move(r);
      return true;
    }
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK && st != PGRES_EMPTY_QUERY) err_ = ctx_.Err() ? ctx_.Err() : ResultError(r.get(), conn_);
    if (!columns_) columns_ = std::make_shared<std::vector<std::string>>();
    Drain(conn_);
    done_ = true;
    return false;
  }

  PGconn* conn_;
  sync::Context ctx_;
  std::unique_ptr<CancelGuard> guard_;
  std::shared_ptr<const std::vector<std::string>> columns_;
  PgResult pending_;
  bool done_ = false;
  Error err_;
};

// One batch: a binary COPY into the table, its data sent in blocks of a few hundred kilobytes.
class PgCopyWriter final : public BatchWriter {
 public:
  PgCopyWriter(PGconn* conn, const sync::Context& ctx, const std::vector<Oid>& types)
      : conn_(conn), ctx_(ctx), types_(types), guard_(std::make_unique<CancelGuard>(ctx, conn)) {
    buffer_ = PgCopyHeader();
  }
  ~PgCopyWriter() override {
    if (!ended_) {
      // An abandoned batch: the server fails the COPY and its transaction is rolled back by the owner.
      PQputCopyEnd(conn_, "batch abandoned");
      Drain(conn_);
    }
  }

  Error Start(const std::string& statement) {
    PgResult r(PQexec(conn_, statement.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COPY_IN) {
      ended_ = true;
      Error err = ctx_.Err() ? ctx_.Err() : ResultError(r.get(), conn_);
      Drain(conn_);
      return err;
    }
    return {};
  }

  Error Add(const Args& row) override {
    AppendPgCopyRow(types_, row, buffer_);
    if (buffer_.size() >= kBlock) return Flush();
    return {};
  }

  Error Finish() override {
    buffer_ += PgCopyTrailer();
    if (Error err = Flush()) return err;
    ended_ = true;
    if (PQputCopyEnd(conn_, nullptr) != 1) return Error::New(TrimMessage(PQerrorMessage(conn_)));
    Error first;
    while (PGresult* raw = PQgetResult(conn_)) {
      PgResult r(raw);
      if (PQresultStatus(raw) != PGRES_COMMAND_OK && !first) first = ResultError(raw, conn_);
    }
    if (first) return ctx_.Err() ? ctx_.Err() : first;
    return {};
  }

 private:
  static constexpr size_t kBlock = 256 * 1024;

  Error Flush() {
    if (buffer_.empty()) return {};
    if (PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1) {
      Error err = ctx_.Err() ? ctx_.Err() : Error::New(TrimMessage(PQerrorMessage(conn_)));
      return err;
    }
    buffer_.clear();
    return {};
  }

  PGconn* conn_;
  sync::Context ctx_;
  const std::vector<Oid>& types_;
  std::unique_ptr<CancelGuard> guard_;
  std::string buffer_;
  bool ended_ = false;
};

class PgConn;

class PgCopyPlan final : public BatchPlan {
 public:
  PgCopyPlan(std::string statement, std::vector<Oid> types) : statement_(std::move(statement)), types_(std::move(types)) {}
  bool Fits(const Args& row) const override { return PgCopyRowFits(types_, row); }
  Result<std::unique_ptr<BatchWriter>> Start(const sync::Context& ctx, Conn& conn) override;

 private:
  std::string statement_;
  std::vector<Oid> types_;
};

class PgConn final : public Conn {
 public:
  explicit PgConn(PGconn* conn) : conn_(conn) {}
  ~PgConn() override { PQfinish(conn_); }

  Result<ExecResult> Exec(const sync::Context& ctx, std::string_view query, const Args& args) override {
    if (Error err = ctx.Err()) return err;
    CancelGuard guard(ctx, conn_);
    std::string q(query);
    int sent;
    if (args.empty()) {
      sent = PQsendQuery(conn_, q.c_str());
    } else {
      EncodedArgs e = Encode(args);
      sent = PQsendQueryParams(conn_, q.c_str(), static_cast<int>(args.size()), nullptr, e.values.data(),
                               e.lengths.data(), e.formats.data(), 0);
    }
    if (!sent) return Error::New(TrimMessage(PQerrorMessage(conn_)));
    ExecResult out;
    Error first;
    while (PGresult* raw = PQgetResult(conn_)) {
      PgResult r(raw);
      ExecStatusType st = PQresultStatus(raw);
      if (st == PGRES_EMPTY_QUERY) continue;  // a script of comments only
      if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
        const char* n = PQcmdTuples(raw);
        out.rows_affected = (n && *n) ? std::strtoll(n, nullptr, 10) : 0;
      } else if (!first) {
        first = ResultError(raw, conn_);
      }
    }
    if (first) return ctx.Err() ? ctx.Err() : first;
    return out;
  }

  Result<std::unique_ptr<RowSource>> Query(const sync::Context& ctx, std::string_view query,
                                           const Args& args) override {
    if (Error err = ctx.Err()) return err;
    std::string q(query);
    EncodedArgs e = Encode(args);
    if (!PQsendQueryParams(conn_, q.c_str(), static_cast<int>(args.size()), nullptr, e.values.data(),
                           e.lengths.data(), e.formats.data(), 0))
      return Error::New(TrimMessage(PQerrorMessage(conn_)));
    PQsetSingleRowMode(conn_);
    auto rows = std::make_unique<PgRows>(conn_, ctx);
    if (Error err = rows->Start()) return err;
    return std::unique_ptr<RowSource>(std::move(rows));
  }

  Error Ping(const sync::Context& ctx) override {
    Result<ExecResult> r = Exec(ctx, "SELECT 1", {});
    return r ? Error() : r.error();
  }
  std::string BeginStatement() const override { return "BEGIN"; }
  bool Bad() const override { return PQstatus(conn_) == CONNECTION_BAD; }

  // Any table or column the server does not know gives no plan: the row-by-row INSERT then reports it.
  Result<std::unique_ptr<BatchPlan>> PlanBatches(const sync::Context& ctx, std::string_view table,
                                                 const std::vector<std::string>& columns) override {
    if (!PlainNames(table, columns)) return std::unique_ptr<BatchPlan>();
    if (Error err = ctx.Err()) return err;
    const std::string list = QuotedIdentifierList(columns);
    CancelGuard guard(ctx, conn_);
    PgResult r(PQexec(conn_, fmt::format("SELECT {} FROM {} LIMIT 0", list, QuotedIdentifier(table)).c_str()));
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQnfields(r.get()) != static_cast<int>(columns.size())) {
      Drain(conn_);
      return std::unique_ptr<BatchPlan>();
    }
    std::vector<Oid> types;
    for (int i = 0; i < PQnfields(r.get()); ++i) types.push_back(PQftype(r.get(), i));
    Drain(conn_);
    return std::unique_ptr<BatchPlan>(std::make_unique<PgCopyPlan>(
        fmt::format("COPY {} ({}) FROM STDIN (FORMAT binary)", QuotedIdentifier(table), list), std::move(types)));
  }

  PGconn* Raw() const { return conn_; }

 private:
  PGconn* conn_;
};

Result<std::unique_ptr<BatchWriter>> PgCopyPlan::Start(const sync::Context& ctx, Conn& conn) {
  auto* pg = dynamic_cast<PgConn*>(&conn);
  if (!pg) return Error::New("sql: a PostgreSQL batch on another engine's connection");
  if (Error err = ctx.Err()) return err;
  auto w = std::make_unique<PgCopyWriter>(pg->Raw(), ctx, types_);
  if (Error err = w->Start(statement_)) return err;
  return std::unique_ptr<BatchWriter>(std::move(w));
}

class PgConnector final : public Connector {
 public:
  explicit PgConnector(PgConnConfig c) : config_(std::move(c)) {}
  std::string_view DriverName() const override { return kPostgresDriver; }

  Result<std::unique_ptr<Conn>> Connect(const sync::Context& ctx) override {
    if (Error err = ctx.Err()) return err;
    std::map<std::string, std::string> params = config_.params;
    if (config_.before_connect) {
      if (Error err = config_.before_connect(ctx, params)) return err;
    }
    if (!params.count("connect_timeout")) {
      if (auto deadline = ctx.Deadline()) {
        auto left = std::chrono::duration_cast<std::chrono::seconds>(*deadline - sync::Clock::now()).count();
        params["connect_timeout"] = std::to_string(std::max<long long>(left, 2));
      }
    }
    if (!params.count("client_encoding")) params["client_encoding"] = "UTF8";
    std::vector<const char*> keys, values;
    for (const auto& [k, v] : params) {
      keys.push_back(k.c_str());
      values.push_back(v.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* raw = PQconnectdbParams(keys.data(), values.data(), 0);
    if (!raw) return Error::New("out of memory");
    auto conn = std::make_unique<PgConn>(raw);
    // The server's notices (a table that did not exist for DROP ... IF EXISTS, say) are not ours to
    // print on the program's standard error.
    PQsetNoticeProcessor(raw, [](void*, const char*) {}, nullptr);
    if (PQstatus(raw) != CONNECTION_OK) return Error::New(TrimMessage(PQerrorMessage(raw)));
    if (Error err = ctx.Err()) return err;
    // Times come back in one zone and one style, which the decoding table reads.
    Result<ExecResult> r = conn->Exec(ctx, "SET TimeZone = 'UTC'; SET DateStyle = 'ISO, MDY'", {});
    if (!r) return r.error();
    return std::unique_ptr<Conn>(std::move(conn));
  }

 private:
  PgConnConfig config_;
};

}  // namespace

std::string PgErrorCode(const Error& err) {
  const PgError* e = err.As<PgError>();
  return e ? e->code : "";
}

Result<PgConnConfig> ParsePgConnString(std::string_view conninfo) {
  char* msg = nullptr;
  std::string text(conninfo);
  PQconninfoOption* opts = PQconninfoParse(text.c_str(), &msg);
  if (!opts) {
    std::string m = TrimMessage(msg ? msg : "invalid connection string");
    if (msg) PQfreemem(msg);
    return Errorf("cannot parse connection string: {}", m);
  }
  PgConnConfig out;
  for (PQconninfoOption* o = opts; o->keyword; ++o) {
    if (o->val) out.params[o->keyword] = o->val;
  }
  PQconninfoFree(opts);
  return out;
}

Result<std::unique_ptr<DB>> OpenPostgres(PgConnConfig config) {
  return std::make_unique<DB>(std::make_unique<PgConnector>(std::move(config)));
}

}  // namespace qv::sql
