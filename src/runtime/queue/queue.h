// The records and interfaces of the server's work queue that the store's interface names: queued
// work, permits, queue groups and the queue operations of a store. These programs hold no queue.
#pragma once

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "foundation/time/time.h"

namespace qv::queue {

using Permit = std::uint64_t;

struct QueueWork {
  queue::Permit Permit = 0;
  std::string Address;
  std::uint64_t WorkType = 0;
  std::string Work;     // bytes
  std::string Carrier;  // bytes

  std::uint64_t Type() const { return WorkType; }
};

class QueuePermit {
 public:
  virtual ~QueuePermit() = default;
  virtual time::Time PermitCreated() const = 0;
  virtual queue::Permit PermitId() const = 0;
};

class QueueGroupRecord {
 public:
  virtual ~QueueGroupRecord() = default;
  virtual std::int64_t GroupId() const = 0;
};

// The queue operations of a store, transactions on the queue included.
class QueueStore {
 public:
  virtual ~QueueStore() = default;
  virtual Result<std::shared_ptr<QueueStore>> BeginTransactionQueue(const sync::Context& ctx,
                                                                    const std::string& description) = 0;
  virtual void CompleteTransaction(Error* err) = 0;
  virtual Result<bool> IsQueueAddressComplete(const sync::Context& ctx, const std::string& address) = 0;
  virtual Result<bool> IsQueueAddressInProgress(const sync::Context& ctx, const std::string& address) = 0;
  virtual Error NotifyExtend(const sync::Context& ctx, std::uint64_t value) = 0;
  virtual Error QueueAddressedComplete(const sync::Context& ctx, const std::string& address, const Error& failure) = 0;
  virtual Error QueueDelete(const sync::Context& ctx, queue::Permit permit) = 0;
  virtual Result<std::vector<QueueWork>> QueuePeek(const sync::Context& ctx,
                                                   const std::vector<std::uint64_t>& work_types) = 0;
  virtual Error QueuePermitDelete(const sync::Context& ctx, queue::Permit permit) = 0;
  virtual Result<std::vector<std::shared_ptr<QueuePermit>>> QueuePermits(const sync::Context& ctx,
                                                                         const std::string& name) = 0;
  virtual Result<std::optional<QueueWork>> QueuePop(const sync::Context& ctx, const std::string& name,
                                                    std::uint64_t max_priority,
                                                    const std::vector<std::uint64_t>& work_types) = 0;
  virtual Error QueuePush(const sync::Context& ctx, const std::string& name, std::optional<std::int64_t> group_id,
                          std::uint64_t priority, std::uint64_t work_type, const std::any& work,
                          const std::string& carrier) = 0;
  virtual Error QueuePushAddressed(const sync::Context& ctx, const std::string& name,
                                   std::optional<std::int64_t> group_id, std::uint64_t priority,
                                   std::uint64_t work_type, const std::string& address, const std::any& work,
                                   const std::string& carrier) = 0;
};

}  // namespace qv::queue
