// A group of tasks run on worker threads, as many as its bound allows (a thread for each task when it
// has none): the way a batch of like tasks (tables, ranges, checks) is spread over threads. A thread
// with one long job of its own (a listener, a log writer, a pipe's producer) is made by its owner
// instead, who says why and joins it. The group picks the error it reports by a fixed rule, cancels the
// tasks a failure makes pointless, and joins every thread it started before it goes away, however its
// owner leaves.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::sync {

// Runs tasks on worker threads, cancels tasks on a failure by its rule, and reports one failure
// from Wait.
class TaskGroup {
 public:
  // Which failure Wait reports, and which tasks a failure cancels.
  enum class FirstError {
    // The failing task of the lowest position, whenever it failed: the outcome of running the tasks
    // one after another in position order. A failure cancels only the tasks of higher positions, as
    // the lower ones may still fail first in that order.
    kByPosition,
    // The failure that happened first. A failure cancels every other task.
    kByTime,
  };
  struct Options {
    size_t max_workers = 0;  // 0: a thread for each task
    FirstError first_error = FirstError::kByPosition;
    // false: a failure cancels and drops nothing, for work whose every part is to be done whatever
    // else fails; the rule still picks the failure reported.
    bool failure_cancels = true;
  };
  // A task is told to stop through its context: the parent's cancellation, or a failure the rule
  // lets cancel it. An exception it throws counts as its failure and is rethrown by Wait.
  using Task = std::function<Error(const Context&)>;

  TaskGroup(const Context& parent, Options options);
  // Without Wait (its owner left by an error or an exception): cancels every task, drops those not
  // started and joins the threads.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Adds a task after the ones added so far, at the next position. Never blocks: a task waits in the
  // group's queue until a thread is free. Tasks start in the order they were added; one that a
  // failure has cancelled before it started is dropped without running. Any thread may add tasks, a
  // task of the group too; once Wait has begun, a task is taken only while tasks of the group are
  // still running (work they make ready as they end) and the group has not been cancelled, and once
  // Wait has returned, none is.
  void Go(Task task);
  // As Go(task), at the given position, for tasks started in another order than they report in.
  // on_start, when given, runs just before the task, in start order and one at a time across the
  // group: for choices that must follow the start order (a share of a resource taken as work starts).
  void Go(size_t position, Task task, std::function<void()> on_start = {});

  // The context the tasks' own derive from: cancelled with the parent, by a failure under the rule by
  // time, and once Wait has returned. Work that feeds the group watches it to stop feeding.
  const Context& context() const { return ctx_; }

  // Cancels every running task's context and drops the tasks waiting to start; Wait still joins.
  void Cancel();

  // Tells the group now that work at position fails, for a failure whose error is settled only later
  // (the lowest failing part of work whose parts run apart). The failure counts, and cancels under
  // the rule, from this moment; the next error a task at that position returns is the one reported
  // for it, and one of them must return an error.
  void MarkFailing(size_t position);

  // Waits until every task has ended and returns the failure the rule picks, or rethrows it when it
  // was an exception. Call it once, from a thread that is not one of the group's.
  Error Wait();

 private:
  struct Queued {
    size_t position;
    Task task;
    std::function<void()> on_start;
  };
  struct Running {
    Queued queued;
    Context ctx;
    CancelFunc cancel;
  };
  void Work();
  bool Dropped(size_t position) const;  // under mu_
  void Failed(size_t position, Error err, std::exception_ptr thrown, bool marked = false);
  void JoinAll();

  const Options options_;
  Context ctx_;
  CancelFunc cancel_;
  std::mutex start_mu_;  // holds start order across dequeue and on_start
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Queued> queue_;
  std::vector<std::thread> workers_;  // not yet joined
  size_t live_ = 0;                   // threads started and not yet ended
  size_t idle_ = 0;
  size_t next_position_ = 0;
  bool waiting_ = false;  // Wait has begun: a thread ends once the queue is empty
  bool closed_ = false;
  bool cancelled_ = false;
  bool failed_ = false;
  bool error_due_ = false;  // the failure was marked and its error is still to come
  size_t failed_position_ = 0;
  Error err_;
  std::exception_ptr thrown_;
  std::multimap<size_t, Running> running_;
};

// The owner of the threads that serve the whole process rather than one call: the deadline timer, the
// signal reader, listeners and the tasks they start. Each watches the context its task is given and
// ends when the process tasks end.
TaskGroup& ProcessTasks();
// Ends the process tasks and joins their threads; a program calls it before it returns from main, so
// that no thread of ours runs while static objects are destroyed. Tasks added later are dropped.
void EndProcessTasks();

}  // namespace qv::sync
