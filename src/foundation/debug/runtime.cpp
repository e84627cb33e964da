#include "foundation/debug/runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "foundation/sync/channel.h"
#include "foundation/sync/signals.h"
#include "foundation/sync/task_group.h"
#include "platform/files.h"
#include "platform/stack_dump.h"
#include "platform/thread_names.h"

namespace qv::debug {

namespace {

std::atomic<bool> dump_signal_blocked{false};
std::atomic<int> mutex_profile_fraction{0};

// Deliveries of the signal; unbuffered, so a signal that comes while a dump is written is dropped.
sync::Channel<bool>& SignalChannel() {
  static auto* ch = new sync::Channel<bool>(0);
  return *ch;
}

std::vector<std::string> TaskIds() {
  std::vector<std::string> ids;
  if (Result<std::vector<std::string>> names = platform::DirectoryNames("/proc/self/task"))
    for (std::string& name : *names)
      if (name[0] != '.') ids.push_back(std::move(name));
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return ids;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The state letter of /proc/.../stat, after the parenthesised name (which may hold blanks).
std::string TaskState(const std::string& tid) {
  std::string stat = ReadFirstLine("/proc/self/task/" + tid + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return "?";
  return stat.substr(close + 2, 1);
}

}  // namespace

int NumTasks() { return std::max<int>(1, static_cast<int>(TaskIds().size())); }

int MutexProfileFraction() { return mutex_profile_fraction.load(); }

int SetMutexProfileFraction(int rate) {
  if (rate < 0) return mutex_profile_fraction.load();
  return mutex_profile_fraction.exchange(rate);
}

std::string FullStack() {
  std::string out;
  for (const auto& tid : TaskIds())
    out += fmt::format("thread {} [{}] {}\n", tid, ReadFirstLine("/proc/self/task/" + tid + "/comm"), TaskState(tid));
  // Other threads' stacks cannot be read safely from here; the calling thread's can.
  out += "\ncalling thread:\n";
  for (const std::string& frame : platform::CallingStack()) out += fmt::format("  {}\n", frame);
  return out;
}

void BlockDumpSignal() {
  if (platform::kDumpSignal == 0) return;
  sync::BlockSignals({platform::kDumpSignal});
  dump_signal_blocked = true;
}

void StartTaskMonitor(shutdown::Stopper& stopper, sync::Clock::duration interval, log::LogSink log) {
  sync::Channel<bool> ch = stopper.Subscribe(kTaskMonitorName);
  sync::ProcessTasks().Go([ch, interval, log](const sync::Context& ctx) mutable {
    platform::NameThisThread("qv-monitor");
    auto next = sync::Clock::now() + interval;
    for (;;) {
      std::optional<bool> v;
      sync::SelectResult r = sync::Select({sync::SelectCase::Recv(ch, v)}, ctx, next - sync::Clock::now());
      if (r.index == sync::kSelectCanceled) return Error();  // the process ends; nobody waits for the stop
      if (r.index == sync::kSelectTimedOut) {
        log.Line(fmt::format("Task monitor: {} tasks running", NumTasks()));
        // Like a ticker, a late tick is not made up for.
        next = std::max(next + interval, sync::Clock::now());
        continue;
      }
      ch.Close();  // the acknowledgement
      return Error();
    }
  });
}

void StartSignalDumper(shutdown::Stopper& stopper, log::LogSink log) {
  sync::Channel<bool> ch = stopper.Subscribe(kSignalDumperName);
  sync::ProcessTasks().Go([ch, log](const sync::Context& ctx) mutable {
    platform::NameThisThread("qv-dumper");
    for (;;) {
      std::optional<bool> sig, stop;
      auto r = sync::Select({sync::SelectCase::Recv(SignalChannel(), sig), sync::SelectCase::Recv(ch, stop)}, ctx);
      if (r.index == sync::kSelectCanceled) return Error();
      if (r.index == 0) {
        log.Line(fmt::format("User requested a stack dump; {} tasks running:\n{}", NumTasks(), FullStack()));
        continue;
      }
      ch.Close();
      return Error();
    }
  });
}

void InitRuntime(bool monitor, bool dump_stacks, int contention_fraction, shutdown::Stopper& stopper,
                 log::LogSink log) {
  if (monitor) StartTaskMonitor(stopper, std::chrono::seconds(5), log);
  if (dump_stacks) {
    if (dump_signal_blocked) {
      static std::once_flag registered;
      std::call_once(registered, [] {
        sync::OnSignal(platform::kDumpSignal, [](int) { SignalChannel().TrySend(true); });
      });
    }
    StartSignalDumper(stopper, log);
  }
  if (contention_fraction > 0) SetMutexProfileFraction(contention_fraction);
}

}  // namespace qv::debug
