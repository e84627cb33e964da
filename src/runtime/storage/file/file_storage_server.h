// The directory back end: a storage class kept in a directory tree. A plain asset is the file at
// root/dir/address; a chunked asset is the folder there, holding info.json and its numbered chunks.
// Plain assets are written to a staging file in the root and renamed into place.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "foundation/storage/chunking.h"
#include "runtime/storage/file/file_io.h"
#include "foundation/storage/storage_server.h"

namespace qv::storage::file {

// "walkTimeout reached walking file storage server": the walk of Enumerate stayed silent too long.
const Error& ErrWalkTimeout();

// A storage class in the directory dir, chunked assets through chunker.
class FileStorageServer : public StorageServer {
 public:
  // chunker may be null for the inner instance that the chunk utilities themselves store through.
  FileStorageServer(std::string dir, std::string storage_class, std::shared_ptr<ChunkUtils> chunker,
                    std::chrono::nanoseconds cache_timeout, std::shared_ptr<FileIO> file_io = DefaultFileIO());

  // How long Enumerate waits for the next entry of its walk; zero means 300 seconds.
  void SetWalkTimeout(std::chrono::nanoseconds t) { walk_timeout_ = t; }

  StorageServer* Base() override { return this; }
  Result<Usage> CalculateUsage() override;
  Result<CheckResult> Check(const sync::Context& ctx, const std::string& dir, const std::string& address) override;
  Error Copy(const sync::Context& ctx, const std::string& dir, const std::string& address,
             StorageServer& destination) override;
  std::string Dir() override { return dir_; }
  Result<std::vector<StoredItem>> Enumerate(const sync::Context& ctx) override;
  void Flush(const sync::Context& ctx, const std::string& dir, const std::string& address) override;
  Result<GetResult> Get(const sync::Context& ctx, const std::string& dir, const std::string& address) override;
  std::string Locate(const std::string& dir, const std::string& address) override;
  Error Move(const sync::Context& ctx, const std::string& dir, const std::string& address,
             StorageServer& destination) override;
  Result<StoredAt> Put(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                       const std::string& address) override;
  // Created exclusively: a second writer's staged file is dropped and its call answers false.
  Result<bool> PutIfAbsent(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                           const std::string& address) override;
  Result<StoredAt> PutChunked(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                              const std::string& address, uint64_t size) override;
  Error Remove(const sync::Context& ctx, const std::string& dir, const std::string& address) override;
  StorageType Type() override { return StorageType(kStorageTypeFile); }

 private:
  // root/dir/address, refused when dir or address would lead outside the root.
  Result<std::string> AssetPath(const std::string& dir, const std::string& address) const;
  // Put's work; with only_if_absent an existing asset is kept, and stored tells whether ours went in.
  Result<StoredAt> Store(const Resolver& resolver, const std::string& dir, const std::string& address,
                         bool only_if_absent, bool& stored);
  Error MoveByRename(const std::string& dir, const std::string& address, FileStorageServer& destination);

  std::string dir_;
  std::string class_;  // carried; no operation here reads it
  std::shared_ptr<FileIO> file_io_;
  std::shared_ptr<ChunkUtils> chunker_;
  std::chrono::nanoseconds cache_timeout_;  // carried; no operation here reads it
  std::chrono::nanoseconds walk_timeout_ = std::chrono::seconds(60);
};

}  // namespace qv::storage::file
