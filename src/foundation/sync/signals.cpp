#include "foundation/sync/signals.h"

#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/sync/task_group.h"

namespace qv::sync {

void BlockSignals(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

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
    uint64_t id = next_id_++;
    handlers_[signo].emplace(id, std::move(f));
    sigaddset(&mask_, signo);
    if (fd_ < 0) {
      fd_ = signalfd(-1, &mask_, SFD_CLOEXEC);
      if (fd_ < 0) std::abort();  // only with an invalid signal number or no file descriptors left
      ProcessTasks().Go([this](const Context& ctx) {
        Run(ctx);
        return Error();
      });
    } else {
      // The reader picks up the wider mask on its next wake-up.
      signalfd(fd_, &mask_, 0);
    }
    return id;
  }

  void Remove(int signo, uint64_t id) {
    std::lock_guard<std::mutex> lock(mu_);
    handlers_[signo].erase(id);
  }

 private:
  SignalThread() { sigemptyset(&mask_); }

  void Run(const Context& ctx) {
    pthread_setname_np(pthread_self(), "qv-signals");
    // The end of the process tasks wakes the reader through an event descriptor beside the signals'.
    const int ending = eventfd(0, EFD_CLOEXEC);
    if (ending < 0) std::abort();  // no file descriptors left
    unhook_ = AfterFunc(ctx, [ending] { (void)!eventfd_write(ending, 1); });
    // Signals registered later must not be delivered here by their default action before the mask of
    // the signalfd covers them. Faults stay deliverable: blocking them is undefined.
    sigset_t all;
    sigfillset(&all);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, s);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    int fd;
    {
      std::lock_guard<std::mutex> lock(mu_);
      fd = fd_;
    }
    for (;;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {ending, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      signalfd_siginfo info;
      ssize_t n = read(fd, &info, sizeof info);
      if (n != static_cast<ssize_t>(sizeof info)) {
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      int signo = static_cast<int>(info.ssi_signo);
      std::vector<std::function<void(int)>> run;
      {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& [id, f] : handlers_[signo]) run.push_back(f);
      }
      for (auto& f : run) f(signo);
    }
    // A wake-up under way is let finish before its descriptor goes.
    if (!unhook_()) {
      pollfd done{ending, POLLIN, 0};
      while (poll(&done, 1, -1) < 0 && errno == EINTR) {
      }
    }
    close(ending);
  }

  std::mutex mu_;
  sigset_t mask_;
  int fd_ = -1;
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
  auto regs = std::make_shared<std::vector<std::function<void()>>>();
  for (int s : signals) regs->push_back(OnSignal(s, [cancel = cancel](int) { cancel(); }));
  return {ctx, [regs, cancel = cancel] {
            for (auto& r : *regs) r();
            cancel();
          }};
}

}  // namespace qv::sync
