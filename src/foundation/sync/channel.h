// Channels between threads with Go's semantics: capacity 0 is a rendezvous (a send completes only
// when a receiver takes the value), a larger capacity buffers that many values. Close wakes everyone;
// receivers drain what is buffered, then see the channel closed. Select waits on several channels at
// once, with an optional time-out and a context.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "foundation/sync/context.h"

namespace qv::sync {

// How a timed or context-bound channel operation ended.
enum class ChanStatus {
  kOk,        // the value was sent or received
  kClosed,    // the channel is closed (and, for a receive, drained)
  kTimedOut,  // the time ran out (at once for the Try forms) before a partner came
  kCanceled,  // the context was cancelled first
};

namespace detail {

// One blocked thread: a plain send or receive, or a whole select. Exactly one party claims it: a
// partner on one of its channels, its own time-out, or its context.
struct Waiter {
  std::atomic<bool> claimed{false};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // guarded by mu: the claimer has finished with the waiter
  int index = -1;     // written by the claimer before done
  bool ok = false;

  bool Claim() {
    bool expected = false;
    return claimed.compare_exchange_strong(expected, true);
  }
  // After a successful Claim: records the outcome and wakes the owner. Touches nothing afterwards.
  void Finish(int i, bool success) {
    std::lock_guard<std::mutex> lock(mu);
    index = i;
    ok = success;
    done = true;
    cv.notify_one();
  }
};

// A parked case in a channel's queue. slot points into the owner's frame: for a sender the value to
// take (T*), for a receiver where to put it (std::optional<T>*).
struct QueueEntry {
  std::shared_ptr<Waiter> waiter;
  int index;
  void* slot;
};

// The part of a channel that does not depend on the element type.
class ChanCore {
 public:
  virtual ~ChanCore() = default;
  std::mutex mu;
  bool closed = false;
  std::deque<QueueEntry> recvq, sendq;

  // With mu held: completes the operation if it can proceed now (also when it fails because the
  // channel is closed). *ok tells whether a value moved.
  virtual bool TryRecvLocked(void* out, bool* ok) = 0;
  virtual bool TrySendLocked(void* in, bool* ok) = 0;

  bool Close();
  void Dequeue(const Waiter* w);
};

struct CaseRef {
  ChanCore* core;
  bool send;
  void* slot;
};

struct SelectOutcome {
  int index;
  bool ok;
};

// The select machinery behind every operation. No deadline waits for ever; a past one only polls.
SelectOutcome SelectOn(std::span<const CaseRef> cases, const Context* ctx,
                       std::optional<Clock::time_point> deadline);

// The shared state of one channel of T: its buffer and, through ChanCore, its waiting senders and
// receivers.
template <class T>
class ChanState final : public ChanCore {
 public:
  explicit ChanState(size_t capacity) : capacity_(capacity) {}

  bool TryRecvLocked(void* out, bool* ok) override {
    auto& dst = *static_cast<std::optional<T>*>(out);
    if (!buf_.empty()) {
      dst = std::move(buf_.front());
      buf_.pop_front();
      // A freed slot lets the oldest blocked sender complete.
      while (!sendq.empty()) {
        QueueEntry e = std::move(sendq.front());
        sendq.pop_front();
        if (!e.waiter->Claim()) continue;
        buf_.push_back(std::move(*static_cast<T*>(e.slot)));
        e.waiter->Finish(e.index, true);
        break;
      }
      *ok = true;
      return true;
    }
    while (!sendq.empty()) {
      QueueEntry e = std::move(sendq.front());
      sendq.pop_front();
      if (!e.waiter->Claim()) continue;  // its select already went another way
      dst = std::move(*static_cast<T*>(e.slot));
      e.waiter->Finish(e.index, true);
      *ok = true;
      return true;
    }
    if (closed) {
      dst.reset();
      *ok = false;
      return true;
    }
    return false;
  }

  bool TrySendLocked(void* in, bool* ok) override {
    auto& src = *static_cast<T*>(in);
    if (closed) {
      *ok = false;
      return true;
    }
    while (!recvq.empty()) {
      QueueEntry e = std::move(recvq.front());
      recvq.pop_front();
      if (!e.waiter->Claim()) continue;
      *static_cast<std::optional<T>*>(e.slot) = std::move(src);
      e.waiter->Finish(e.index, true);
      *ok = true;
      return true;
    }
    if (buf_.size() < capacity_) {
      buf_.push_back(std::move(src));
      *ok = true;
      return true;
    }
    return false;
  }

  size_t Size() {
    std::lock_guard<std::mutex> lock(mu);
    return buf_.size();
  }
  size_t capacity() const { return capacity_; }

