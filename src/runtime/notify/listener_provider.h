// The registry of in-process listeners: Notify hands a value to every listening listener of a channel,
// waiting a bounded time for each one and offering it again, pass after pass, to those that were slow.
#pragma once

#include <any>
#include <chrono>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "runtime/notify/listener.h"

namespace qv::notify {

// The registry; listeners hold it through a shared pointer, so it outlives the listeners it made.
class ListenerProvider : public std::enable_shared_from_this<ListenerProvider> {
 public:
  // How often a Notify call that is still re-offering a value says so.
  static constexpr std::chrono::seconds kStillWaitingInterval{30};

  // Makes a listener of the given channel name with a new GUID; it is not registered until Listen.
  std::shared_ptr<Listener> New(std::string name);

  // Delivers value to every registered, listening listener whose name is channel. Returns when each
  // of them has taken it or has stopped. A notification is handed over as a NotificationPtr; any other
  // value reaches the listener's error channel.
  void Notify(const std::string& channel, const std::any& value);

  std::chrono::nanoseconds notify_timeout() const { return notify_timeout_; }

 private:
  friend class Listener;
  friend std::shared_ptr<ListenerProvider> NewListenerProvider(std::chrono::nanoseconds,
                                                               std::chrono::nanoseconds);
  using MissedList = std::map<std::string, std::string>;  // listener GUID -> notify GUID it missed
  struct PassResult {
    MissedList missed;
    std::string notify_guid;
  };

  ListenerProvider(std::chrono::nanoseconds notify_timeout, std::chrono::nanoseconds still_waiting)
      : notify_timeout_(notify_timeout), still_waiting_(still_waiting) {}
  // One delivery pass; a re-notify pass (given set) offers the value only to the listeners it names.
  PassResult Pass(const std::string& channel, const std::any& value, const MissedList* given);

  std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<Listener>> listeners_;  // by listener GUID
  const std::chrono::nanoseconds notify_timeout_;
  const std::chrono::nanoseconds still_waiting_;
};

// A provider with no listeners whose deliveries wait at most notify_timeout each. still_waiting is
// how often a Notify call that is re-offering a value logs that it still waits.
std::shared_ptr<ListenerProvider> NewListenerProvider(
    std::chrono::nanoseconds notify_timeout,
    std::chrono::nanoseconds still_waiting = ListenerProvider::kStillWaitingInterval);

}  // namespace qv::notify
