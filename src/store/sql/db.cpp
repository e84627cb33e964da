#include "store/sql/db.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "store/sql/rebind.h"

namespace qv::sql {

const Error& ErrNoRows() {
  static const Error e = Error::New("sql: no rows in result set");
  return e;
}
const Error& ErrTxDone() {
  static const Error e = Error::New("sql: transaction has already been committed or rolled back");
  return e;
}
const Error& ErrConnDone() {
  static const Error e = Error::New("sql: database is closed");
  return e;
}

namespace detail {

using SteadyClock = std::chrono::steady_clock;

struct Pool {
  explicit Pool(std::unique_ptr<Connector> c) : connector(std::move(c)) {}

  struct Idle {
    std::unique_ptr<Conn> conn;
    SteadyClock::time_point created;
  };

  std::unique_ptr<Connector> connector;
  mutable std::mutex mu;
  std::condition_variable freed;
  std::deque<Idle> idle;
  int open = 0;  // idle and busy
  int max_open = 0;
  int max_idle = 2;
  std::chrono::nanoseconds max_lifetime{0};
  bool closed = false;

  bool Expired(SteadyClock::time_point created) const {
    return max_lifetime.count() > 0 && SteadyClock::now() - created >= max_lifetime;
  }

  // With mu held: drops idle connections beyond the limit. The dropped ones are closed by the caller
  // outside the lock.
  void TrimLocked(std::vector<std::unique_ptr<Conn>>& out) {
    int keep = max_idle > 0 ? max_idle : 0;
    while (static_cast<int>(idle.size()) > keep) {
      out.push_back(std::move(idle.front().conn));
      idle.pop_front();
      --open;
    }
  }
};

struct Lease {
  std::shared_ptr<Pool> pool;
  std::unique_ptr<Conn> conn;
  SteadyClock::time_point created;

