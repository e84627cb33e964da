#include "foundation/io/read_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <sodium.h>

#include "foundation/io/fd_closer.h"
#include "foundation/io/wait_ready.h"
#include "foundation/text/byte_size.h"
#include "platform/files.h"
#include "platform/readiness.h"

namespace qv::io {

Error TooLarge(const std::string& path, size_t limit) {
  return Error::New("read " + path + ": larger than " + text::FormatByteSize(limit));
}

namespace {

std::function<void(int)>& LineReadHook() {
  static std::function<void(int)> hook;
  return hook;
}

// Clears what a string held when it goes, whether it is returned or dropped on an error.
class Wiper {
 public:
  explicit Wiper(std::string& text) : text_(text) {}
  ~Wiper() { sodium_memzero(text_.data(), text_.size()); }
  Wiper(const Wiper&) = delete;
  Wiper& operator=(const Wiper&) = delete;

 private:
  std::string& text_;
};

// Moves text into storage of want bytes and clears the old storage, which a growing string would
// otherwise free with its bytes in it.
void Grow(std::string& text, size_t want) {
  std::string bigger;
  bigger.reserve(want);
  bigger.append(text);
  sodium_memzero(text.data(), text.size());
  text.swap(bigger);
}

// The first count bytes of buf that belong to a line: through its line feed, else all of them.
size_t LineBytes(const char* buf, size_t count) {
  const void* lf = std::memchr(buf, '\n', count);
  return lf ? static_cast<size_t>(static_cast<const char*>(lf) - buf) + 1 : count;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  // The system would read the name only up to the NUL and open another file than the one named.
  if (path.find('\0') != std::string::npos) return NewPathError("open", path, EINVAL);
  Result<int> fd = platform::OpenFile(path, platform::OpenFlags::kRead);
  if (!fd) return fd.error();
  FdCloser close(*fd);
  std::string text;
  // A regular file is held once at its size, not through a series of doublings.
  platform::FileStatus st;
  if (!platform::DescriptorStatus(*fd, &st, path) && st.regular() && st.size > 0)
    text.reserve(static_cast<size_t>(st.size));
  char buf[8192];
  for (;;) {
    const Result<std::size_t> n = platform::Read(*fd, buf, sizeof buf, path);
    if (!n) {
      if (ErrnoOf(n.error()) == EINTR) continue;
      return n.error();
    }
    if (*n == 0) return text;
    text.append(buf, *n);
  }
}

Result<std::string> ReadSmallFd(const sync::Context& ctx, int fd, const std::string& path, size_t limit) {
  std::string text;
  Wiper wipe(text);
  platform::FileStatus st;
  const bool regular = !platform::DescriptorStatus(fd, &st, path) && st.regular();
  if (regular && st.size > 0) {
    // A sparse file of a hundred gigabytes is refused by its size, before anything is held.
    if (static_cast<unsigned long long>(st.size) > limit) return TooLarge(path, limit);
    // The read that finds the end needs a byte of room too.
    text.reserve(static_cast<size_t>(st.size) + 1);
  }
  for (;;) {
    // A pipe or a terminal may have nothing yet: the wait watches ctx. A pipe opened before its writer
    // came stays silent here until the writer writes or leaves (a read would report an end at once).
    if (!regular)
      if (Error err = WaitReady(ctx, fd, platform::kReadable)) return err;
    // One byte beyond the limit tells a file that is too long from one that fills it exactly.
    if (text.size() == text.capacity()) Grow(text, std::min(std::max(2 * text.capacity(), size_t{8192}), limit + 1));
    // The bytes go straight into the string, never through a buffer that would keep them.
    const size_t used = text.size();
    const size_t room = std::min(text.capacity(), limit + 1) - used;
    text.resize(used + room);
    const Result<std::size_t> n = platform::Read(fd, text.data() + used, room, path);
    text.resize(used + (n ? *n : 0));
    if (!n) {
      if (const int code = ErrnoOf(n.error()); code == EINTR || code == EAGAIN) continue;
      return n.error();
    }
    if (*n == 0) return text;
    if (text.size() > limit) return TooLarge(path, limit);
  }
}

Result<std::string> ReadSmallLine(const sync::Context& ctx, int fd, const std::string& path, size_t limit) {
  std::string line;
  platform::FileStatus st;
  const bool regular = !platform::DescriptorStatus(fd, &st, path) && st.regular();
  // Bytes are looked at a block at a time, and only those of the line are then taken from the input: a
  // file is read at its position without moving it, a pipe is looked into; what is left stays there for
  // whoever reads on. The input is never read beyond the line, which another reader of it could not
  // have given back to it (or, for a file, would see as its end until given back).
  std::string seen(64 * 1024, '\0'), taken(seen.size(), '\0');
  Wiper wipe_seen(seen), wipe_taken(taken);
  bool peekable = !regular;
  const bool waits = !regular && platform::CanWaitToRead(fd);
  for (;;) {
    if (waits) {
      if (Error err = WaitReady(ctx, fd, platform::kReadable)) return err;
    } else if (!regular) {
      if (Error err = ctx.Err()) return err;
    }
    // One byte beyond the limit tells a line that is too long from one that fills it exactly.
    const size_t want = std::min(seen.size(), limit - line.size() + 1);
    size_t ask = 1;
    std::size_t looked = 0;  // bytes seen before the read, which the read must then take
    if (regular) {
      const Result<std::int64_t> at = platform::Seek(fd, 0, SEEK_CUR, path);
      if (!at) return at.error();
      Result<std::size_t> n = platform::ReadAt(fd, seen.data(), want, *at, path);
      if (!n) {
        if (ErrnoOf(n.error()) == EINTR) continue;
        return n.error();
      }
      if (*n == 0) return line;
      looked = *n;
    } else if (peekable) {
      const Result<std::size_t> peeked = platform::PeekInput(fd, seen.data(), want);
      // Where the system cannot look into the input, it is read a byte at a time; any other failure
      // to look leaves this turn to a one-byte read, whose own failure is the one reported.
      if (peeked) {
        looked = *peeked;
      } else if (ErrnoOf(peeked.error()) == ENOTSUP) {
        peekable = false;
      }
    }
    if (looked > 0) ask = LineBytes(seen.data(), looked);
    if (LineReadHook()) LineReadHook()(fd);
    const Result<std::size_t> got = platform::Read(fd, taken.data(), ask, path);
    if (!got) {
      if (const int code = ErrnoOf(got.error()); code == EINTR || code == EAGAIN) continue;
      return got.error();
    }
    const std::size_t n = *got;
    // Fewer bytes than were seen, or more than a line: another reader took bytes between the look and
    // the read, and what came is no whole line of this reader's (a line's tail, or its line feed alone).
    // Nothing of it can be given back.
    const size_t kept = LineBytes(taken.data(), static_cast<size_t>(n));
    if ((looked > 0 && n < ask) || kept < static_cast<size_t>(n))
      return Error::New("read " + path + ": another program is reading the same input: no line was read whole");
    if (n == 0) return line;
    const bool ends = taken[kept - 1] == '\n';
    if (line.size() + kept - (ends ? 1 : 0) > limit) return TooLarge(path, limit);
    if (line.size() + kept > line.capacity()) Grow(line, std::max(2 * line.capacity(), line.size() + kept));
    line.append(taken.data(), kept);
    if (ends) return line;
  }
}

void SetLineReadHookForTesting(std::function<void(int fd)> hook) { LineReadHook() = std::move(hook); }

Result<std::string> ReadSmallFile(const sync::Context& ctx, const std::string& path, SmallFileRules rules) {
  if (path.find('\0') != std::string::npos) return NewPathError("open", path, EINVAL);
  // Without kNonBlock, opening a named pipe waits for a writer where no signal can end the wait.
  const Result<int> opened = platform::OpenFile(path, platform::OpenFlags::kRead | platform::OpenFlags::kNonBlock);
  if (!opened) return opened.error();
  const int fd = *opened;
  FdCloser closer(fd);
  if (rules.regular_only || rules.no_devices) {
    platform::FileStatus st;
    if (Error err = platform::DescriptorStatus(fd, &st, path)) return NewPathError("read", path, ErrnoOf(err));
    // A folder keeps the system's own "is a directory" of the read below.
    if (rules.regular_only && !st.regular() && !st.folder())
      return Error::New("read " + path + ": not a regular file");
    if (st.kind == platform::FileKind::kDevice) return Error::New("read " + path + ": is a device");
  }
  return ReadSmallFd(ctx, fd, path, rules.limit);
}

Result<std::string> ReadInputFile(const sync::Context& ctx, const std::string& path) {
  return ReadSmallFile(ctx, path, {.limit = kInputFileLimit, .no_devices = true});
}

}  // namespace qv::io
