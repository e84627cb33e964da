#include "foundation/storage/storage_server.h"

namespace qv::storage {

Error CheckChunkedPut(const std::string& address, uint64_t size) {
  if (address.empty()) return Error::New("cache only supports pre-addressed chunked put commands");
  if (size == 0) return Error::New("cache only supports pre-sized chunked put commands");
  return Error();
}

Result<bool> StorageServer::PutIfAbsent(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                                        const std::string& address) {
  Result<CheckResult> found = Check(ctx, dir, address);
  if (!found) return found.error();
  if (found->found) return false;
  Result<StoredAt> put = Put(ctx, resolver, dir, address);
  if (!put) return put.error();
  return true;
}

}  // namespace qv::storage
