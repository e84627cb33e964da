// One in-process listener: it receives every value sent on the channel of its name through its
// provider, and hands notifications on to its owner through a buffered message channel.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/errors.h"
#include "foundation/sync/channel.h"
#include "runtime/notify/notification.h"

namespace qv::notify {

class ListenerProvider;

// A listener of one channel name, made by a provider and registered with it while it listens.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // How many notifications wait for the owner before the delivery task waits too.
  static constexpr size_t kMessageCapacity = 100;

  // What the owner reads: notifications, and errors for values that were not notifications.
  struct Channels {
    sync::Channel<NotificationPtr> messages = sync::Channel<NotificationPtr>(kMessageCapacity);
    sync::Channel<Error> errors = sync::Channel<Error>(0);
  };

  // A listener no provider made; Listen refuses it. Listeners come from ListenerProvider::New.
  Listener() = default;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Registers the listener and starts its delivery task. Called once; a listener that is already
  // listening is a programming error and ends the process.
  Result<Channels> Listen();
  // Ends the delivery task and unregisters the listener; nothing when it is not listening.
  void Stop();
  std::string IP() const { return {}; }

  const std::string& name() const { return name_; }
  const std::string& guid() const { return guid_; }

 private:
  friend class ListenerProvider;
  Listener(std::string name, std::string guid, std::shared_ptr<ListenerProvider> provider)
      : name_(std::move(name)), guid_(std::move(guid)), provider_(std::move(provider)) {}

  // The rendezvous a notify pass delivers into, or nothing once the delivery task has stopped.
  std::optional<sync::Channel<std::any>> Items();
  void Deliver(sync::Channel<bool> stop, sync::Channel<std::any> items, Channels out);

  std::string name_;
  std::string guid_;
  std::shared_ptr<ListenerProvider> provider_;

  std::mutex life_mu_;  // serialises Listen and Stop
  std::thread task_;    // guarded by life_mu_
  // Guards stop_ and items_: notify passes read items_ while the delivery task clears it.
  std::mutex mu_;
  std::optional<sync::Channel<bool>> stop_;
  std::optional<sync::Channel<std::any>> items_;
};

}  // namespace qv::notify
