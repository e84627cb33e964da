// How the copy and the verification split a large table into contiguous key ranges worked on side by
// side: the connections shared by every table at work, so that a split table takes only what the others
// leave, and the condition that picks out one range.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/sync/context.h"
#include "store/migration/migrator_store.h"
#include "store/sql/args.h"

namespace qv::migration {

// The connections every table at work shares, counted in pairs: a pair is one source connection and
// one target connection, handed out together or not at all. Whoever holds pairs opens the source side
// of each before its target side (every table, every part and range): a holder waiting for a target
// connection then always waits on holders that have their source connections and can finish, where a
// holder of the target's last connection waiting for the source's would wait for ever on one holding the
// source's last while it waits for the target's. A table that gets no pair still goes on (its store
// waits for a connection), so a budget of one never stalls.
class ConnectionBudget {
 public:
  // Pairs taken from a budget; they go back when the lease ends, on every way out.
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& o) noexcept : budget_(std::exchange(o.budget_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    Lease& operator=(Lease&& o) noexcept {
      if (this != &o) {
        Release();
        budget_ = std::exchange(o.budget_, nullptr);
        n_ = std::exchange(o.n_, 0);
      }
      return *this;
    }
    ~Lease() { Release(); }

    std::int64_t count() const { return n_; }
    // Adds the pairs of another lease of the same budget to this one.
    void Join(Lease&& more) {
      if (!budget_) budget_ = more.budget_;
      n_ += std::exchange(more.n_, 0);
      more.budget_ = nullptr;
    }
    // Gives the pairs back now.
    void Release() {
      if (budget_ && n_ > 0) budget_->Give(n_);
      budget_ = nullptr;
      n_ = 0;
    }

   private:
    friend class ConnectionBudget;
    Lease(ConnectionBudget* budget, std::int64_t n) : budget_(budget), n_(n) {}
    ConnectionBudget* budget_ = nullptr;
    std::int64_t n_ = 0;
  };

  // total: the connections each side may open; 0 or less for no limit.
  explicit ConnectionBudget(std::int64_t total) : left_(total > 0 ? total : kUnlimited) {}
  // As many pairs as are left, up to want.
  Lease Take(std::int64_t want) {
    std::lock_guard lock(mu_);
    const std::int64_t n = std::max<std::int64_t>(0, std::min(want, left_));
    left_ -= n;
    return Lease(this, n);
  }

 private:
  void Give(std::int64_t n) {
    std::lock_guard lock(mu_);
    left_ += n;
  }

  static constexpr std::int64_t kUnlimited = std::int64_t{1} << 40;
  std::mutex mu_;
  std::int64_t left_;
};

// The most ranges one table is split into.
constexpr std::int64_t kMaxParts = 8;

// The key (a trusted column name) at each range's start but the first, for parts ranges of a table of
// rows rows holding equal numbers of them, read on the SQLite side, where stepping to a row position is
// cheap; empty when a position is not there or the table has no such key to step by (a view, a table
// without a rowid): the table is then worked whole.
std::vector<std::int64_t> RangeStarts(const sync::Context& ctx, MigratorStore& lite, std::string_view table,
                                      std::string_view key, std::int64_t rows, std::int64_t parts);

// The condition on the key column (a trusted name) for range k of the ranges that starts (the key at
// each range's start but the first) divides the table into, with its bound values.
struct RangeCondition {
  std::string where;
  sql::Args args;
};
inline RangeCondition RangeOf(std::string_view key, const std::vector<std::int64_t>& starts, size_t k) {
  RangeCondition out;
  auto bound = [&](std::string_view op, std::int64_t at) {
    if (!out.where.empty()) out.where += " AND ";
    out.where.append(key).append(op).append(" ?");
    out.args.push_back(db::Value::OfInt64(at));
  };
  if (k > 0) bound(" >=", starts[k - 1]);
  if (k < starts.size()) bound(" <", starts[k]);
  return out;
}

}  // namespace qv::migration
