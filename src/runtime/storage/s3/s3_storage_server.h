// The S3 back end: a storage class kept in one bucket under a key prefix. A plain asset is the object
// prefix/dir/address; a chunked asset is prefix/dir/address/info.json with its numbered chunks beside
// it. Plain assets are uploaded to a staging key under prefix/temp/ and then moved into place, except
// a create-only store, which is one conditional write onto its own key.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/storage/chunking.h"
#include "foundation/storage/copy_part.h"
#include "foundation/storage/storage_server.h"
#include "runtime/storage/s3/s3_wrapper.h"

namespace qv::storage::s3 {

// A native move or copy of one object: (ctx, source bucket, source key, destination bucket,
// destination key).
using MoveOrCopyFunc = std::function<Result<qv::s3::CopyObjectOutput>(
    const sync::Context&, const std::string&, const std::string&, const std::string&, const std::string&)>;

// A storage class in one bucket under a key prefix, chunked assets through chunker.
class S3StorageServer : public StorageServer {
 public:
  // move and copy default to the wrapper's MoveObject and CopyObject. chunker is null for the inner
  // instance that the chunk utilities store through.
  S3StorageServer(std::string bucket, std::string prefix, std::shared_ptr<S3Wrapper> svc,
                  std::shared_ptr<ChunkUtils> chunker, MoveOrCopyFunc move = nullptr, MoveOrCopyFunc copy = nullptr);

  StorageServer* Base() override { return this; }
  Result<Usage> CalculateUsage() override;
  Result<CheckResult> Check(const sync::Context& ctx, const std::string& dir, const std::string& address) override;
  Error Copy(const sync::Context& ctx, const std::string& dir, const std::string& address,
             StorageServer& destination) override;
  std::string Dir() override { return "s3:" + bucket_; }
  Result<std::vector<StoredItem>> Enumerate(const sync::Context& ctx) override;
  void Flush(const sync::Context&, const std::string&, const std::string&) override {}
  Result<GetResult> Get(const sync::Context& ctx, const std::string& dir, const std::string& address) override;
  std::string Locate(const std::string& dir, const std::string& address) override;
  Error Move(const sync::Context& ctx, const std::string& dir, const std::string& address,
             StorageServer& destination) override;
  Result<StoredAt> Put(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                       const std::string& address) override;
  // Exclusive where the peer honours "If-None-Match: *" (S3 does); a peer that ignores it overwrites.
  Result<bool> PutIfAbsent(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                           const std::string& address) override;
  Result<StoredAt> PutChunked(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                              const std::string& address, uint64_t size) override;
  Error Remove(const sync::Context& ctx, const std::string& dir, const std::string& address) override;
  StorageType Type() override { return StorageType(kStorageTypeS3); }

  // Writes, queries and deletes a probe object under prefix/temp/; the first failure as the wrapper
  // gives it. A failure after the upload leaves the probe behind.
  Error Validate(const sync::Context& ctx);

  const std::string& Bucket() const { return bucket_; }
  const std::string& Prefix() const { return prefix_; }
  // prefix/dir/address with empty parts left out.
  std::string Key(const std::string& dir, const std::string& address) const;

 private:
  Result<std::vector<CopyPart>> NativeParts(const sync::Context& ctx, const std::string& dir,
                                            const std::string& address);
  Error Native(const sync::Context& ctx, const std::string& dir, const std::string& address,
               S3StorageServer& destination, const MoveOrCopyFunc& fn);
  int64_t SizeOf(const qv::s3::ObjectHead& head);
  // Streams what the resolver writes into the object key; the resolver's pair, or the first failure
  // (the resolver's before the upload's).
  Result<ResolverResult> UploadFrom(const sync::Context& ctx, const Resolver& resolver, const std::string& key,
                                    bool create_only);

  std::string bucket_;
  std::string prefix_;
  std::shared_ptr<S3Wrapper> svc_;
  MoveOrCopyFunc move_;
  MoveOrCopyFunc copy_;
  std::shared_ptr<ChunkUtils> chunker_;
};

}  // namespace qv::storage::s3
