// The connections the copy or the verification may hold on either side at once, shared by every table
// at work, so that a large table split into ranges takes only what the others leave.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace qv::migration {

// A table that takes none still goes on (its store waits for a connection), so a budget of one never
// stalls.
class ConnectionBudget {
 public:
  explicit ConnectionBudget(std::int64_t total) : left_(total > 0 ? total : kUnlimited) {}
  std::int64_t Take(std::int64_t want) {
    std::lock_guard lock(mu_);
    const std::int64_t n = std::max<std::int64_t>(0, std::min(want, left_));
    left_ -= n;
    return n;
  }
  void Give(std::int64_t n) {
    std::lock_guard lock(mu_);
    left_ += n;
  }

 private:
  static constexpr std::int64_t kUnlimited = std::int64_t{1} << 40;
  std::mutex mu_;
  std::int64_t left_;
};

// The most ranges one table is split into.
constexpr std::int64_t kMaxParts = 8;

}  // namespace qv::migration
