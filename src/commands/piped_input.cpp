#include "commands/piped_input.h"

#include <cerrno>
#include <optional>
#include <thread>

#include "commands/process.h"
#include "foundation/io/read_file.h"
#include "foundation/sync/channel.h"
#include "platform/files.h"
#include "platform/readiness.h"

namespace qv::commands {

namespace {

constexpr const char* kStandardInput = "/dev/stdin";

struct Outcome {
  std::string bytes;
  Error err;
};

// A pipe whose only use is to wake the reader's poll when the command stops waiting.
class WakePipe {
 public:
  WakePipe() {
    // Without it the reader is not woken early: it ends with its input instead.
    if (platform::MakePipe(fds_)) fds_[0] = fds_[1] = -1;
  }
  ~WakePipe() {
    for (int fd : fds_)
      if (fd >= 0) IgnoreError(platform::Close(fd, "pipe"), "nothing was written to it that matters");
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  void Wake() {
    const char b = 0;
    while (true) {
      Result<std::size_t> n = platform::Write(fds_[1], &b, 1, "");
      if (n || ErrnoOf(n.error()) != EINTR) break;
    }
  }

 private:
  int fds_[2];
};

// Reads fd to its end, unless woken first (then nothing is handed over). The first bytes read are
// announced on `started`, so the waiter knows the input exists before it has ended. More than limit
// bytes fail as a file of that size named by --path does.
std::optional<Outcome> ReadToEnd(int fd, int wake_fd, size_t limit, sync::Channel<bool>& started) {
  Outcome out;
  char buf[64 * 1024];
  for (;;) {
    platform::PollEntry fds[2] = {{wake_fd, platform::kReadable, 0}, {fd, platform::kReadable, 0}};
    if (const Result<int> ready = platform::Poll(fds, 2, -1); !ready) {
      if (ErrnoOf(ready.error()) == EINTR) continue;
      out.err = ready.error();
      return out;
    }
    if (fds[0].revents != 0) return std::nullopt;
    if (fds[1].revents == 0) continue;
    // Readable, at its end, or not open at all: read says which.
    const Result<std::size_t> n = platform::Read(fd, buf, sizeof buf, kStandardInput);
    if (n && *n > 0) {
      if (out.bytes.empty()) (void)started.TrySend(true);  // a full buffer means it was announced already
      if (*n > limit - out.bytes.size()) {
        out.bytes = std::string();
        out.err = io::TooLarge(kStandardInput, limit);
        return out;
      }
      out.bytes.append(buf, *n);
      continue;
    }
    if (n) return out;
    if (const int code = ErrnoOf(n.error()); code == EINTR || code == EAGAIN) continue;
    out.bytes.clear();
    out.err = n.error();
    return out;
  }
}

// Whether fd has bytes waiting, or its end, at this moment. Where the system cannot wait on fd it
// cannot tell either, and only the task's first bytes say so.
bool ReadyNow(int fd) {
  if (!platform::CanWaitToRead(fd)) return false;
  platform::PollEntry entry{fd, platform::kReadable, 0};
  // A failed look tells nothing either: the first bytes decide, as where the system cannot wait.
  Result<int> ready = platform::Poll(&entry, 1, 0);
  return ready && *ready > 0;
}

}  // namespace

Result<PipedInput> ReadPipedInput(const sync::Context& ctx, int fd, std::chrono::milliseconds wait, size_t limit) {
  WakePipe wake;
  if (!wake.ok()) return NewSyscallError("pipe", errno);
  sync::Channel<Outcome> handover;  // a rendezvous: the task gives up sending once told to stop
  sync::Channel<bool> started(1);
  auto [stop_ctx, stop] = sync::WithCancel(sync::Background());
  // Its own thread, not a producer into a pipe: it waits on the input and on its wake pipe at once,
  // and hands over the whole input or nothing, so the caller can stop waiting and wake it to end.
  std::thread task([fd, wake_fd = wake.read_end(), limit, handover, started, stop_ctx = stop_ctx]() mutable {
    std::optional<Outcome> read = ReadToEnd(fd, wake_fd, limit, started);
    if (read) handover.Send(stop_ctx, std::move(*read));
  });

  // The wait bounds only the silence before the first bytes: input that has begun is the input, and
  // is taken whole, so a large or slowly written file is never swapped for --path. Input that waits
  // already (or has ended) when the command starts has begun whenever the task gets to read it.
  std::optional<Outcome> got;
  std::optional<bool> began;
  sync::SelectResult r{};
  if (ReadyNow(fd)) {
    r = sync::Select({sync::SelectCase::Recv(handover, got)}, ctx);
  } else {
    r = sync::Select({sync::SelectCase::Recv(handover, got), sync::SelectCase::Recv(started, began)}, ctx, wait);
    if (r.index == 1) r = sync::Select({sync::SelectCase::Recv(handover, got)}, ctx);
  }
  stop();
  wake.Wake();
  task.join();

  if (r.index == sync::kSelectCanceled) return ctx.Err();
  if (r.index == sync::kSelectTimedOut || !got) return PipedInput{};
  return PipedInput{std::move(got->bytes), std::move(got->err)};
}

Result<std::string> BulkStandardInput(cli::Command& cmd) {
  Result<PipedInput> in = ReadPipedInput(Ctx(), STDIN_FILENO, std::chrono::milliseconds(200));
  if (!in) return in.error();
  if (in->read_error) {
    cmd.Err() << "Failed to read STDIN: '" << in->read_error.Message() << "'\n";
    cmd.Err().flush();
    // Reported in full already, like a failed start-up: the run ends with status 1 and no error line.
    return Error::WithDetail(in->read_error.Message(), std::make_shared<cli::StartupFailure>(), {in->read_error});
  }
  return std::move(in->bytes);
}

}  // namespace qv::commands
