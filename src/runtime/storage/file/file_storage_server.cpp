/*
 * Keeps assets as files and folders below one root directory, with each address checked against
 * that root before the disk is touched for it. A plain write goes into a staging file in the root,
 * is synced and closed, and is then renamed to its place, so readers see the old content or the
 * new. Lookups decide by what they find: a file is a plain asset, a folder a chunked one, whose
 * reading and writing pass to the chunk utilities. Listing runs on a thread of its own that hands
 * entries to the caller over channels. Moving tries a rename first and otherwise copies and then
 * removes the source.
 */
#include "runtime/storage/file/file_storage_server.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "foundation/log/logger.h"
#include "foundation/path/contain.h"
#include "foundation/path/dir_names.h"
#include "foundation/path/path.h"
#include "foundation/sync/channel.h"
#include "runtime/storage/internal/chunk_names.h"
#include "runtime/storage/internal/default_chunk_utils.h"
#include "runtime/storage/internal/stream_copy.h"
#include "platform/files.h"

namespace qv::storage::file {
namespace {

// For the owner only, in line with the 0600 of staging files; the umask can take bits away but not
// add any.
constexpr unsigned kDirMode = 0700;
// Used when the walk time-out is set to zero; a server whose time-out was never set waits 60
// seconds, the member's initial value.
constexpr std::chrono::seconds kDefaultWalkTimeout{300};

// Adds no separator, so the text has to bring its own, as in "... for a: " followed by the cause's
// message.
Error WithCause(const Error& cause, const std::string& text) { return WrapMessage(cause, text + cause.Message()); }

Error ChunkerMissing() { return Error::New("chunked assets are not supported by this storage server"); }

// The hand-over between the walker task and the collecting caller. The walker may outlive the
// enumeration (a hung file system), so it shares only this with it.
struct WalkShare {
  std::string root;
  // Without a buffer the walker waits until the collector has taken an item, so no item is still
  // on its way when the walker reports its end.
  sync::Channel<StoredItem> items{0};
  // Room for one value each here and in end, so that the walker can report and finish even when
  // the collector has already left.
  sync::Channel<Error> failure{1};
  sync::Channel<bool> end{1};
  // Set by the collector and read by the walker without a lock, hence atomic.
  std::atomic<bool> stop{false};

  // Logs the root of the walk as dir; the entry that failed shows only in the error's own text.
  void EntryError(const Error& err) const {
    log::Default()->Error("Error enumerating storage for directory", {"dir", root, "error", err.Message()});
  }

  // Depth first, entries of each folder sorted by name, symbolic links not followed. False: stop.
  bool Walk(const std::string& p) {
    if (stop) return false;
    Result<std::vector<std::string>> names = path::ReadDirNames(p);
    if (!names) {
      // A folder that cannot be read costs only its own entries: true lets the parent go on with
      // the next sibling.
      EntryError(names.error());
      return true;
    }
    for (const auto& name : *names) {
      if (stop) return false;
      std::string child = p + "/" + name;
      platform::FileStatus st;
      // The status is that of a link itself, so a link to a folder is listed as an item and cannot
      // lead the walk in circles. An entry that vanished since the names were read fails here and
      // is skipped.
      if (Error err = platform::LinkStatus(child, &st)) {
        EntryError(err);
        continue;
      }
      if (st.folder()) {
        if (!Walk(child)) return false;
        continue;
      }
      Result<std::string> rel = path::Rel(root, child);
      if (!rel) {
        failure.Send(rel.error());
        return false;
      }
      // For root/b/c/y the relative path b/c/y gives folder "b/c" and name "y". A file directly in
      // the root gives ".", which becomes the empty dir under which Put stores such an asset.
      std::string folder = path::Dir(*rel);
      if (!items.Send(StoredItem{folder == "." ? "" : folder, name, false})) return false;
    }
    return true;
  }

