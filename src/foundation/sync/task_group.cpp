#include "foundation/sync/task_group.h"

#include <algorithm>
#include <utility>

namespace qv::sync {

TaskGroup::TaskGroup(const Context& parent, Options options) : options_(options) {
  std::tie(ctx_, cancel_) = WithCancel(parent);
}

TaskGroup::~TaskGroup() {
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(queue_);
    cv_.notify_all();
  }
  cancel_();
  dropped.clear();
  JoinAll();
}

void TaskGroup::Go(Task task) {
  size_t position;
  {
    std::lock_guard lock(mu_);
    position = next_position_;
  }
  Go(position, std::move(task));
}

void TaskGroup::Go(size_t position, Task task, std::function<void()> on_start) {
  Queued q{position, std::move(task), std::move(on_start)};
  std::lock_guard lock(mu_);
  // q is destroyed after the lock is released, with its captures.
  if (closed_ || (waiting_ && (running_.empty() || cancelled_))) return;
  next_position_ = std::max(next_position_, position + 1);
  queue_.push_back(std::move(q));
  // Each idle thread takes one queued task; a thread is started for the tasks beyond them.
  if (queue_.size() > idle_ && (options_.max_workers == 0 || live_ < options_.max_workers)) {
    workers_.emplace_back([this] { Work(); });
    ++live_;
  } else {
    cv_.notify_one();
  }
}

void TaskGroup::Cancel() {
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(mu_);
    cancelled_ = true;
    dropped.swap(queue_);
  }
  cancel_();
}

void TaskGroup::MarkFailing(size_t position) { Failed(position, {}, nullptr, true); }

Error TaskGroup::Wait() {
  {
    std::lock_guard lock(mu_);
    waiting_ = true;
    cv_.notify_all();
  }
  JoinAll();
  std::unique_lock lock(mu_);
  closed_ = true;
  lock.unlock();
  cancel_();
  lock.lock();
  if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  if (error_due_) return Errorf("the failure marked at position {} came with no error", failed_position_);
  return err_;
}

void TaskGroup::JoinAll() {
  // Threads end once the queue is empty; a task still running may start another as it adds work, so
  // the threads are joined until none is left, and then no task runs that could add one.
  for (;;) {
    std::vector<std::thread> joining;
    {
      std::lock_guard lock(mu_);
      joining.swap(workers_);
    }
    if (joining.empty()) return;
    for (std::thread& t : joining) t.join();
  }
}

bool TaskGroup::Dropped(size_t position) const {
  return failed_ && options_.failure_cancels &&
         (options_.first_error == FirstError::kByTime || position > failed_position_);
}

void TaskGroup::Work() {
  for (;;) {
    std::unique_lock start(start_mu_, std::defer_lock);
    std::unique_lock lock(mu_);
    ++idle_;
    cv_.wait(lock, [&] { return !queue_.empty() || closed_ || waiting_; });
    --idle_;
    if (queue_.empty()) {
      --live_;
      return;
    }
    // Start order is queue order: the next task is taken, and its on_start run, under start_mu_.
    lock.unlock();
    start.lock();
    lock.lock();
    if (queue_.empty()) continue;
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    if (Dropped(q.position)) {
      lock.unlock();
      continue;  // q is destroyed outside the lock: its captures may take locks of their own
    }
    // The running task is held by the group rather than by this stack alone, so that what it holds
    // stays reachable from the group even while its thread cannot be looked at (a leak check at an exit
    // that did not join it).
    const size_t position = q.position;
    auto [task_ctx, task_cancel] = WithCancel(ctx_);
    auto entry = running_.emplace(position, Running{std::move(q), std::move(task_ctx), std::move(task_cancel)});
    Running& run = entry->second;
    lock.unlock();

    Error err;
    std::exception_ptr thrown;
    try {
      if (run.queued.on_start) run.queued.on_start();
      start.unlock();
      err = run.queued.task(run.ctx);
    } catch (...) {
      thrown = std::current_exception();
    }
    if (start.owns_lock()) start.unlock();
    run.queued = {};  // its captures go outside the lock
    lock.lock();
    CancelFunc cancel = std::move(run.cancel);
    running_.erase(entry);
    lock.unlock();
    cancel();
    if (err || thrown) Failed(position, std::move(err), std::move(thrown));
  }
}

void TaskGroup::Failed(size_t position, Error err, std::exception_ptr thrown, bool marked) {
  std::vector<CancelFunc> cancels;
  std::deque<Queued> dropped;
  {
    std::lock_guard lock(mu_);
    if (error_due_ && !marked && position == failed_position_) {
      // The error of a failure marked before: it was counted, and has cancelled, at its mark.
      err_ = std::move(err);
      thrown_ = std::move(thrown);
      error_due_ = false;
      return;
    }
    if (failed_ && (options_.first_error == FirstError::kByTime || position >= failed_position_)) return;
    failed_ = true;
    failed_position_ = position;
    err_ = std::move(err);
    thrown_ = std::move(thrown);
    error_due_ = marked;
    if (!options_.failure_cancels) return;
    if (options_.first_error == FirstError::kByTime) {
      cancels.push_back(cancel_);
    } else {
      for (auto it = running_.upper_bound(position); it != running_.end(); ++it) cancels.push_back(it->second.cancel);
    }
    std::deque<Queued> kept;
    for (Queued& q : queue_) (Dropped(q.position) ? dropped : kept).push_back(std::move(q));
    queue_.swap(kept);
  }
  // Outside the lock: cancelling runs the contexts' callbacks, and dropping runs the tasks' destructors.
  for (CancelFunc& c : cancels) c();
}

TaskGroup& ProcessTasks() {
  // Never destroyed: static objects may still add tasks while the program ends; they are dropped.
  static TaskGroup* group = new TaskGroup(Background(), {});
  return *group;
}

void EndProcessTasks() {
  ProcessTasks().Cancel();
  IgnoreError(ProcessTasks().Wait(), "process tasks report on their own");
}

}  // namespace qv::sync