  Lease(std::shared_ptr<Pool> p, std::unique_ptr<Conn> c, SteadyClock::time_point t)
      : pool(std::move(p)), conn(std::move(c)), created(t) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  ~Lease() {
    std::unique_ptr<Conn> drop;
    {
      std::lock_guard lock(pool->mu);
      if (pool->closed || conn->Bad() || pool->Expired(created) || pool->max_idle <= 0 ||
          static_cast<int>(pool->idle.size()) >= pool->max_idle) {
        drop = std::move(conn);
        --pool->open;
      } else {
        pool->idle.push_back({std::move(conn), created});
      }
    }
    pool->freed.notify_one();
  }
};

}  // namespace detail

using detail::Lease;
using detail::Pool;

// ---- Rows

Rows::Rows(std::unique_ptr<Lease> lease, std::unique_ptr<RowSource> source)
    : lease_(std::move(lease)), source_(std::move(source)) {
  row_.columns = source_->Columns();
  if (!row_.columns) row_.columns = std::make_shared<std::vector<std::string>>();
}
Rows::Rows() = default;
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() { Close(); }

bool Rows::Next() {
  if (!source_) return false;
  if (source_->Next(row_.values)) {
    if (!row_.columns) row_.columns = source_->Columns();
    return true;
  }
  err_ = source_->Err();
  Close();
  return false;
}

void Rows::Close() {
  if (source_) {
    source_->Close();
    source_.reset();
  }
  lease_.reset();
}

// ---- Queryer

std::string Queryer::Rebind(std::string_view query) const { return sql::Rebind(DriverName(), query); }

Error Queryer::Get(const sync::Context& ctx, const RowScanner& into, std::string_view query, const Args& args) {
  Result<Rows> rows = Query(ctx, query, args);
  if (!rows) return rows.error();
  if (!rows->Next()) return rows->Err() ? rows->Err() : ErrNoRows();
  Error err = into(rows->Current());
  rows->Close();
  return err;
}

Error Queryer::Select(const sync::Context& ctx, const RowScanner& each, std::string_view query, const Args& args) {
  Result<Rows> rows = Query(ctx, query, args);
  if (!rows) return rows.error();
  while (rows->Next()) {
    if (Error err = each(rows->Current())) return err;
  }
  return rows->Err();
}

// ---- Tx

Tx::Tx(std::unique_ptr<Lease> lease, std::string driver) : lease_(std::move(lease)), driver_(std::move(driver)) {}

Tx::~Tx() {
  if (lease_) IgnoreError(Rollback(), "a transaction dropped unfinished has no one to report to");
}

Result<ExecResult> Tx::Exec(const sync::Context& ctx, std::string_view query, const Args& args) {
  if (!lease_) return ErrTxDone();
  return lease_->conn->Exec(ctx, query, args);
}

Result<Rows> Tx::Query(const sync::Context& ctx, std::string_view query, const Args& args) {
  if (!lease_) return ErrTxDone();
  Result<std::unique_ptr<RowSource>> src = lease_->conn->Query(ctx, query, args);
  if (!src) return src.error();
  // The cursor must not hand the transaction's connection back to the pool.
  return Rows(nullptr, std::move(*src));
}

Error Tx::Finish(std::string_view statement) {
  if (!lease_) return ErrTxDone();
  std::unique_ptr<Lease> lease = std::move(lease_);
  Result<ExecResult> r = lease->conn->Exec(sync::Background(), statement, {});
  return r ? Error() : r.error();
}

Error Tx::Commit() { return Finish("COMMIT"); }
Error Tx::Rollback() { return Finish("ROLLBACK"); }

// ---- DB

DB::DB(std::unique_ptr<Connector> connector) : pool_(std::make_shared<Pool>(std::move(connector))) {}

DB::~DB() { IgnoreError(Close(), "a handle dropped unclosed has no one to report to"); }

std::string_view DB::DriverName() const { return pool_->connector->DriverName(); }

Result<std::unique_ptr<Lease>> DB::Acquire(const sync::Context& ctx) { return Acquire(pool_, ctx); }

Result<std::unique_ptr<Lease>> DB::Acquire(const std::shared_ptr<Pool>& pool_, const sync::Context& ctx) {
  std::vector<std::unique_ptr<Conn>> expired;
  std::unique_lock lock(pool_->mu);
  for (;;) {
    if (pool_->closed) return ErrConnDone();
    if (Error err = ctx.Err()) return err;
    while (!pool_->idle.empty()) {
      Pool::Idle idle = std::move(pool_->idle.back());
      pool_->idle.pop_back();
      if (pool_->Expired(idle.created) || idle.conn->Bad()) {
        expired.push_back(std::move(idle.conn));
        --pool_->open;
        continue;
      }
      lock.unlock();
      expired.clear();
      return std::make_unique<Lease>(pool_, std::move(idle.conn), idle.created);
    }
    if (pool_->max_open <= 0 || pool_->open < pool_->max_open) break;
    // All connections are busy: wait for one to come back, watching the context.
    pool_->freed.wait_for(lock, std::chrono::milliseconds(20));
  }
  ++pool_->open;
  lock.unlock();
  expired.clear();
  Result<std::unique_ptr<Conn>> conn = pool_->connector->Connect(ctx);
  if (!conn) {
    {
      std::lock_guard relock(pool_->mu);
      --pool_->open;
    }
    pool_->freed.notify_one();
    return conn.error();
  }
  return std::make_unique<Lease>(pool_, std::move(*conn), detail::SteadyClock::now());
}

Error DB::Ping(const sync::Context& ctx) {
  Result<std::unique_ptr<Lease>> lease = Acquire(ctx);
  if (!lease) return lease.error();
  return (*lease)->conn->Ping(ctx);
}

Result<ExecResult> DB::Exec(const sync::Context& ctx, std::string_view query, const Args& args) {
  Result<std::unique_ptr<Lease>> lease = Acquire(ctx);
  if (!lease) return lease.error();
  return (*lease)->conn->Exec(ctx, query, args);
}

Result<Rows> DB::Query(const sync::Context& ctx, std::string_view query, const Args& args) {
  Result<std::unique_ptr<Lease>> lease = Acquire(ctx);
  if (!lease) return lease.error();
  Result<std::unique_ptr<RowSource>> src = (*lease)->conn->Query(ctx, query, args);
  if (!src) return src.error();
  return Rows(std::move(*lease), std::move(*src));
}

Result<std::unique_ptr<Tx>> DB::Begin(const sync::Context& ctx) {
  Result<std::unique_ptr<Lease>> lease = Acquire(ctx);
  if (!lease) return lease.error();
  Result<ExecResult> r = (*lease)->conn->Exec(ctx, (*lease)->conn->BeginStatement(), {});
  if (!r) return r.error();
  return std::make_unique<Tx>(std::move(*lease), std::string(DriverName()));
}

Result<std::unique_ptr<BatchInserter>> DB::BatchInsert(const sync::Context& ctx, std::string_view table,
                                                       const std::vector<std::string>& columns) {
  Result<std::unique_ptr<Lease>> lease = Acquire(ctx);
  if (!lease) return lease.error();
  Result<std::unique_ptr<BatchPlan>> plan = (*lease)->conn->PlanBatches(ctx, table, columns);
  if (!plan) return plan.error();
  if (!*plan) return std::unique_ptr<BatchInserter>();
  return std::make_unique<BatchInserter>(pool_, std::move(*plan));
}

// ---- BatchInserter

BatchInserter::BatchInserter(std::shared_ptr<Pool> pool, std::unique_ptr<BatchPlan> plan)
    : pool_(std::move(pool)), plan_(std::move(plan)) {}

BatchInserter::~BatchInserter() { Rollback(); }

Error BatchInserter::Begin(const sync::Context& ctx) {
  if (lease_) return Error::New("sql: a batch is already open");
  Result<std::unique_ptr<Lease>> lease = DB::Acquire(pool_, ctx);
  if (!lease) return lease.error();
  Conn& conn = *(*lease)->conn;
  if (Result<ExecResult> r = conn.Exec(ctx, conn.BeginStatement(), {}); !r) return r.error();
  lease_ = std::move(*lease);
  Result<std::unique_ptr<BatchWriter>> w = plan_->Start(ctx, conn);
  if (!w) {
    Rollback();
    return w.error();
  }
  writer_ = std::move(*w);
  return {};
}

Error BatchInserter::Add(const Args& row) {
  if (!writer_) return ErrTxDone();
  return writer_->Add(row);
}

Error BatchInserter::Commit() {
  if (!writer_) return ErrTxDone();
  Error err = writer_->Finish();
  writer_.reset();
  if (!err) {
    Result<ExecResult> r = lease_->conn->Exec(sync::Background(), "COMMIT", {});
    if (r) {
      lease_.reset();
      return {};
    }
    err = r.error();
  }
  Rollback();
  return err;
}

void BatchInserter::Rollback() {
  writer_.reset();  // a writer left unfinished abandons its statement
  if (!lease_) return;
  // After a failed COMMIT the transaction may already be gone; the ROLLBACK is then a no-op.
  IgnoreError(lease_->conn->Exec(sync::Background(), "ROLLBACK", {}), "the insert's own failure is the one reported");
  lease_.reset();
}

Error DB::Close() {
  std::deque<Pool::Idle> idle;
  {
    std::lock_guard lock(pool_->mu);
    pool_->closed = true;
    pool_->open -= static_cast<int>(pool_->idle.size());
    idle.swap(pool_->idle);
  }
  pool_->freed.notify_all();
  return {};
}

void DB::SetMaxOpenConns(int n) {
  std::lock_guard lock(pool_->mu);
  pool_->max_open = n;
  if (n > 0 && pool_->max_idle > n) pool_->max_idle = n;
}

void DB::SetMaxIdleConns(int n) {
  std::vector<std::unique_ptr<Conn>> drop;
  std::lock_guard lock(pool_->mu);
  pool_->max_idle = n;
  if (pool_->max_open > 0 && pool_->max_idle > pool_->max_open) pool_->max_idle = pool_->max_open;
  pool_->TrimLocked(drop);
}

void DB::SetConnMaxLifetime(std::chrono::nanoseconds d) {
  std::lock_guard lock(pool_->mu);
  pool_->max_lifetime = d;
}

int DB::MaxOpenConns() const {
  std::lock_guard lock(pool_->mu);
  return pool_->max_open;
}

int DB::MaxIdleConns() const {
  std::lock_guard lock(pool_->mu);
  return pool_->max_idle;
}

std::chrono::nanoseconds DB::ConnMaxLifetime() const {
  std::lock_guard lock(pool_->mu);
  return pool_->max_lifetime;
}

int DB::OpenConnections() const {
  std::lock_guard lock(pool_->mu);
  return pool_->open;
}

int DB::IdleConnections() const {
  std::lock_guard lock(pool_->mu);
  return static_cast<int>(pool_->idle.size());
}

}  // namespace qv::sql
