// Cancellation contexts: a tree of cancellation scopes handed to every request and query. Cancelling a
// context cancels all contexts derived from it; a deadline cancels it when the time comes. Texts and
// rules follow the Go standard library's context package.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "foundation/errors.h"

namespace qv::sync {

using Clock = std::chrono::steady_clock;

namespace detail {
struct ContextState;
}

// "context canceled": the error of a context cancelled by its cancel function.
const Error& Canceled();
// "context deadline exceeded": the error of a context whose deadline passed.
const Error& DeadlineExceeded();

// A handle to one node of the tree; copies share the node. The default value is the background context,
// which is never cancelled and has no deadline.
class Context {
 public:
  Context() = default;

  // No error while the context is live; then Canceled() or DeadlineExceeded(), never changing again.
  Error Err() const;
  // The cause given to the cancel function, or Err() when none was given; no error while live.
  Error Cause() const;
  bool Done() const { return static_cast<bool>(Err()); }
  // The earliest deadline of this context and its ancestors.
  std::optional<Clock::time_point> Deadline() const;

  // Blocks until the context is cancelled (forever for the background context).
  void Wait() const;
  // Waits at most the given time; true when the context is cancelled.
  bool WaitFor(Clock::duration timeout) const;
  bool WaitUntil(Clock::time_point when) const;

 private:
  friend struct detail::ContextState;
  friend class ContextAccess;
  explicit Context(std::shared_ptr<detail::ContextState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::ContextState> s_;
};

Context Background();

using CancelFunc = std::function<void()>;
using CancelCauseFunc = std::function<void(const Error& cause)>;

// A child that is cancelled by the returned function or with its parent. Calling the function again
// does nothing; call it when the work is finished so the parent forgets the child.
std::pair<Context, CancelFunc> WithCancel(const Context& parent);
// As WithCancel, but the function records a cause (Cause()); Err() is still Canceled(). A missing
// cause records Canceled().
std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent);
// A child that is also cancelled with DeadlineExceeded() at the given time. A parent's earlier
// deadline wins.
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout);

// Runs f once when ctx is cancelled (at once, on the calling thread, when it already is). f runs on the
// thread that cancels, after the context's own state is settled: keep it short and never block in it.
// The returned function unregisters f; it returns true when it stopped f from running.
std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> f);

}  // namespace qv::sync