  // A root that is missing is logged and yields an empty listing, not an error. The end is
  // reported on every path, since the collector would otherwise wait for its time-out.
  void Run() {
    platform::FileStatus st;
    if (Error err = platform::LinkStatus(root, &st)) {
      EntryError(err);
    } else if (st.folder()) {
      Walk(root);
    }
    end.Send(true);
  }
};

}  // namespace

// One shared instance, so that callers can recognise the time-out with Is instead of comparing
// texts.
const Error& ErrWalkTimeout() {
  static const Error e = Error::New("walkTimeout reached walking file storage server");
  return e;
}

// Does not touch the disk: a root that does not exist shows only in the operations that follow.
FileStorageServer::FileStorageServer(std::string dir, std::string storage_class, std::shared_ptr<ChunkUtils> chunker,
                                     std::chrono::nanoseconds cache_timeout, std::shared_ptr<FileIO> file_io)
    : dir_(std::move(dir)),
      class_(std::move(storage_class)),
      file_io_(std::move(file_io)),
      chunker_(std::move(chunker)),
      cache_timeout_(cache_timeout) {}

// Joins dir and address before judging them, so only the resolved path counts: "a/../b" with "c"
// is b/c and passes, ".." with "secret" is ../secret and is refused. An empty address gives the
// folder itself, which Store uses to create it.
Result<std::string> FileStorageServer::AssetPath(const std::string& dir, const std::string& address) const {
  return path::JoinWithin(dir_, path::Join(dir, address));
}

// Skips the containment check of AssetPath; Copy merely compares the result and opens nothing by
// it.
std::string FileStorageServer::Locate(const std::string& dir, const std::string& address) {
  return path::Join(dir_, dir, address);
}

// The figures are those of the whole file system that holds the root, other data on it included.
// The duration comes from the steady clock, so setting the system time does not distort it.
Result<Usage> FileStorageServer::CalculateUsage() {
  auto start = std::chrono::steady_clock::now();
  Result<platform::FileSystemSpace> found = platform::FileSystemSpaceOf(dir_);
  if (!found) {
    const Error& cause = found.error();
    return WrapMessage(cause, fmt::format("error calculating filesystem capacity for {}: {}.\n", dir_, cause.Message()));
  }
  const platform::FileSystemSpace& space = *found;
  Usage u;
  u.SizeBytes = space.size;
  u.FreeBytes = space.free;
  u.UsedBytes = space.used;
  u.CalculationTime = std::chrono::steady_clock::now() - start;
  return u;
}

Result<CheckResult> FileStorageServer::Check(const sync::Context&, const std::string& dir, const std::string& address) {
  Result<std::string> p = AssetPath(dir, address);
  if (!p) return p.error();
  Result<FileStatus> st = file_io_->Stat(*p);
  if (!st) {
    // Absence is an answer and not a failure; Remove relies on this to succeed for an asset that
    // is already gone.
    if (IsNotExist(st.error())) return CheckResult{};
    return st.error();
  }
  CheckResult r;
  r.found = true;
  if (!st->is_dir) {
    r.size = st->size;
    r.mod_time = st->mod_time;
    return r;
  }
  // A folder stands for a chunked asset, whose size and time come from its info.json, because the
  // folder's own status says nothing about the content.
  Result<std::unique_ptr<FileIOFile>> f = file_io_->Open(path::Join(*p, internal::kChunksInfoName));
  if (!f) return WithCause(f.error(), fmt::format("no chunked directory 'info.json' for {}: ", address));
  ChunksInfo info;
  Error err = internal::DecodeChunksInfo(**f, info);
  if (err) err = WithCause(err, fmt::format("error decoding chunked directory 'info.json' for {}: ", address));
  // Closed whether or not decoding worked; a failure of either or both is returned.
  if (Error close_err = (*f)->Close()) err = Join(err, close_err);
  if (err) return err;
  r.size = static_cast<int64_t>(info.FileSize);
  r.mod_time = info.ModTime;
  // Moved last, since size and time are read from info above.
  r.chunks = std::move(info);
  return r;
}

Result<GetResult> FileStorageServer::Get(const sync::Context& ctx, const std::string& dir, const std::string& address) {
  Result<std::string> p = AssetPath(dir, address);
  if (!p) return p.error();
  Result<std::unique_ptr<FileIOFile>> f = file_io_->Open(*p);
  if (!f) {
    if (IsNotExist(f.error())) return GetResult{};
    return f.error();
  }
  // Asks the open file, not the path, so that status and content belong to the same file even if a
  // Put renames another one into place meanwhile.
  Result<FileStatus> st = (*f)->Stat();
  if (!st) {
    IgnoreError((*f)->Close(), "the failed stat is the error");
    return st.error();
  }
  // A pipe or a device put at an asset's place (another account may own the folder) would hold the
  // reader forever or feed it without end.
  if (st->is_special) {
    IgnoreError((*f)->Close(), "nothing is read from what is refused");
    return Error::New("read " + *p + ": not a regular file");
  }
  GetResult r;
  r.found = true;
  if (!st->is_dir) {
    r.size = st->size;
    r.mod_time = st->mod_time;
    // The open file passes to the caller, who closes it through the reader.
    r.reader = std::move(*f);
    return r;
  }
  IgnoreError((*f)->Close(), "a folder is only looked at, never read");
  if (!chunker_) return ChunkerMissing();
  Result<ChunkedRead> read = chunker_->ReadChunked(ctx, dir, address);
  if (!read) return WithCause(read.error(), fmt::format("error reading chunked directory files for {}: ", address));
  r.reader = std::move(read->reader);
  r.size = read->size;
  r.mod_time = read->mod_time;
  r.chunks = std::move(read->info);
  return r;
}

Result<StoredAt> FileStorageServer::Put(const sync::Context&, const Resolver& resolver, const std::string& dir,
                                        const std::string& address) {
  // Store needs the flag, but a replacing put that succeeds has stored its data, so nothing is
  // learned from it.
  bool stored = false;
  return Store(resolver, dir, address, false, stored);
}

Result<bool> FileStorageServer::PutIfAbsent(const sync::Context&, const Resolver& resolver, const std::string& dir,
                                            const std::string& address) {
  bool stored = false;
  // Losing to an existing asset is a success of Store; only the flag tells it from a put that went
  // in.
  Result<StoredAt> at = Store(resolver, dir, address, true, stored);
  if (!at) return at.error();
  return stored;
}

Result<StoredAt> FileStorageServer::Store(const Resolver& resolver, const std::string& dir,
                                          const std::string& address, bool only_if_absent, bool& stored) {
  // Staged in the root because a rename cannot cross file systems. The empty pattern leaves a name
  // of random characters only, and after a crash Enumerate lists such a file like an asset.
  Result<std::unique_ptr<FileIOFile>> staged = file_io_->OpenStaging(dir_, "");
  if (!staged) return staged.error();
  // A copy, because the name is needed after the file object is destroyed below.
  const std::string staging = (*staged)->Name();
  log::Default()->Debug("Opened new staging file for storage", {"file", staging});

  ResolverResult res = resolver(**staged);
  // Synced before the rename, so that a crash never leaves an empty or partial file in place.
  Error err = res.err ? res.err : (*staged)->Sync();
  // Closed after a failed resolver or sync too, and before the rename and the removal, which
  // Windows can refuse for an open file.
  err = Join(err, (*staged)->Close());
  staged->reset();

  // Whatever happens from here, the staging file does not stay behind; once renamed it is gone.
  struct Cleanup {
    FileIO& io;
    const std::string& name;
    ~Cleanup() {
      Error e = io.Remove(name);
      if (e && !IsNotExist(e))
        log::Default()->Debug("file.StorageServer error while cleaning up staged data", {"error", e.Message()});
    }
  } cleanup{*file_io_, staging};

  if (err) return err;
  StoredAt at{dir, address};
  // The caller's pair wins; the resolver's names count only when both dir and address are empty.
  if (dir.empty() && address.empty()) at = {res.dir, res.address};
  // Checked only now, because the names may have come from the resolver; a refusal drops the
  // staged data through the cleanup.
  Result<std::string> target = AssetPath(at.dir, at.address);
  if (!target) return target.error();
  if (!at.dir.empty()) {
    Result<std::string> folder = AssetPath(at.dir, "");
    if (!folder) return folder.error();
    if (Error e = file_io_->MkdirAll(*folder, kDirMode)) return e;
  }
  if (!only_if_absent) {
    if (Error e = file_io_->Move(staging, *target)) return e;
  } else if (Error e = file_io_->MoveIfAbsent(staging, *target)) {
    const PathError* p = e.As<PathError>();
    // EEXIST alone means that the asset was there already. Existence is decided by the rename
    // itself, so no second writer can slip in between a check and the store.
    if (p == nullptr || p->code != EEXIST) return e;
    return at;  // another writer got there first; its asset stays
  }
  stored = true;
  return at;
}

Result<StoredAt> FileStorageServer::PutChunked(const sync::Context& ctx, const Resolver& resolver,
                                               const std::string& dir, const std::string& address, uint64_t size) {
  // Refuses an empty address or a size of zero before anything is written.
  if (Error err = CheckChunkedPut(address, size)) return err;
  if (!chunker_) return ChunkerMissing();
  // Computed only to refuse names outside the root; the chunk utilities get dir and address and
  // not this path.
  if (Result<std::string> p = AssetPath(dir, address); !p) return p.error();
  if (Error err = chunker_->WriteChunked(ctx, dir, address, size, resolver)) return err;
  return StoredAt{dir, address};
}

Error FileStorageServer::Remove(const sync::Context& ctx, const std::string& dir, const std::string& address) {
  // A folder whose info.json cannot be opened or decoded makes Check fail, and is therefore left
  // in place.
  Result<CheckResult> found = Check(ctx, dir, address);
  if (!found) return found.error();
  if (!found->found) return Error();
  Result<std::string> p = AssetPath(dir, address);
  if (!p) return p.error();
  // A chunked asset is a folder with content, which the single-entry Remove would not delete.
  return found->chunks ? file_io_->RemoveAll(*p) : file_io_->Remove(*p);
}

Result<std::vector<StoredItem>> FileStorageServer::Enumerate(const sync::Context&) {
  auto share = std::make_shared<WalkShare>();
  // Set before the thread starts and not changed afterwards, so both sides may read it without a
  // lock.
  share->root = dir_;
  // The one thread left without an owner: the time-out below exists for a walk stuck in the file system
  // (a hung mount), which no owner could join. It holds only the share, and stops at its next entry.
  std::thread([share] { share->Run(); }).detach();

  const std::chrono::nanoseconds idle = walk_timeout_.count() == 0 ? kDefaultWalkTimeout : walk_timeout_;
  std::vector<StoredItem> items;
  Error failure;
  for (;;) {
    std::optional<StoredItem> item;
    std::optional<Error> walk_err;
    std::optional<bool> ended;
    // The wait starts anew in each round, so the time-out limits the silence between two entries
    // and not the whole walk: with 60 seconds, entries 10 seconds apart can go on for hours. The
    // index follows the order of the cases, and an end leaves failure empty.
    sync::SelectResult r = sync::Select({sync::SelectCase::Recv(share->items, item),
                                         sync::SelectCase::Recv(share->failure, walk_err),
                                         sync::SelectCase::Recv(share->end, ended)},
                                        sync::Background(), idle);
    if (r.index == 0 && item) {
      items.push_back(std::move(*item));
      continue;
    }
    if (r.index == 1 && walk_err) {
      failure = *walk_err;
    } else if (r.index == sync::kSelectTimedOut) {
      failure = ErrWalkTimeout();
    }
    break;
  }
  // The walker stops at its next entry; a hand-over it is blocked in fails at once.
  share->stop = true;
  share->items.Close();
  if (failure) {
    log::Default()->Error("Error enumerating storage", {"error", failure.Message()});
    return failure;
  }
  // Folds the files of a chunked asset's folder into one item marked as chunked.
  return internal::FilterChunks(items);
}

// Has no way to report to the caller, so a refused name and a failed flush both end in a debug
// record.
void FileStorageServer::Flush(const sync::Context&, const std::string& dir, const std::string& address) {
  Result<std::string> p = AssetPath(dir, address);
  Error err = p ? file_io_->FlushWithChownAndStat(*p) : p.error();
  if (err)
    log::Default()->Debug("unable to flush file", {"error", err.Message(), "dir", dir, "address", address});
}

Error FileStorageServer::MoveByRename(const std::string& dir, const std::string& address,
                                      FileStorageServer& destination) {
  Result<std::string> source = AssetPath(dir, address);
  if (!source) return source.error();
  Result<std::string> target = destination.AssetPath(dir, address);
  if (!target) return target.error();
  log::Default()->Debug("Renaming file", {"source", *source, "dest", *target});
  std::string parent = path::Dir(*target);
  // A path that is its own parent is the top of the file system, where there is no folder to
  // create.
  if (parent != *target) {
    log::Default()->Debug("Ensuring directory exists", {"dir", parent});
    if (Error err = MkdirAllOs(parent, kDirMode)) return err;
  }
  // Takes a chunked asset's folder over in one step. It fails between file systems or onto a
  // folder that has content, and Move then copies.
  if (Error err = platform::RenameReplacing(*source, *target)) {
    log::Default()->Debug("Moving by rename failed; copying instead", {"error", err.Message()});
    return err;
  }
  return Error();
}

Error FileStorageServer::Move(const sync::Context& ctx, const std::string& dir, const std::string& address,
                              StorageServer& destination) {
  // An empty Error means the rename worked and nothing is left to do. Any failure of it falls
  // through to the copy.
  if (auto* other = dynamic_cast<FileStorageServer*>(&destination))
    if (!MoveByRename(dir, address, *other)) return Error();
  if (Error err = Copy(ctx, dir, address, destination)) return err;
  // Reached only after a successful copy, so a failed one leaves the source untouched.
  return Remove(ctx, dir, address);
}

Error FileStorageServer::Copy(const sync::Context& ctx, const std::string& dir, const std::string& address,
                              StorageServer& destination) {
  // Locations are compared on the base server, while the copy itself is written through the
  // destination as given.
  StorageServer& base = *destination.Base();
  // Two storage classes may share one location: writing the copy would first remove the asset that
  // is being read.
  if (base.Locate(dir, address) == Locate(dir, address)) return Error();
  return internal::StreamCopy(ctx, *this, dir, address, destination,
                              fmt::format("the file at {} to copy does not exist", path::Join(dir, address)));
}

}  // namespace qv::storage::file
