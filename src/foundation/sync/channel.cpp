/*
 * Runs blocking channel operations and selects through one path. SelectOn first tries the cases in
 * list order; if none can proceed, it parks one shared Waiter in the queue of each case and
 * sleeps. A partner, Close, the context callback or the time-out then settles it, and whoever wins
 * Claim alone calls Finish. A channel's mutex is taken before a waiter's, never the other way
 * round.
 */
#include "foundation/sync/channel.h"

#include <algorithm>

namespace qv::sync {
namespace detail {

bool ChanCore::Close() {
  std::lock_guard<std::mutex> lock(mu);
  if (closed) return false;
  closed = true;
  for (auto* q : {&recvq, &sendq}) {
    // A select that lists this channel twice has two entries here; the second Claim fails, so only
    // the first reports the close.
    for (auto& e : *q)
      if (e.waiter->Claim()) e.waiter->Finish(e.index, false);
    q->clear();
  }
  return true;
}

void ChanCore::Dequeue(const Waiter* w) {
  std::lock_guard<std::mutex> lock(mu);
  for (auto* q : {&recvq, &sendq})
    q->erase(std::remove_if(q->begin(), q->end(), [w](const QueueEntry& e) { return e.waiter.get() == w; }),
             q->end());
}

SelectOutcome SelectOn(std::span<const CaseRef> cases, const Context* ctx,
                       std::optional<Clock::time_point> deadline) {
  // Every channel of the select is locked at once, in address order, so that checking the cases and
  // queueing on them is one step: no partner can slip between the two.
  std::vector<ChanCore*> cores;
  for (const auto& c : cases) cores.push_back(c.core);
  std::sort(cores.begin(), cores.end());
  // Cases on channels A, B, A leave two cores; locking A's mutex twice would deadlock.
  cores.erase(std::unique(cores.begin(), cores.end()), cores.end());

  auto w = std::make_shared<Waiter>();
  {
    std::vector<std::unique_lock<std::mutex>> locks;
    locks.reserve(cores.size());
    for (auto* core : cores) locks.emplace_back(core->mu);
    for (size_t i = 0; i < cases.size(); ++i) {
      bool ok = false;
      const auto& c = cases[i];
      if (c.send ? c.core->TrySendLocked(c.slot, &ok) : c.core->TryRecvLocked(c.slot, &ok))
        return {static_cast<int>(i), ok};
    }
    // Checked after the cases, so a ready case wins even over a cancelled context or a past
    // deadline.
    if (ctx && ctx->Err()) return {kSelectCanceled, false};
    if (deadline && Clock::now() >= *deadline) return {kSelectTimedOut, false};
    for (size_t i = 0; i < cases.size(); ++i) {
      const auto& c = cases[i];
      (c.send ? c.core->sendq : c.core->recvq).push_back({w, static_cast<int>(i), c.slot});
    }
  }

  std::function<bool()> unregister;
  if (ctx) {
    std::weak_ptr<Waiter> weak = w;
    unregister = AfterFunc(*ctx, [weak] {
      if (auto p = weak.lock(); p && p->Claim()) p->Finish(kSelectCanceled, false);
    });
  }
  {
    std::unique_lock<std::mutex> lock(w->mu);
    if (deadline && !w->cv.wait_until(lock, *deadline, [&] { return w->done; })) {
      // Finish locks the same mutex, so it must be free here.
      lock.unlock();
      // A partner may have claimed us just now; then its hand-over stands and we wait for it.
      if (w->Claim()) w->Finish(kSelectTimedOut, false);
      lock.lock();
    }
    w->cv.wait(lock, [&] { return w->done; });
  }
  if (unregister) unregister();
  // Entries left on the losing channels can no longer be claimed, but would pile up in their
  // queues.
  for (auto* core : cores) core->Dequeue(w.get());
  return {w->index, w->ok};
}

}  // namespace detail

SelectResult Select(std::initializer_list<SelectCase> cases, const Context& ctx,
                    std::optional<Clock::duration> timeout) {
  std::vector<detail::CaseRef> refs;
  refs.reserve(cases.size());
  for (const auto& c : cases) refs.push_back({c.core_.get(), c.send_, c.slot_});
  std::optional<Clock::time_point> deadline;
  // A zero timeout has expired by the time SelectOn checks it, so nothing is queued.
  if (timeout) deadline = Clock::now() + *timeout;
  auto o = detail::SelectOn(refs, &ctx, deadline);
  return {o.index, o.ok};
}

}  // namespace qv::sync
