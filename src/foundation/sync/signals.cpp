/*
 * Turns blocked signals into callbacks run on one process-wide thread. Registering a callback
 * blocks its signal, files the callback by signal number and id, and on first use starts the
 * reader as a process task. The reader loops until Next gives a negative number. NotifyContext is
 * built on OnSignal, with callbacks that cancel the new context.
 */
#include "foundation/sync/signals.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/sync/task_group.h"
#include "platform/signal_source.h"
#include "platform/thread_names.h"

namespace qv::sync {

void BlockSignals(std::initializer_list<int> signals) { platform::BlockSignals(signals); }

namespace {

class SignalThread {
 public:
  static SignalThread& Get() {
    static SignalThread* t = new SignalThread;  // lives as long as the process
    return *t;
  }

  uint64_t Add(int signo, std::function<void(int)> f) {
    BlockSignals({signo});
    std::lock_guard<std::mutex> lock(mu_);
    // Ids are not reused, so calling an unregister function twice cannot remove a callback
    // registered later.
    uint64_t id = next_id_++;
    handlers_[signo].emplace(id, std::move(f));
    IgnoreError(platform::SignalSource::Add(signo), "a signal this system cannot deliver stays registered and never comes");
    // Tested and set under mu_, so callers registering at the same time start one reader between
    // them.
    if (!started_) {
      started_ = true;
      ProcessTasks().Go([this](const Context& ctx) {
        Run(ctx);
        return Error();
      });
    }
    return id;
  }

  void Remove(int signo, uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    handlers_[signo].erase(id);
  }

 private:
  SignalThread() = default;

  void Run(const Context& ctx) {
    platform::NameThisThread("qv-signals");
    // The end of the process tasks wakes the reader, which then takes no more signals.
    unhook_ = AfterFunc(ctx, [] { platform::SignalSource::Wake(); });
    platform::SignalSource::BlockAllButFaults();
    for (;;) {
      const int signo = platform::SignalSource::Next();
      if (signo < 0) return;
      // The callbacks are copied under mu_ and run after its release, so one may register or
      // unregister without deadlocking on mu_. One unregistered after the copy still runs for this
      // signal.
      std::vector<std::function<void(int)>> run;
      {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& [id, f] : handlers_[signo]) run.push_back(f);
      }
      for (auto& f : run) f(signo);
    }
  }

  std::mutex mu_;
  bool started_ = false;
  uint64_t next_id_ = 0;
  std::map<int, std::map<uint64_t, std::function<void(int)>>> handlers_;
  // Held here rather than on the thread's stack, which a leak check at an exit that never joined the
  // thread does not look at.
  std::function<bool()> unhook_;
};

}  // namespace

std::function<void()> OnSignal(int signo, std::function<void(int)> f) {
  uint64_t id = SignalThread::Get().Add(signo, std::move(f));
  return [signo, id] { SignalThread::Get().Remove(signo, id); };
}

std::pair<Context, CancelFunc> NotifyContext(const Context& parent, std::initializer_list<int> signals) {
  auto [ctx, cancel] = WithCancel(parent);
  // Shared, so that copies of the returned function work on one list of registrations.
  auto regs = std::make_shared<std::vector<std::function<void()>>>();
  for (int s : signals) regs->push_back(OnSignal(s, [cancel = cancel](int) { cancel(); }));
  return {ctx, [regs, cancel = cancel] {
            for (auto& r : *regs) r();
            cancel();
          }};
}

}  // namespace qv::sync
