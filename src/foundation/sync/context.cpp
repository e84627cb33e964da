#include "foundation/sync/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/sync/task_group.h"
#include "platform/thread_names.h"

namespace qv::sync {

const Error& Canceled() {
  // Never destroyed: threads the process still runs while it ends may hand it out.
  static const Error* e = new Error(Error::New("context canceled"));
  return *e;
}

const Error& DeadlineExceeded() {
  // Never destroyed: threads the process still runs while it ends may hand it out.
  static const Error* e = new Error(Error::New("context deadline exceeded"));
  return *e;
}

namespace {

// One thread fires every deadline of the process, so a context with a deadline costs no thread. It is a
// process task: once the process tasks end, deadlines no longer fire.
class DeadlineTimer {
 public:
  using Key = std::pair<Clock::time_point, uint64_t>;

  static DeadlineTimer& Get() {
    // Never destroyed: contexts may still be cancelled while static objects go away at exit.
    static DeadlineTimer* timer = new DeadlineTimer;
    return *timer;
  }

  Key Schedule(Clock::time_point when, std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!started_) {
      started_ = true;
      ProcessTasks().Go([this](const Context& ctx) {
        Run(ctx);
        return Error();
      });
    }
    Key key{when, next_id_++};
    bool earliest = due_.empty() || when < due_.begin()->first.first;
    due_.emplace(key, std::move(f));
    if (earliest) cv_.notify_one();
    return key;
  }

  void Cancel(const Key& key) {
    std::lock_guard<std::mutex> lock(mu_);
    due_.erase(key);
  }

 private:
  void Run(const Context& ctx) {
    platform::NameThisThread("qv-deadlines");
    // The process context has no deadline, so ending it never schedules here.
    unhook_ = AfterFunc(ctx, [this] {
      std::lock_guard<std::mutex> lock(mu_);
      ending_ = true;
      cv_.notify_one();
    });
    std::unique_lock<std::mutex> lock(mu_);
    while (!ending_) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = due_.begin();
      // A copy: the entry may be cancelled while we wait.
      Clock::time_point when = first->first.first;
      if (Clock::now() < when) {
        cv_.wait_until(lock, when);
        continue;
      }
      auto f = std::move(first->second);
      due_.erase(first);
      lock.unlock();
      f();
      lock.lock();
    }
    lock.unlock();
    unhook_();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<Key, std::function<void()>> due_;
  uint64_t next_id_ = 0;
  bool started_ = false;
  bool ending_ = false;
  // Held here rather than on the thread's stack, which a leak check at an exit that never joined the
  // thread does not look at.
  std::function<bool()> unhook_;
};

}  // namespace

namespace detail {

struct ContextState : std::enable_shared_from_this<ContextState> {
  std::mutex mu;
  std::condition_variable cv;
  Error err, cause;
  std::optional<Clock::time_point> deadline;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t next_id = 0;
  // Undoes the registration with the parent once this node is cancelled.
  std::function<bool()> detach_from_parent;
  std::optional<DeadlineTimer::Key> timer;

  // Returns the id for Remove, or nothing when the context was already cancelled.
  std::optional<uint64_t> Add(std::function<void()> f) {
    std::lock_guard<std::mutex> lock(mu);
    if (err) return std::nullopt;
    uint64_t id = next_id++;
    callbacks.emplace(id, std::move(f));
    return id;
  }

  bool Remove(uint64_t id) {
    std::lock_guard<std::mutex> lock(mu);
    return callbacks.erase(id) > 0;
  }

  void Cancel(const Error& e, const Error& c) {
    std::map<uint64_t, std::function<void()>> run;
    std::function<bool()> detach;
    std::optional<DeadlineTimer::Key> t;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (err) return;
      err = e;
      cause = c ? c : e;
      run.swap(callbacks);
      detach.swap(detach_from_parent);
      t.swap(timer);
      cv.notify_all();
    }
    if (detach) detach();
    if (t) DeadlineTimer::Get().Cancel(*t);
    for (auto& [id, f] : run) f();
  }
};

}  // namespace detail

using detail::ContextState;

Error Context::Err() const {
  if (!s_) return Error();
  std::lock_guard<std::mutex> lock(s_->mu);
  return s_->err;
}

