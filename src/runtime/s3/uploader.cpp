#include "runtime/s3/uploader.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "foundation/sync/task_group.h"

namespace qv::s3 {
namespace {

// Fills buf from r until it is full or r ends; the bytes read, or the read failure.
Result<size_t> ReadFull(io::Reader& r, std::string& buf) {
  size_t n = 0;
  while (n < buf.size()) {
    auto res = r.Read(std::span<char>(buf.data() + n, buf.size() - n));
    n += res.n;
    if (res.err) {
      if (res.err == io::Eof()) break;
      return res.err;
    }
  }
  return n;
}

// Part buffers: handed out up to a fixed number, then callers wait for one to come back.
class BufferPool {
 public:
  BufferPool(size_t count, size_t size) : limit_(count), size_(size) {}

  std::unique_ptr<std::string> Take() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return !free_.empty() || made_ < limit_; });
    if (!free_.empty()) {
      auto b = std::move(free_.back());
      free_.pop_back();
      b->resize(size_);
      return b;
    }
    ++made_;
    return std::make_unique<std::string>(size_, '\0');
  }

  void Give(std::unique_ptr<std::string> b) {
    std::lock_guard<std::mutex> lock(mu_);
    free_.push_back(std::move(b));
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::unique_ptr<std::string>> free_;
  size_t made_ = 0;
  size_t limit_, size_;
};

// A part's buffer, back in the pool once its upload has ended or was dropped unstarted.
struct LentBuffer {
  LentBuffer(BufferPool& p, std::unique_ptr<std::string> d) : pool(p), data(std::move(d)) {}
  ~LentBuffer() { pool.Give(std::move(data)); }
  LentBuffer(const LentBuffer&) = delete;
  LentBuffer& operator=(const LentBuffer&) = delete;
  BufferPool& pool;
  std::unique_ptr<std::string> data;
};

}  // namespace

Result<UploadOutput> Upload(const sync::Context& parent, Client& client, const UploadInput& in,
                            const UploaderOptions& opts) {
  if (!in.body) return Error::New("S3 upload: no body");
  const size_t part_size = static_cast<size_t>(std::max(opts.part_size, kMinPartSize));
  const int workers = std::max(opts.concurrency, 1);
  BufferPool pool(static_cast<size_t>(workers) + 1, part_size);
  PutObjectInput head{in.bucket, in.key, {}, in.content_type, in.metadata, in.create_only};

  auto first = pool.Take();
  auto n1 = ReadFull(*in.body, *first);
  if (!n1) return n1.error();
  first->resize(*n1);
  std::unique_ptr<std::string> second;
  if (*n1 == part_size) {
    second = pool.Take();
    auto n2 = ReadFull(*in.body, *second);
    if (!n2) return n2.error();
    second->resize(*n2);
  }
  if (!second || second->empty()) {
    head.body = *first;
    auto etag = client.PutObject(parent, head);
    if (!etag) return etag.error();
    return UploadOutput{};
  }

  auto upload_id = client.CreateMultipartUpload(parent, head);
  if (!upload_id) return upload_id.error();

  std::mutex mu;
  std::vector<CompletedPart> done;  // under mu
  // The first failure of a part cancels the others and drops the parts not yet started; the reader
  // stops with the group's context.
  sync::TaskGroup uploads(parent, {.max_workers = static_cast<size_t>(workers),
                                   .first_error = sync::TaskGroup::FirstError::kByTime});
  const sync::Context& ctx = uploads.context();
  auto enqueue = [&](int number, std::unique_ptr<std::string> data) {
    // Bounded by the buffer pool: the reader cannot queue more parts than there are buffers.
    auto lent = std::make_shared<LentBuffer>(pool, std::move(data));
    uploads.Go([&, number, lent](const sync::Context& part_ctx) -> Error {
      Result<std::string> etag = client.UploadPart(part_ctx, in.bucket, in.key, *upload_id, number, *lent->data);
      if (!etag) return etag.error();
      std::lock_guard<std::mutex> lock(mu);
      done.push_back({number, *etag});
      return Error();
    });
  };

  Error read_failure;
  int parts = 2;
  int64_t total = static_cast<int64_t>(first->size() + second->size());
  enqueue(1, std::move(first));
  enqueue(2, std::move(second));
  size_t last_size = part_size;
  // Keep reading while the previous part was full; a short part is the last one.
  while (last_size == part_size && !ctx.Done()) {
    auto buf = pool.Take();
    auto n = ReadFull(*in.body, *buf);
    if (!n) {
      read_failure = n.error();
      pool.Give(std::move(buf));
      break;
    }
    if (*n == 0) {
      pool.Give(std::move(buf));
      break;
    }
    if (parts == kMaxParts) {
      read_failure = Errorf("S3 upload: the body needs more than {} parts of {} bytes", kMaxParts, part_size);
      pool.Give(std::move(buf));
      break;
    }
    buf->resize(*n);
    last_size = *n;
    total += static_cast<int64_t>(*n);
    enqueue(++parts, std::move(buf));
  }
  Error failure = uploads.Wait();

  Error err = read_failure ? read_failure : failure;
  if (!err && parent.Err()) err = parent.Err();
  if (!err && static_cast<int>(done.size()) != parts) err = Error::New("S3 upload: parts missing after upload");
  if (!err) {
    std::sort(done.begin(), done.end(), [](const auto& a, const auto& b) { return a.part_number < b.part_number; });
    err = client.CompleteMultipartUpload(parent, in.bucket, in.key, *upload_id, done, {in.create_only, total});
    if (!err) return UploadOutput{*upload_id, parts};
  }
  // Parts left behind cost storage until aborted; abort even when the caller's context is gone.
  IgnoreError(client.AbortMultipartUpload(sync::Background(), in.bucket, in.key, *upload_id),
              "the upload's own failure is the one reported; a failed abort leaves only its parts behind");
  return err;
}

}  // namespace qv::s3
