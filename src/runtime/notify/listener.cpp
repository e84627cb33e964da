// The listener's life: registration, the delivery task and its stop hand-shake.
#include "runtime/notify/listener.h"

#include <cstdlib>

#include <fmt/format.h>

#include "foundation/log/logger.h"
#include "runtime/notify/listener_provider.h"

namespace qv::notify {

std::optional<sync::Channel<std::any>> Listener::Items() {
  std::lock_guard lock(mu_);
  return items_;
}

Result<Listener::Channels> Listener::Listen() {
  if (!provider_) return Error::New("a local listener must be created with the ListenerProvider.New method");
  std::lock_guard life(life_mu_);
  if (task_.joinable()) {
    fmt::print(stderr, "fatal: listener {} is already listening\n", guid_);
    std::abort();
  }
  {
    std::unique_lock lock(provider_->mu_);
    provider_->listeners_[guid_] = shared_from_this();
  }
  sync::Channel<bool> stop(0);
  sync::Channel<std::any> items(0);
  Channels out;
  {
    std::lock_guard lock(mu_);
    stop_ = stop;
    items_ = items;
  }
  // The task may use this listener freely: Stop joins it before the registry lets the listener go.
  // Its own thread, not a group's task: it lives as long as the listener, and only Stop may join it.
  task_ = std::thread([this, stop, items, out] { Deliver(stop, items, out); });
  return out;
}

void Listener::Deliver(sync::Channel<bool> stop, sync::Channel<std::any> items, Channels out) {
  const auto logger = log::Default();
  for (;;) {
    std::optional<std::any> item;
    std::optional<bool> signal;
    if (sync::Select({sync::SelectCase::Recv(items, item), sync::SelectCase::Recv(stop, signal)}).index != 0) break;

    // Handing on also watches for the stop signal: an owner that reads nothing must still be able to
    // stop its listener.
    sync::SelectResult handed;
    const auto* n = std::any_cast<NotificationPtr>(&*item);
    if (n && *n) {
      logger->Debug("Received message. Sending to buffered channel",
                    {"guid", (*n)->Guid(), "channelSize", static_cast<int64_t>(out.messages.Size())});
      handed = sync::Select({sync::SelectCase::Send(out.messages, *n), sync::SelectCase::Recv(stop, signal)});
    } else {
      handed = sync::Select({sync::SelectCase::Send(out.errors, Error::New("a notification must be of type listener.Notification")),
                             sync::SelectCase::Recv(stop, signal)});
    }
    if (handed.index != 0) break;
  }
  logger->Debug("Stopping wait");
  logger->Debug("Stopping listener...");
  {
    std::lock_guard lock(mu_);
    items_.reset();
  }
  stop.Close();
  logger->Debug("Stopped.");
}

void Listener::Stop() {
  std::lock_guard life(life_mu_);
  std::optional<sync::Channel<bool>> stop;
  {
    std::lock_guard lock(mu_);
    stop = stop_;
  }
  if (!stop) return;
  const auto logger = log::Default();
  logger->Debug("Signaling stop channel to stop...");
  stop->Send(true);
  logger->Debug("Waiting for stop channel to close...");
  while (stop->Recv()) {
  }
  logger->Debug("Stop channel closed.", {"guid", guid_});
  task_.join();
  {
    std::lock_guard lock(mu_);
    stop_.reset();
  }
  std::shared_ptr<Listener> self;  // dropped after the registry lock is released
  {
    std::unique_lock lock(provider_->mu_);
    auto it = provider_->listeners_.find(guid_);
    if (it != provider_->listeners_.end()) {
      self = std::move(it->second);
      provider_->listeners_.erase(it);
    }
  }
}

}  // namespace qv::notify
