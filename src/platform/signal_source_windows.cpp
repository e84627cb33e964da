/*
 * Turns console control events into queued signal numbers. Windows runs OnConsoleEvent on a thread
 * of its own, where it appends to pending under mu and notifies; Next takes the numbers out in
 * order of arrival. Add must come first for a signal, since an event whose signal is not in wanted
 * is left to the default handling.
 */
#include "platform/signal_source.h"

#include <windows.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace qv::platform {

namespace {

std::mutex mu;
std::condition_variable arrived;
std::deque<int> pending;
std::set<int> wanted;
// The handler is registered once for the process; a second registration would call it twice for an
// event.
bool installed = false;
bool woken = false;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int signo = (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) ? SIGINT : SIGTERM;
  std::lock_guard<std::mutex> lock(mu);
  if (!wanted.count(signo)) return FALSE;  // the default: the process ends
  pending.push_back(signo);
  arrived.notify_all();
  return TRUE;
}

}  // namespace

void BlockSignals(std::initializer_list<int>) {}

Error SignalSource::Add(int signo) {
  if (signo != SIGINT && signo != SIGTERM)
    return Error::WithDetail("signal " + std::to_string(signo) + " is never delivered on Windows",
                             std::make_shared<Errno>(EINVAL));
  std::lock_guard<std::mutex> lock(mu);
  wanted.insert(signo);
  if (!installed) {
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE))
      return Error::WithDetail("the console's events cannot be taken", std::make_shared<Errno>(EINVAL));
    installed = true;
  }
  return Error();
}

int SignalSource::Next() {
  std::unique_lock<std::mutex> lock(mu);
  // The predicate is tested before waiting, so a signal or wake-up that came earlier is not
  // missed.
  arrived.wait(lock, [] { return woken || !pending.empty(); });
  // A wake-up goes before queued signals and is never reset, so whatever is still pending stays
  // undelivered.
  if (woken) return -1;
  int signo = pending.front();
  pending.pop_front();
  return signo;
}

void SignalSource::Wake() {
  std::lock_guard<std::mutex> lock(mu);
  woken = true;
  arrived.notify_all();
}

void SignalSource::BlockAllButFaults() {}

Error HandleHangup(void (*)(int)) {
  return Error::WithDetail("there is no hang-up signal on Windows", std::make_shared<Errno>(ENOSYS));
}

}  // namespace qv::platform
