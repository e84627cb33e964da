#include "runtime/storage/internal/default_chunk_utils.h"

#include <array>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <openssl/crypto.h>

#include "foundation/io/pipe.h"
#include "foundation/json/json.h"
#include "foundation/log/logger.h"
#include "foundation/path/path.h"
#include "foundation/sync/channel.h"
#include "foundation/sync/task_group.h"
#include "runtime/storage/internal/chunk_names.h"

namespace qv::storage::internal {
namespace {

// The read end of a chunk stream, as the stream the caller closes.
class PipeReadCloser : public io::ReadCloser {
 public:
  explicit PipeReadCloser(io::PipeReader r) : r_(std::move(r)) {}
  // A stream dropped without Close still ends the task that feeds it (its next write fails), so no
  // chunk stays open behind it.
  ~PipeReadCloser() override { r_.Close(); }
  io::IoResult Read(std::span<char> buf) override { return r_.Read(buf); }
  Error Close() override {
    r_.Close();
    return Error();
  }

 private:
  io::PipeReader r_;
};

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Finds where the first JSON value of a byte stream ends, fed one piece at a time.
class FirstValueScanner {
 public:
  // Consumes c; true once the value is complete (c then belongs to it, except for a scalar's
  // terminator, which Feed reports through *exclude).
  bool Feed(char c, bool* exclude) {
    *exclude = false;
    if (!started_) {
      if (IsJsonSpace(c)) return false;
      started_ = true;
      if (c == '{' || c == '[') {
        depth_ = 1;
        return false;
      }
      scalar_ = true;
      in_string_ = c == '"';
      return false;
    }
    if (in_string_) {
      if (escape_) {
        escape_ = false;
      } else if (c == '\\') {
        escape_ = true;
      } else if (c == '"') {
        in_string_ = false;
        return scalar_;  // a top-level string ends at its closing quote
      }
      return false;
    }
    if (scalar_) {
      if (IsJsonSpace(c) || c == ',' || c == ']' || c == '}' || c == '{' || c == '[' || c == '"') {
        *exclude = true;
        return true;
      }
      return false;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      depth_++;
    } else if (c == '}' || c == ']') {
      if (--depth_ == 0) return true;
    }
    return false;
  }
  bool started() const { return started_; }
  // At the end of the input only a bare scalar (a number, true, false, null) is complete.
  bool CompleteAtEnd() const { return started_ && scalar_ && !in_string_; }

