#include "platform/signal_source.h"

#include <windows.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <set>

namespace qv::platform {

namespace {

std::mutex mu;
std::condition_variable arrived;
std::deque<int> pending;
std::set<int> wanted;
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

int SignalSource::Add(int signo) {
  if (signo != SIGINT && signo != SIGTERM) return EINVAL;
  std::lock_guard<std::mutex> lock(mu);
  wanted.insert(signo);
  if (!installed) {
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) return EINVAL;
    installed = true;
  }
  return 0;
}

int SignalSource::Next() {
  std::unique_lock<std::mutex> lock(mu);
  arrived.wait(lock, [] { return woken || !pending.empty(); });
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

int HandleHangup(void (*)(int)) { return ENOSYS; }

}  // namespace qv::platform