Error Context::Cause() const {
  if (!s_) return Error();
  std::lock_guard<std::mutex> lock(s_->mu);
  return s_->cause;
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!s_) return std::nullopt;
  std::lock_guard<std::mutex> lock(s_->mu);
  return s_->deadline;
}

void Context::Wait() const {
  if (!s_) {
    // The background context is never cancelled; block like a receive from a nil channel.
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [] { return false; });
    return;
  }
  std::unique_lock<std::mutex> lock(s_->mu);
  s_->cv.wait(lock, [&] { return static_cast<bool>(s_->err); });
}

bool Context::WaitFor(Clock::duration timeout) const { return WaitUntil(Clock::now() + timeout); }

bool Context::WaitUntil(Clock::time_point when) const {
  if (!s_) {
    std::this_thread::sleep_until(when);
    return false;
  }
  std::unique_lock<std::mutex> lock(s_->mu);
  return s_->cv.wait_until(lock, when, [&] { return static_cast<bool>(s_->err); });
}

Context Background() { return Context(); }

class ContextAccess {
 public:
  static const std::shared_ptr<ContextState>& State(const Context& c) { return c.s_; }
  static Context Make(std::shared_ptr<ContextState> s) { return Context(std::move(s)); }
};

std::function<bool()> AfterFunc(const Context& ctx, std::function<void()> f) {
  const auto& s = ContextAccess::State(ctx);
  if (!s) return [] { return false; };
  auto id = s->Add(f);
  if (!id) {
    f();
    return [] { return false; };
  }
  std::weak_ptr<ContextState> weak = s;
  uint64_t key = *id;
  return [weak, key] {
    auto state = weak.lock();
    return state && state->Remove(key);
  };
}

namespace {

// A new node under parent; it follows the parent's cancellation from now on.
std::shared_ptr<ContextState> NewChild(const Context& parent) {
  auto child = std::make_shared<ContextState>();
  const auto& p = ContextAccess::State(parent);
  if (!p) return child;
  {
    std::lock_guard<std::mutex> lock(p->mu);
    child->deadline = p->deadline;
  }
  std::weak_ptr<ContextState> weak = child;
  std::weak_ptr<ContextState> weak_parent = p;
  auto detach = AfterFunc(parent, [weak, weak_parent] {
    auto c = weak.lock();
    auto par = weak_parent.lock();
    if (c && par) {
      Error e, cause;
      {
        std::lock_guard<std::mutex> lock(par->mu);
        e = par->err;
        cause = par->cause;
      }
      c->Cancel(e, cause);
    }
  });
  std::lock_guard<std::mutex> lock(child->mu);
  // When the parent was already cancelled the child is too, and there is nothing to detach.
  if (!child->err) child->detach_from_parent = std::move(detach);
  return child;
}

}  // namespace

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto child = NewChild(parent);
  std::weak_ptr<ContextState> weak = child;
  return {ContextAccess::Make(child), [weak] {
            if (auto c = weak.lock()) c->Cancel(Canceled(), Error());
          }};
}

std::pair<Context, CancelCauseFunc> WithCancelCause(const Context& parent) {
  auto child = NewChild(parent);
  std::weak_ptr<ContextState> weak = child;
  return {ContextAccess::Make(child), [weak](const Error& cause) {
            if (auto c = weak.lock()) c->Cancel(Canceled(), cause);
          }};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  if (auto d = parent.Deadline(); d && *d <= deadline) return WithCancel(parent);
  auto child = NewChild(parent);
  std::weak_ptr<ContextState> weak = child;
  {
    std::lock_guard<std::mutex> lock(child->mu);
    child->deadline = deadline;
  }
  if (Clock::now() >= deadline) {
    child->Cancel(DeadlineExceeded(), Error());
  } else {
    auto key = DeadlineTimer::Get().Schedule(deadline, [weak] {
      if (auto c = weak.lock()) c->Cancel(DeadlineExceeded(), Error());
    });
    bool cancelled;
    {
      std::lock_guard<std::mutex> lock(child->mu);
      cancelled = static_cast<bool>(child->err);
      if (!cancelled) child->timer = key;
    }
    if (cancelled) DeadlineTimer::Get().Cancel(key);
  }
  return {ContextAccess::Make(child), [weak] {
            if (auto c = weak.lock()) c->Cancel(Canceled(), Error());
          }};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

}  // namespace qv::sync