 private:
  bool started_ = false, scalar_ = false, in_string_ = false, escape_ = false;
  int depth_ = 0;
};

}  // namespace

const Error& ErrMetadataNotFound() {
  static const Error e = Error::New("metadata not found for chunked asset");
  return e;
}

const Error& ErrChunkNotFound() {
  static const Error e = Error::New("chunk not found for chunked asset");
  return e;
}

Error DecodeChunksInfo(io::Reader& r, ChunksInfo& info) {
  FirstValueScanner scan;
  std::string text;
  std::array<char, 512> buf;
  for (;;) {
    io::IoResult res = r.Read(buf);
    for (size_t i = 0; i < res.n; i++) {
      bool exclude = false;
      bool done = scan.Feed(buf[i], &exclude);
      if (!exclude) text += buf[i];
      if (done) return json::Unmarshal(text, info);
    }
    if (res.err) {
      if (!res.err.Is(io::Eof())) return res.err;
      if (scan.CompleteAtEnd()) return json::Unmarshal(text, info);
      return scan.started() ? io::ErrUnexpectedEof() : io::Eof();
    }
  }
}

Error DefaultChunkUtils::PutInfo(const sync::Context& ctx, const std::string& folder, const ChunksInfo& info) {
  Result<std::string> text = json::Marshal(info);
  if (!text) return text.error();
  *text += '\n';
  Resolver write_info = [&](io::Writer& w) -> ResolverResult { return {"", "", w.Write(*text).err}; };
  Result<StoredAt> put = Server->Put(ctx, write_info, folder, std::string(kChunksInfoName));
  return put ? Error() : put.error();
}

namespace {

// What the three tasks of one chunked write tell each other.
struct ChunkedWriteChannels {
  sync::Channel<uint64_t> chunk_reports{0};  // a rendezvous: the writer waits until its report is taken
  sync::Channel<Error> writer_failure{1}, producer_failure{1};
  // After the last chunk the writer reads the pipe once more: what it finds beyond the announced size.
  sync::Channel<uint64_t> surplus{1};
};

// The writer task: stores what the pipe carries as chunks 1 to num_chunks and reports each one's
// length.
void StoreChunks(const sync::Context& ctx, StorageServer& server, const std::string& folder, uint64_t chunk_size,
                 uint64_t num_chunks, io::PipeReader& pr, ChunkedWriteChannels& ch) {
  for (uint64_t i = 1; i <= num_chunks; i++) {
    uint64_t copied = 0;
    const bool last = i == num_chunks;
    Resolver copy_chunk = [&](io::Writer& w) -> ResolverResult {
      io::CopyResult c = io::CopyN(w, pr, chunk_size);
      copied = c.n;
      if (c.err && last && c.err.Is(io::Eof())) return {};  // the last chunk may be short
      return {"", "", c.err};
    };
    Result<StoredAt> put = server.Put(ctx, copy_chunk, folder, ChunkName(i));
    if (!put) {
      // The producer's next write fails with the same error, so whichever failure the
      // coordinator takes first names the storage failure, not a closed pipe.
      pr.CloseWithError(put.error());
      ch.writer_failure.Send(put.error());
      break;
    }
    if (!ch.chunk_reports.Send(copied)) break;  // the coordinator has stopped listening
    if (last) {
      std::array<char, 4096> extra;
      io::IoResult r = pr.Read(extra);
      ch.surplus.Send(r.n);
    }
  }
  pr.Close();
}

// The coordinator: takes the chunks' reports, notifying of each, until every chunk is stored or a
// task has failed; then checks that the producer had no bytes beyond size.
Error AwaitChunks(const sync::Context& ctx, ChunkNotifier& notifier, const std::string& address, uint64_t num_chunks,
                  uint64_t size, ChunkedWriteChannels& ch) {
  Error failure;
  uint64_t chunk = 0, total = 0;
  while (chunk < num_chunks && !failure) {
    std::optional<Error> producer_err, writer_err;
    std::optional<uint64_t> copied;
    // The producer's own failure is listed first: it explains the end-of-input failure that follows it.
    sync::SelectResult r = sync::Select({sync::SelectCase::Recv(ch.producer_failure, producer_err),
                                         sync::SelectCase::Recv(ch.writer_failure, writer_err),
                                         sync::SelectCase::Recv(ch.chunk_reports, copied)});
    if (r.index == 0 && producer_err) {
      failure = *producer_err;
    } else if (r.index == 1 && writer_err) {
      failure = *writer_err;
    } else if (r.index == 2 && copied) {
      chunk++;
      if (Error err = notifier.Notify(ctx, ChunkNotification{address, chunk, {}}))
        log::Default()->Error("unable to notify of chunk completion",
                              {"address", address, "chunk", chunk, "error", err.Message()});
      total += *copied;
      if (chunk == num_chunks && total != size)
        failure = Errorf("expected to write '{}' bytes but only wrote '{}' bytes", size, total);
    }
  }
  if (!failure && num_chunks > 0) {
    // Bytes beyond the announced size would otherwise be dropped silently when the size is a whole
    // number of chunks: the writer, having stored the last chunk, reads the producer's data once more
    // and always reports what it found (nothing once the producer has closed its end). A producer
    // failure meanwhile is taken after the join below.
    std::optional<uint64_t> extra = ch.surplus.Recv();
    if (extra && *extra > 0)
      failure = Errorf("expected to write '{}' bytes but only wrote '{}' bytes", size, total + *extra);
  }
  return failure;
}

}  // namespace

Error DefaultChunkUtils::WriteChunked(const sync::Context& ctx, const std::string& dir, const std::string& address,
                                      uint64_t size, const Resolver& resolver) {
  if (ChunkSize == 0) return Error::New("chunk size must be greater than zero");
  const uint64_t num_chunks = size / ChunkSize + (size % ChunkSize != 0 ? 1 : 0);
  const std::string folder = path::Join(dir, address);

  if (Error err = Server->Remove(ctx, dir, address))
    return WrapMessage(err, "unable to clear directory before writing: " + err.Message());

  ChunksInfo info{ChunkSize, size, Now(), num_chunks, false};
  if (Error err = PutInfo(ctx, folder, info)) return err;

  auto remove_after = [&](const Error& first) { return Join(first, Server->Remove(ctx, dir, address)); };

  auto [pipe_r, pipe_w] = io::Pipe();
  ChunkedWriteChannels ch;
  // Two threads of their own, not the producer helper: the coordinator below takes their outcomes
  // by select as they happen, and the producer's end of input is the writer's short last chunk.
  std::thread chunk_writer(
      [&, pr = pipe_r]() mutable { StoreChunks(ctx, *Server, folder, ChunkSize, num_chunks, pr, ch); });
  std::thread producer([&, pw = pipe_w]() mutable {
    ResolverResult res = resolver(pw);
    if (res.err) ch.producer_failure.Send(res.err);
    pw.Close();
  });

  Error failure = AwaitChunks(ctx, *Notifier, address, num_chunks, size, ch);

  // Stop both tasks and wait for them, so that nothing is still being stored when the asset is
  // removed, and nothing touches the caller's resolver once this returns.
  ch.chunk_reports.Close();
  pipe_r.CloseWithError(io::ErrClosedPipe());
  pipe_w.CloseWithError(failure ? failure : io::ErrClosedPipe());
  chunk_writer.join();
  producer.join();

  // A producer that delivered every byte and then failed (a checksum found wrong at the end, say) has
  // not produced the asset. The closed pipe our own close causes is not such a failure.
  if (!failure) {
    std::optional<Error> late;
    if (ch.producer_failure.TryRecv(late) == sync::ChanStatus::kOk && late && *late &&
        !late->Is(io::ErrClosedPipe()))
      failure = *late;
  }
  if (failure) return remove_after(failure);
  info.Complete = true;
  info.ModTime = Now();
  if (Error err = PutInfo(ctx, folder, info)) return remove_after(err);
  return Error();
}

Result<ChunkedRead> DefaultChunkUtils::ReadChunked(const sync::Context& ctx, const std::string& dir,
                                                   const std::string& address) {
  const std::string folder = path::Join(dir, address);
  Result<GetResult> got = Server->Get(ctx, folder, std::string(kChunksInfoName));
  if (!got) return got.error();
  if (!got->found) return ErrMetadataNotFound();
  ChunksInfo info;
  Error decode_err = DecodeChunksInfo(*got->reader, info);
  Error close_err = got->reader->Close();
  if (decode_err) return Join(decode_err, close_err);
  if (close_err) return close_err;

  auto [pipe_r, pipe_w] = io::Pipe();
  // The task owns copies of everything it uses: it may outlive both this call and the stream, so the
  // process owns it. It stops at the caller's cancellation or at the end of the process tasks.
  sync::ProcessTasks().Go([caller = ctx, folder, address, info, pw = pipe_w, server = Server, waiter = Waiter,
                           poll = PollTimeout, max_attempts = MaxAttempts](const sync::Context& process) mutable {
    auto [ctx, cancel] = sync::WithCancel(caller);
    auto unhook = sync::AfterFunc(process, cancel);
    Error failure;
    for (uint64_t i = 1; i <= info.NumChunks && !failure; i++) {
      for (int attempt = 1;; attempt++) {
        Result<GetResult> chunk = server->Get(ctx, folder, ChunkName(i));
        if (!chunk) {
          failure = WrapMessage(chunk.error(),
                                fmt::format("error opening chunk file at {}: {}", folder, chunk.error().Message()));
          break;
        }
        if (chunk->found) {
          io::CopyResult c = io::Copy(pw, *chunk->reader);
          IgnoreError(chunk->reader->Close(), "the chunk is copied, or its copy failed");
          if (c.err) failure = WrapMessage(c.err, "error reading from chunk: " + c.err.Message());
          break;
        }
        if (!info.Complete && attempt <= max_attempts) {
          waiter->WaitForChunk(ctx, ChunkNotification{address, i, poll});
          continue;
        }
        failure = ErrChunkNotFound();
        break;
      }
    }
    // A read the end of the process cut short had no reader left to tell.
    if (failure && !process.Done())
      log::Default()->Error("unable to read chunked file", {"error", failure.Message()});
    // The thread is joined only when the process ends: free its per-thread crypto state (left by the
    // signed requests of some back ends) before the reader learns that the stream has ended, so
    // nothing of it outlives a process that exits right after reading.
    OPENSSL_thread_stop();
    if (failure) {
      pw.CloseWithError(failure);
    } else {
      pw.Close();
    }
    (void)unhook();
    cancel();
    return Error();
  });

  ChunkedRead out;
  out.reader = std::make_unique<PipeReadCloser>(pipe_r);
  out.size = static_cast<int64_t>(info.FileSize);
  out.mod_time = info.ModTime;
  out.info = std::move(info);
  return out;
}

}  // namespace qv::storage::internal
