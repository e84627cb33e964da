#include "foundation/shutdown/stopper.h"

#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "foundation/sync/task_group.h"
#include "platform/thread_names.h"

namespace qv::shutdown {

struct Stopper::State {
  sync::Channel<bool> stop;
  sync::Channel<bool> done;
  sync::Channel<Sub> subscribe;
  std::atomic<bool> stop_called{false};
  log::LogSink log;
};

namespace {

// One subscriber: hand it the stop value, then wait for its reply or its close. A channel the
// subscriber closed before the broadcast already counts as acknowledged.
void StopOne(const Sub& sub, bool value, const log::LogSink& log) {
  log.Record(log::kLogDebug, fmt::format("Stopping: {}...", sub.desc));
  sync::Channel<bool> ch = sub.ch;
  if (ch.Send(value)) ch.Recv();
  log.Record(log::kLogDebug, fmt::format("Done Stopping: {}", sub.desc));
}

// The list of subscriptions lives on this thread only. The end of the process tasks ends it without a
// broadcast: the stop was never asked for.
void Broadcast(const sync::Context& ctx, std::shared_ptr<Stopper::State> s) {
  platform::NameThisThread("qv-stopper");
  std::vector<Sub> subs;
  bool value = true;
  for (;;) {
    std::optional<Sub> sub;
    std::optional<bool> stop;
    auto r = sync::Select({sync::SelectCase::Recv(s->subscribe, sub), sync::SelectCase::Recv(s->stop, stop)}, ctx);
    if (r.index == sync::kSelectCanceled) return;
    if (r.index == 0 && sub) {
      subs.push_back(std::move(*sub));
      continue;
    }
    if (r.index == 1) {
      value = stop.value_or(true);
      break;
    }
  }
  // Late subscribers get a closed channel instead of waiting for a task that has ended.
  s->subscribe.Close();
  {
    // Unbounded: every subscriber is told at once, so that a slow one does not delay the others' stop.
    sync::TaskGroup stopping(sync::Background(), {});
    for (const auto& sub : subs)
      stopping.Go([&sub, value, s](const sync::Context&) {
        StopOne(sub, value, s->log);
        return Error();
      });
    IgnoreError(stopping.Wait(), "stopping reports through the log");
  }
  s->done.Send(true);
}

}  // namespace

sync::Channel<bool> Stopper::Subscribe(std::string desc) {
  sync::Channel<bool> ch;
  s_->log.Record(log::kLogDebug, "New subscriber to the stopper", {{"subscriber", desc}});
  if (!s_->subscribe.Send(Sub{ch, std::move(desc)})) ch.Close();
  return ch;
}

void Stopper::Stop() {
  if (s_->stop_called.exchange(true)) return;
  s_->stop.Send(true);
  s_->done.Recv();
}

Stopper NewStopper(log::LogSink log) {
  auto s = std::make_shared<Stopper::State>();
  s->log = std::move(log);
  sync::ProcessTasks().Go([s](const sync::Context& ctx) {
    Broadcast(ctx, s);
    return Error();
  });
  return Stopper(s);
}

}  // namespace qv::shutdown
