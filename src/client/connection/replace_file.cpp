#include "client/connection/replace_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <vector>

#include "foundation/io/read_file.h"
#include "foundation/io/wait_ready.h"
#include "foundation/path/host_path.h"
#include "platform/files.h"
#include "platform/open_folder.h"
#include "platform/readiness.h"

namespace qv::connection {

using platform::OpenFlags;

namespace {

// How often a wait for a pipe's reader looks at the context.
constexpr auto kReaderPoll = std::chrono::milliseconds(100);

Error WriteAll(const sync::Context& ctx, int fd, const std::string& name, std::string_view bytes) {
  while (!bytes.empty()) {
    Result<std::size_t> n = platform::Write(fd, bytes.data(), bytes.size(), name);
    const int code = n ? 0 : ErrnoOf(n.error());
    if (code == EINTR) continue;
    if (code == EAGAIN) {
      // A pipe whose reader has not taken what is in it yet.
      if (Error err = io::WaitReady(ctx, fd, platform::kWritable)) return err;
      continue;
    }
    if (!n) return n.error();
    bytes.remove_prefix(*n);
  }
  return {};
}

ReplaceStepHook& StepHook() {
  static ReplaceStepHook hook;
  return hook;
}

void Step(std::string_view name) {
  if (const ReplaceStepHook& hook = StepHook()) hook(name);
}

// The copy of the old content that a write in place keeps beside the file until it is done.
std::string BackupName(std::string_view name, std::string_view suffix) { return std::string(name) + std::string(suffix); }

// Errors of creating the temporary file that say the folder is not ours to write, as opposed to
// one that is missing or full.
bool FolderRefusesNewFiles(int code) { return code == EACCES || code == EPERM || code == EROFS; }

// Opened without waiting, for a named pipe would otherwise hold the open until a reader comes, where no
// signal can end the wait. Such a pipe is tried again until a reader comes or ctx is cancelled.
Result<int> OpenInPlace(const sync::Context& ctx, const std::string& path, unsigned mode) {
  for (;;) {
    Result<int> fd = platform::OpenFile(path, OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kNonBlock, mode);
    if (fd) return fd;
    platform::FileStatus st;
    if (ErrnoOf(fd.error()) != ENXIO || platform::Status(path, &st) || st.kind != platform::FileKind::kFifo)
      return fd.error();
    if (ctx.WaitFor(kReaderPoll)) return Wrap(ctx.Err(), "open " + path);
  }
}

// The path opened (following a link) or created, for a file that no copy can stand beside. Only a
// regular file that is taken over gets the caller as its owner and the mode; a kept one, a device or a
// pipe keeps its own. A regular file is written over and only then cut to the new length, so a kill
// leaves the new bytes over the old ones, never an empty file; a later write makes it whole.
Error WriteInPlace(const sync::Context& ctx, const std::string& path, std::string_view bytes, unsigned mode,
                   Existing existing) {
  Result<int> opened = OpenInPlace(ctx, path, mode);
  if (!opened) return opened.error();
  const int fd = *opened;
  platform::FileStatus st;
  Error err;
  const bool regular = !platform::DescriptorStatus(fd, &st, path) && st.regular();
  if (regular && existing == Existing::kTakenOver) {
    // Best effort: only a privileged caller may take over another user's file.
    platform::TakeOwnership(fd, st);
    err = platform::SetFileMode(fd, mode, path);
  }
  if (!err) err = WriteAll(ctx, fd, path, bytes);
  if (!err && regular) err = platform::SyncFile(fd, path);
  if (!err && regular) Step("written");
  if (!err && regular) err = platform::TruncateFile(fd, static_cast<std::int64_t>(bytes.size()), path);
  if (!err && regular) err = platform::SyncFile(fd, path);
  if (Error closed = platform::Close(fd, path); closed && !err) err = closed;
  if (!err && regular) Step("truncated");
  return err;
}

// How a rename onto the target failed before anything was written there.
struct RenameRefusal {
  int created_errno = 0;       // of the temporary file's creation (0 once it exists)
  bool owner_refused = false;  // the temporary file could not be given the kept owner
};

// The suffix of RenameOnto's temporary file: this, then six letters or digits.
constexpr std::string_view kTempMark = ".tmp-";

bool IsTempNameOf(std::string_view entry, std::string_view target) {
  if (entry.size() != target.size() + kTempMark.size() + 6 || !entry.starts_with(target)) return false;
  entry.remove_prefix(target.size());
  if (!entry.starts_with(kTempMark)) return false;
  entry.remove_prefix(kTempMark.size());
  return std::all_of(entry.begin(), entry.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// Removes the temporary files that writes onto the targets killed before their rename left in folder
// (regular files of RenameOnto's names; nothing else is touched). Only for a writer that holds a lock
// every writer of the targets takes: a temporary file of a write still under way would be taken away.
void RemoveLeftTempFiles(const platform::OpenFolder& folder, const std::vector<std::string>& targets) {
  Result<std::vector<std::string>> names = folder.Names();
  if (!names) return;
  for (const std::string& entry : *names) {
    if (std::none_of(targets.begin(), targets.end(), [&](const std::string& t) { return IsTempNameOf(entry, t); }))
      continue;
    platform::FileStatus st;
    if (folder.LinkStatus(entry, &st) || !st.regular()) continue;
    IgnoreError(folder.Remove(entry), "best effort: the write does not depend on it");
  }
}

// The temporary file is made 0600, so the bytes are never readable by others before the mode is set.
// With keep, the file gets the owner, group and mode of that status instead of mode and the caller.
// Everything happens in the one open folder, so a path changed meanwhile cannot move the file.
Error RenameOnto(const platform::OpenFolder& folder, const std::string& name, std::string_view bytes, unsigned mode,
                 const platform::FileStatus* keep, RenameRefusal& refusal) {
  std::string tmp = name + std::string(kTempMark) + "XXXXXX";
  Result<int> made = folder.MakeTempFile(&tmp);
  refusal.created_errno = made ? 0 : ErrnoOf(made.error());
  if (!made) return made.error();
  const std::string shown = folder.PathOf(tmp);
  int fd = *made;
  auto fail = [&](Error err) {
    if (fd >= 0) IgnoreError(platform::Close(fd, shown), "the temporary file is removed");
    IgnoreError(folder.Remove(tmp), "the failure that led here is the one reported");
    return err;
  };
  if (keep) {
    if (Error err = platform::KeepOwner(fd, *keep, shown)) {
      refusal.owner_refused = true;
      return fail(err);
    }
    mode = keep->mode & 07777;
  }
  if (Error err = platform::SetFileMode(fd, mode, shown)) return fail(err);
  if (Error err = WriteAll(sync::Background(), fd, shown, bytes)) return fail(err);
  if (Error err = platform::SyncFile(fd, shown)) return fail(err);
  int closing = fd;
  fd = -1;
  if (Error err = platform::Close(closing, shown)) return fail(err);
  Step("temp-written");
  if (Error err = folder.Rename(tmp, name)) return fail(err);
  Step("renamed");
  return folder.Sync();
}

// The file's content as it stands, for the copy a write in place keeps.
Result<std::string> ReadIn(const platform::OpenFolder& folder, const std::string& name) {
  Result<int> fd = folder.OpenFile(name, OpenFlags::kRead | OpenFlags::kNonBlock);
  if (!fd) return fd.error();
  Result<std::string> text = io::ReadSmallFd(sync::Background(), *fd, folder.PathOf(name));
  IgnoreError(platform::Close(*fd, folder.PathOf(name)), "only read");
  return text;
}

// For a file whose replacement could not be given its owner: the new bytes are written over the old ones
// and the file is cut to their length, so it keeps its owner and mode. A copy of the old content is
// first placed beside it (written whole, then renamed into place) and removed once the file is whole
// again; a reader (ReadReplacedFile) prefers that copy while it is there, so a kill at any moment
// leaves a whole content to read: the old one until the copy is gone, the new one after. A copy left
// by an interrupted write is the last whole content: it is kept, not made again from the file, which
// may be partly written.
Error WriteOverInPlace(const platform::OpenFolder& folder, const std::string& name, std::string_view bytes,
                       const platform::FileStatus& st, std::string_view copy_suffix) {
  const std::string backup = BackupName(name, copy_suffix);
  platform::FileStatus kept;
  if (folder.LinkStatus(backup, &kept) || !kept.regular()) {
    Result<std::string> old = ReadIn(folder, name);
    if (!old) return old.error();
    // Readable by whoever could read the file: it holds the same bytes.
    RenameRefusal unused;
    Error err = RenameOnto(folder, backup, *old, st.mode & 0666, nullptr, unused);
    if (err) return err;
    Step("backup-placed");
  }
  const std::string shown = folder.PathOf(name);
  Result<int> opened = folder.OpenFile(name, OpenFlags::kWrite | OpenFlags::kNonBlock);
  if (!opened) return opened.error();
  const int fd = *opened;
  platform::FileStatus now;
  Error err = platform::DescriptorStatus(fd, &now, shown);
  if (!err && !now.regular()) err = NewPathError("open", shown, EINVAL);
  if (!err) err = WriteAll(sync::Background(), fd, shown, bytes.substr(0, bytes.size() / 2));
  if (!err) Step("half-written");
  if (!err) err = WriteAll(sync::Background(), fd, shown, bytes.substr(bytes.size() / 2));
  if (!err) err = platform::SyncFile(fd, shown);
  if (!err) Step("written");
  if (!err) err = platform::TruncateFile(fd, static_cast<std::int64_t>(bytes.size()), shown);
  if (!err) err = platform::SyncFile(fd, shown);
  if (Error closed = platform::Close(fd, shown); closed && !err) err = closed;
  if (err) return err;
  Step("truncated");
  if (Error removed = folder.Remove(backup)) return removed;
  return folder.Sync();
}

// A copy left by an interrupted write in place is older than what now stands there.
Error RemoveLeftCopy(const platform::OpenFolder& folder, const std::string& name, std::string_view copy_suffix) {
  const std::string backup = BackupName(name, copy_suffix);
  platform::FileStatus left;
  if (folder.LinkStatus(backup, &left)) return {};
  if (Error removed = folder.Remove(backup)) return removed;
  return folder.Sync();
}

// The file name of folder replaced, itself a regular file or missing (see ReplaceFileIn).
Error ReplaceIn(const platform::OpenFolder& folder, const std::string& name, std::string_view bytes, unsigned mode) {
  RemoveLeftTempFiles(folder, {name, BackupName(name, kCopySuffix)});
  platform::FileStatus st;
  const bool exists = !folder.LinkStatus(name, &st) && st.regular();
  Step("checked");
  RenameRefusal refusal;
  Error err = RenameOnto(folder, name, bytes, mode, exists ? &st : nullptr, refusal);
  if (err && refusal.owner_refused) return WriteOverInPlace(folder, name, bytes, st, kCopySuffix);
  if (err) return err;
  return RemoveLeftCopy(folder, name, kCopySuffix);
}

// Whether name in folder is a symbolic link, which the calls of a file the user keeps follow.
bool IsLinkIn(const platform::OpenFolder& folder, const std::string& name) {
  platform::FileStatus st;
  return !folder.LinkStatus(name, &st) && st.link();
}

}  // namespace

Result<LinkTarget> OpenLinkTarget(const platform::OpenFolder& folder, const std::string& name) {
  const std::string path = folder.PathOf(name);
  platform::FileStatus link;
  if (Error err = folder.LinkStatus(name, &link)) return err;
  std::string target = platform::ResolvedPath(path);
  if (target.empty()) {
    // A file still missing is made by the link's last name in the folder that the link names.
    std::string text = platform::LinkText(path);
    const std::string named = text.empty() ? path : path::HostJoin(folder.path(), text);
    std::string dir = platform::ResolvedPath(path::HostDir(named));
    if (dir.empty()) dir = path::HostDir(named);
    target = path::HostJoin(dir, path::HostBase(named));
  }
  Result<platform::OpenFolder> opened = platform::OpenFolder::Open(path::HostDir(target));
  if (!opened) return opened.error();
  std::string base = path::HostBase(target);
  // The owners are compared in the folder opened, the one every later step works in.
  platform::FileStatus there;
  if (opened->LinkStatus(base, &there)) {
    if (Error err = opened->Status(&there)) return err;
  }
  // The test a file of a folder passes: the caller's, or its folder's owner's.
  if (!platform::OwnedByCallerOrFolderOwner(link, there))
    return Error::New(path + " is a link owned by another user than its target");
  return LinkTarget{std::move(*opened), std::move(base)};
}

Error ReplaceFileIn(const platform::OpenFolder& folder, const std::string& name, std::string_view bytes, unsigned mode) {
  // A link the user placed leads where the user chose.
  if (!IsLinkIn(folder, name)) return ReplaceIn(folder, name, bytes, mode);
  Result<LinkTarget> target = OpenLinkTarget(folder, name);
  if (!target) return target.error();
  return ReplaceIn(target->folder, target->name, bytes, mode);
}

namespace {

// The copy, read when it is there ("read PATH.old: not a regular file" for anything else); nullopt
// when there is none.
std::optional<Result<std::string>> ReadCopy(const sync::Context& ctx, const platform::OpenFolder* folder,
                                            const std::string& backup, io::SmallFileRules rules) {
  // Never through a link or a pipe: the copy is only ever a regular file the writer made.
  const std::string shown = folder ? folder->PathOf(backup) : backup;
  Result<int> fd = folder ? folder->OpenFile(backup, OpenFlags::kRead | OpenFlags::kNonBlock)
                          : platform::OpenFile(backup, OpenFlags::kRead | OpenFlags::kNoFollow | OpenFlags::kNonBlock);
  if (!fd) {
    if (ErrnoOf(fd.error()) == ENOENT) return std::nullopt;
    return Result<std::string>(fd.error());
  }
  platform::FileStatus st;
  Error err = platform::DescriptorStatus(*fd, &st, shown);
  if (!err && !st.regular()) err = Error::New("read " + shown + ": not a regular file");
  Result<std::string> text = err ? Result<std::string>(err) : io::ReadSmallFd(ctx, *fd, shown, rules.limit);
  IgnoreError(platform::Close(*fd, shown), "only read");
  return text;
}

}  // namespace

Result<std::string> ReadReplacedFile(const std::string& path, io::SmallFileRules rules, std::string_view copy_suffix) {
  // The copy stands beside the file a link at path leads to, where ReplaceFileIn writes.
  std::string target = path;
  if (std::string real = platform::ResolvedPath(path); !real.empty()) target = std::move(real);
  if (auto copy = ReadCopy(sync::Background(), nullptr, BackupName(target, copy_suffix), rules)) return std::move(*copy);
  // The file through path, so that its errors name what the caller named.
  return io::ReadSmallFile(sync::Background(), path, rules);
}

namespace {

// ReadReplacedFileIn of a name that is not followed if it is a link; its errors name shown, the path
// the caller named.
Result<std::string> ReadNamedIn(const platform::OpenFolder& folder, const std::string& name, io::SmallFileRules rules,
                                const std::string& shown) {
  if (auto copy = ReadCopy(sync::Background(), &folder, BackupName(name, kCopySuffix), rules)) return std::move(*copy);
  Result<int> fd = folder.OpenFile(name, OpenFlags::kRead | OpenFlags::kNonBlock);
  if (!fd) return fd.error();
  platform::FileStatus st;
  Error err = platform::DescriptorStatus(*fd, &st, shown);
  if (err) err = NewPathError("read", shown, ErrnoOf(err));
  // A folder keeps the system's own "is a directory" of the read below.
  if (!err && rules.regular_only && !st.regular() && !st.folder())
    err = Error::New("read " + shown + ": not a regular file");
  Result<std::string> text = err ? Result<std::string>(err) : io::ReadSmallFd(sync::Background(), *fd, shown, rules.limit);
  IgnoreError(platform::Close(*fd, shown), "only read");
  return text;
}

}  // namespace

Result<std::string> ReadReplacedFileIn(const platform::OpenFolder& folder, const std::string& name,
                                       io::SmallFileRules rules) {
  const std::string shown = folder.PathOf(name);
  if (!IsLinkIn(folder, name)) return ReadNamedIn(folder, name, rules, shown);
  Result<LinkTarget> target = OpenLinkTarget(folder, name);
  if (!target) return target.error();
  // Read where the link leads, named as the caller named it.
  return ReadNamedIn(target->folder, target->name, rules, shown);
}

void SetReplaceStepHookForTesting(ReplaceStepHook hook) { StepHook() = std::move(hook); }

Error ReplaceFileWithMode(const std::string& path, std::string_view bytes, unsigned mode, Existing existing,
                          const sync::Context& ctx) {
  // Through a link: /dev/stdout leads to a terminal or a pipe, which a rename would only hide.
  platform::FileStatus st;
  if (!platform::Status(path, &st) && !st.regular() && !st.folder())
    return WriteInPlace(ctx, path, bytes, mode, existing);
  // The path's own status: a link there is replaced by a new file, so nothing of its target is kept.
  platform::FileStatus own;
  const bool keep = existing == Existing::kKeepsOwnerAndMode && !platform::LinkStatus(path, &own) &&
                    own.regular();
  RenameRefusal refusal;
  Result<platform::OpenFolder> folder = platform::OpenFolder::Open(path::HostDir(path));
  const std::string name = path::HostBase(path);
  Error err = folder ? RenameOnto(*folder, name, bytes, mode, keep ? &own : nullptr, refusal) : folder.error();
  if (!folder) refusal.created_errno = ErrnoOf(folder.error());
  // The folder takes new files, so the copy of the old key can stand beside it.
  if (err && refusal.owner_refused) return WriteOverInPlace(*folder, name, bytes, own, kKeyCopySuffix);
  if (err && FolderRefusesNewFiles(refusal.created_errno)) return WriteInPlace(ctx, path, bytes, mode, existing);
  if (err) return err;
  return RemoveLeftCopy(*folder, name, kKeyCopySuffix);
}

}  // namespace qv::connection
