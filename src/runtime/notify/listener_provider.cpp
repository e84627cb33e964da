// Notify's delivery passes and the re-offering of values to listeners that were too slow to take them.
#include "runtime/notify/listener_provider.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <vector>

#include <fmt/format.h>

#include "foundation/log/logger.h"

namespace qv::notify {
namespace {

// The text under which a delivered value appears in the log.
std::string ValueText(const std::any& value) {
  if (const auto* n = std::any_cast<NotificationPtr>(&value); n && *n)
    return fmt::format("{{{} {}}}", (*n)->Guid(), (*n)->Type());
  if (const auto* s = std::any_cast<std::string>(&value)) return *s;
  if (!value.has_value()) return "<nil>";
  return fmt::format("<{}>", value.type().name());
}

// Says "still waiting on l.notify" at a fixed interval for every pass of one Notify call whose
// re-notify work is not done yet. One task for the whole call, however many passes are open: a
// listener that never reads opens a new pass every notify time-out. Its thread is its own: it lives
// as long as the call and sleeps between lines, which no group's task should do.
class StillWaitingWatch {
 public:
  StillWaitingWatch(std::chrono::nanoseconds interval, std::vector<log::Arg> attrs)
      : interval_(interval), attrs_(std::move(attrs)), task_([this] { Run(); }) {}
  ~StillWaitingWatch() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_one();
    task_.join();
  }
  // A pass with misses starts its re-notify work.
  void Open() {
    {
      std::lock_guard lock(mu_);
      due_.push_back(sync::Clock::now() + interval_);
    }
    cv_.notify_one();
  }
  // The innermost open pass is done.
  void Close() {
    std::lock_guard lock(mu_);
    due_.pop_back();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    while (!done_) {
      if (due_.empty()) {
        cv_.wait(lock);
        continue;
      }
      sync::Clock::time_point next = due_.front();
      for (auto t : due_) next = std::min(next, t);
      if (cv_.wait_until(lock, next) != std::cv_status::timeout) continue;
      int lines = 0;
      for (auto& t : due_) {
        if (t > sync::Clock::now()) continue;
        t += interval_;
        ++lines;
      }
      lock.unlock();
      for (int i = 0; i < lines; ++i) log::Default()->Debug("still waiting on l.notify", attrs_);
      lock.lock();
    }
  }

  const std::chrono::nanoseconds interval_;
  const std::vector<log::Arg> attrs_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::vector<sync::Clock::time_point> due_;  // per open pass, when it next speaks
  std::thread task_;
};

}  // namespace

std::shared_ptr<ListenerProvider> NewListenerProvider(std::chrono::nanoseconds notify_timeout,
                                                      std::chrono::nanoseconds still_waiting) {
  return std::shared_ptr<ListenerProvider>(new ListenerProvider(notify_timeout, still_waiting));
}

std::shared_ptr<Listener> ListenerProvider::New(std::string name) {
  return std::shared_ptr<Listener>(new Listener(std::move(name), NewGuidText(), shared_from_this()));
}

ListenerProvider::PassResult ListenerProvider::Pass(const std::string& channel, const std::any& value,
                                                    const MissedList* given) {
  const auto logger = log::Default();
  std::shared_lock lock(mu_);
  PassResult r;
  r.notify_guid = NewGuidText();
  const std::string type = given ? "renotify" : "notify";
  logger->Debug("Notify called", {"type", type, "listenerCount", static_cast<int64_t>(listeners_.size())});
  const std::string text = ValueText(value);
  for (const auto& [listener_guid, l] : listeners_) {
    if (given) {
      auto it = given->find(listener_guid);
      if (it == given->end()) continue;
      r.notify_guid = it->second;
    }
    std::optional<sync::Channel<std::any>> items = l->Items();
    if (!items || l->name_ != channel) continue;
    logger->Debug("Ready to notify internal items", {"type", type, "notifyGuid", r.notify_guid, "listenerGuid",
                                                     listener_guid, "channel", channel, "notification", text});
    if (items->SendFor(value, notify_timeout_) == sync::ChanStatus::kOk) {
      logger->Debug("Done with notify in local listener",
                    {"type", type, "notifyGuid", r.notify_guid, "channel", channel, "notification", text});
    } else {
      logger->Debug("Timeout during notify", {"type", type, "listenerGuid", listener_guid, "listenerName", l->name_,
                                              "notifyGuid", r.notify_guid, "channel", channel, "notification", text});
      r.missed[listener_guid] = r.notify_guid;
    }
  }
  return r;
}

void ListenerProvider::Notify(const std::string& channel, const std::any& value) {
  PassResult r = Pass(channel, value, nullptr);
  if (r.missed.empty()) return;

  // Each pass that missed someone re-offers the value in a pass of its own, until one misses nobody;
  // then the passes finish innermost first.
  const auto logger = log::Default();
  const std::string text = ValueText(value);
  StillWaitingWatch watch(still_waiting_, {"notification", text, "notifyGuid", r.notify_guid, "channel", channel});
  struct Open {
    int64_t missed_count;
    std::string notify_guid;
  };
  std::vector<Open> open;
  while (!r.missed.empty()) {
    const auto count = static_cast<int64_t>(r.missed.size());
    logger->Debug("calling l.notify for missed items",
                  {"notification", text, "notifyGuid", r.notify_guid, "missedCount", count, "channel", channel});
    watch.Open();
    open.push_back({count, r.notify_guid});
    PassResult next = Pass(channel, value, &r.missed);
    r = std::move(next);
  }
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    logger->Debug("completed calling l.notify for missed items",
                  {"missedCount", it->missed_count, "notifyGuid", it->notify_guid, "channel", channel});
    watch.Close();
  }
}

}  // namespace qv::notify
