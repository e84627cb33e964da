#include "platform/signal_source.h"

#include <pthread.h>
#include <signal.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace qv::platform {

namespace {

std::mutex mu;
sigset_t mask = [] {
  sigset_t s;
  sigemptyset(&s);
  return s;
}();
int fd = -1;
// Written once by Wake; stays open with the process, so that no wake-up can meet a closed descriptor.
int ending = -1;

}  // namespace

void BlockSignals(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int s : signals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

Error SignalSource::Add(int signo) {
  std::lock_guard<std::mutex> lock(mu);
  sigaddset(&mask, signo);
  if (fd < 0) {
    fd = signalfd(-1, &mask, SFD_CLOEXEC);
    ending = eventfd(0, EFD_CLOEXEC);
    // Only with an invalid signal number or no file descriptors left.
    if (fd < 0 || ending < 0) std::abort();
  } else {
    // The reader picks up the wider mask on its next wake-up.
    signalfd(fd, &mask, 0);
  }
  return Error();
}

int SignalSource::Next() {
  int from, woken;
  {
    std::lock_guard<std::mutex> lock(mu);
    from = fd;
    woken = ending;
  }
  for (;;) {
    pollfd fds[2] = {{from, POLLIN, 0}, {woken, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents) return -1;
    signalfd_siginfo info;
    ssize_t n = read(from, &info, sizeof info);
    if (n == static_cast<ssize_t>(sizeof info)) return static_cast<int>(info.ssi_signo);
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void SignalSource::Wake() {
  int woken;
  {
    std::lock_guard<std::mutex> lock(mu);
    woken = ending;
  }
  if (woken >= 0) (void)!eventfd_write(woken, 1);
}

void SignalSource::BlockAllButFaults() {
  // Signals registered later must not be delivered here by their default action before the mask of
  // the signalfd covers them. Faults stay deliverable: blocking them is undefined.
  sigset_t all;
  sigfillset(&all);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&all, s);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
}

Error HandleHangup(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(SIGHUP, &sa, nullptr) == 0 ? Error() : NewSyscallError("sigaction", errno);
}

}  // namespace qv::platform
