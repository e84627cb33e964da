#include "client/connection/replace_file.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "foundation/io/wait_ready.h"
#include "foundation/path/path.h"
#include "platform/files.h"
#include "platform/readiness.h"

namespace qv::connection {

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

Error SyncFolder(const std::string& dir) { return platform::SyncDirectory(dir); }

// Errors of creating the temporary file that say the folder is not ours to write, as opposed to
// one that is missing or full.
bool FolderRefusesNewFiles(int code) { return code == EACCES || code == EPERM || code == EROFS; }

// Opened without waiting, for a named pipe would otherwise hold the open until a reader comes, where no
// signal can end the wait. Such a pipe is tried again until a reader comes or ctx is cancelled.
Result<int> OpenInPlace(const sync::Context& ctx, const std::string& path, mode_t mode) {
  for (;;) {
    Result<int> fd = platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | platform::kOpenNonBlock, mode);
    if (fd) return fd;
    struct stat st {};
    if (ErrnoOf(fd.error()) != ENXIO || platform::Status(path, &st) || !S_ISFIFO(st.st_mode)) return fd.error();
    if (ctx.WaitFor(kReaderPoll)) return Wrap(ctx.Err(), "open " + path);
  }
}

// The path opened (following a link), created or truncated. Only a regular file that is taken over gets
// the caller as its owner and the mode; a kept one, a device or a pipe keeps its own.
Error WriteInPlace(const sync::Context& ctx, const std::string& path, std::string_view bytes, mode_t mode,
                   Existing existing) {
  Result<int> opened = OpenInPlace(ctx, path, mode);
  if (!opened) return opened.error();
  const int fd = *opened;
  struct stat st {};
  Error err;
  const bool regular = !platform::DescriptorStatus(fd, &st, path) && S_ISREG(st.st_mode);
  if (regular && existing == Existing::kTakenOver) {
    // Best effort: only a privileged caller may take over another user's file.
    platform::TakeOwnership(fd, st);
    err = platform::SetFileMode(fd, mode, path);
  }
  if (!err) err = WriteAll(ctx, fd, path, bytes);
  if (!err && regular) err = platform::SyncFile(fd, path);
  if (Error closed = platform::Close(fd, path); closed && !err) err = closed;
  return err;
}

// How a rename onto the target failed before anything was written there.
struct RenameRefusal {
  int created_errno = 0;       // of the temporary file's creation (0 once it exists)
  bool owner_refused = false;  // the temporary file could not be given the kept owner
};

// mkstemp makes the file 0600, so the bytes are never readable by others before the mode is set. With
// keep, the file gets the owner, group and mode of that status instead of mode and the caller.
Error RenameOnto(const std::string& target, std::string_view bytes, mode_t mode, const struct stat* keep,
                 RenameRefusal& refusal) {
  std::string tmp = target + ".tmp-XXXXXX";
  Result<int> made = platform::MakeTempFile(&tmp);
  refusal.created_errno = made ? 0 : ErrnoOf(made.error());
  if (!made) return made.error();
  int fd = *made;
  auto fail = [&](Error err) {
    if (fd >= 0) IgnoreError(platform::Close(fd, tmp), "the temporary file is removed");
    IgnoreError(platform::RemoveFile(tmp), "the failure that led here is the one reported");
    return err;
  };
  if (keep) {
    if (Error err = platform::KeepOwner(fd, *keep, tmp)) {
      refusal.owner_refused = true;
      return fail(err);
    }
    mode = keep->st_mode & 07777;
  }
  if (Error err = platform::SetFileMode(fd, mode, tmp)) return fail(err);
  if (Error err = WriteAll(sync::Background(), fd, tmp, bytes)) return fail(err);
  if (Error err = platform::SyncFile(fd, tmp)) return fail(err);
  int closing = fd;
  fd = -1;
  if (Error err = platform::Close(closing, tmp)) return fail(err);
  if (Error err = platform::RenameReplacing(tmp, target)) return fail(err);
  return SyncFolder(path::Dir(target));
}

}  // namespace

Error ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  std::string target = path;
  if (std::string real = platform::ResolvedPath(path); !real.empty()) target = std::move(real);
  struct stat st {};
  const bool exists = !platform::Status(target, &st) && S_ISREG(st.st_mode);
  RenameRefusal refusal;
  Error err = RenameOnto(target, bytes, mode, exists ? &st : nullptr, refusal);
  if (err && refusal.owner_refused)
    return WriteInPlace(sync::Background(), target, bytes, mode, Existing::kKeepsOwnerAndMode);
  return err;
}

Error ReplaceFileWithMode(const std::string& path, std::string_view bytes, mode_t mode, Existing existing,
                          const sync::Context& ctx) {
  // Through a link: /dev/stdout leads to a terminal or a pipe, which a rename would only hide.
  struct stat st {};
  if (!platform::Status(path, &st) && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return WriteInPlace(ctx, path, bytes, mode, existing);
  // The path's own status: a link there is replaced by a new file, so nothing of its target is kept.
  struct stat own {};
  const bool keep = existing == Existing::kKeepsOwnerAndMode && !platform::LinkStatus(path, &own) &&
                    S_ISREG(own.st_mode);
  RenameRefusal refusal;
  Error err = RenameOnto(path, bytes, mode, keep ? &own : nullptr, refusal);
  if (err && (refusal.owner_refused || FolderRefusesNewFiles(refusal.created_errno)))
    return WriteInPlace(ctx, path, bytes, mode, existing);
  return err;
}

}  // namespace qv::connection