 private:
  const size_t capacity_;
  std::deque<T> buf_;
};

inline std::optional<Clock::time_point> DeadlineAfter(Clock::duration d) { return Clock::now() + d; }

}  // namespace detail

// A handle; copies refer to the same channel.
template <class T>
class Channel {
 public:
  explicit Channel(size_t capacity = 0) : s_(std::make_shared<detail::ChanState<T>>(capacity)) {}

  // Blocks until a receiver takes the value (or it is buffered). False: the channel is closed and the
  // value was not sent (Go would panic here; callers decide what a closed partner means).
  bool Send(T value) { return SendUntil(std::move(value), nullptr, std::nullopt) == ChanStatus::kOk; }
  ChanStatus SendFor(T value, Clock::duration timeout) {
    return SendUntil(std::move(value), nullptr, detail::DeadlineAfter(timeout));
  }
  ChanStatus TrySend(T value) { return SendUntil(std::move(value), nullptr, Clock::now()); }
  ChanStatus Send(const Context& ctx, T value) { return SendUntil(std::move(value), &ctx, std::nullopt); }

  // Blocks until a value comes; nothing once the channel is closed and drained. The forms with an out
  // parameter leave it empty unless they return kOk.
  std::optional<T> Recv() {
    std::optional<T> out;
    RecvUntil(out, nullptr, std::nullopt);
    return out;
  }
  ChanStatus RecvFor(std::optional<T>& out, Clock::duration timeout) {
    return RecvUntil(out, nullptr, detail::DeadlineAfter(timeout));
  }
  ChanStatus TryRecv(std::optional<T>& out) { return RecvUntil(out, nullptr, Clock::now()); }
  ChanStatus Recv(const Context& ctx, std::optional<T>& out) { return RecvUntil(out, &ctx, std::nullopt); }

  // Closes the channel: blocked receivers see it closed, blocked senders fail. False when it was
  // already closed.
  bool Close() { return s_->Close(); }

  size_t Capacity() const { return s_->capacity(); }
  // Values buffered now (always 0 for a rendezvous channel).
  size_t Size() const { return s_->Size(); }

  bool operator==(const Channel& o) const { return s_ == o.s_; }

 private:
  friend class SelectCase;

  ChanStatus SendUntil(T value, const Context* ctx, std::optional<Clock::time_point> deadline) {
    detail::CaseRef c{s_.get(), true, &value};
    return Status(detail::SelectOn(std::span(&c, 1), ctx, deadline));
  }
  ChanStatus RecvUntil(std::optional<T>& out, const Context* ctx, std::optional<Clock::time_point> deadline) {
    out.reset();
    detail::CaseRef c{s_.get(), false, &out};
    return Status(detail::SelectOn(std::span(&c, 1), ctx, deadline));
  }
  static ChanStatus Status(detail::SelectOutcome o);

  std::shared_ptr<detail::ChanState<T>> s_;
};

// Outcome of Select: which case ran, or that none did.
inline constexpr int kSelectTimedOut = -1;
inline constexpr int kSelectCanceled = -2;

struct SelectResult {
  int index;  // the case that ran, or kSelectTimedOut / kSelectCanceled
  bool ok;    // the value moved; false when the chosen case found its channel closed
};

// One case of a Select: a receive into an optional (emptied now, filled when the case runs), or a send
// of a value the case owns.
class SelectCase {
 public:
  template <class T>
  static SelectCase Recv(Channel<T>& ch, std::optional<T>& out) {
    out.reset();
    return SelectCase(ch.s_, false, &out, nullptr);
  }
  template <class T>
  static SelectCase Send(Channel<T>& ch, T value) {
    auto owned = std::make_shared<T>(std::move(value));
    void* slot = owned.get();
    return SelectCase(ch.s_, true, slot, std::move(owned));
  }

 private:
  friend SelectResult Select(std::initializer_list<SelectCase>, const Context&,
                             std::optional<Clock::duration>);
  SelectCase(std::shared_ptr<detail::ChanCore> core, bool send, void* slot, std::shared_ptr<void> owned)
      : core_(std::move(core)), send_(send), slot_(slot), owned_(std::move(owned)) {}
  std::shared_ptr<detail::ChanCore> core_;
  bool send_;
  void* slot_;
  std::shared_ptr<void> owned_;
};

// Waits until one case can run and runs it; the first ready case in the list wins. Without a timeout
// it waits until a case runs or ctx is cancelled; a zero timeout only polls (Go's default case).
SelectResult Select(std::initializer_list<SelectCase> cases, const Context& ctx = Background(),
                    std::optional<Clock::duration> timeout = std::nullopt);

template <class T>
ChanStatus Channel<T>::Status(detail::SelectOutcome o) {
  if (o.index == kSelectTimedOut) return ChanStatus::kTimedOut;
  if (o.index == kSelectCanceled) return ChanStatus::kCanceled;
  return o.ok ? ChanStatus::kOk : ChanStatus::kClosed;
}

}  // namespace qv::sync
