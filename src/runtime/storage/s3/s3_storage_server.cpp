/*
 * Keeps a plain asset as one object under bucket and prefix, and a chunked one as numbered objects
 * below that key next to a metadata object. Look-ups try the plain key first and the metadata
 * second, so a plain object hides a chunked asset of the same name. Writes of plain assets pass
 * through a pipe from the resolver's task into an upload; Put uploads to a staging key and then
 * moves the object into place. Copy and Move first try to work key by key when both ends are this
 * class, and otherwise stream the data.
 */
#include "runtime/storage/s3/s3_storage_server.h"

#include <cctype>

#include "domain/records/guid.h"
#include "foundation/io/pipe.h"
#include "foundation/io/producer.h"
#include "foundation/path/path.h"
#include "foundation/text/case.h"
#include "foundation/util/join.h"
#include "runtime/storage/internal/chunk_names.h"
#include "runtime/storage/internal/default_chunk_utils.h"
#include "runtime/storage/internal/stream_copy.h"

namespace qv::storage::s3 {
namespace {

std::string JoinKey(std::initializer_list<std::string_view> parts) {
  return util::NotEmptyJoin(std::vector<std::string>(parts.begin(), parts.end()), "/");
}

// A signed 64-bit decimal number, or 0 when missing or malformed.
int64_t ParseInt64(const std::string& s) {
  if (s.empty()) return 0;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return 0;
  // Checked here because std::stoll stops at the first bad character and would turn 12ab into 12.
  for (size_t j = i; j < s.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(s[j]))) return 0;
  // Only digits and a sign are left, so a throw means that the number does not fit 64 bits; that
  // counts as malformed too.
  try {
    return std::stoll(s);
  } catch (...) {
    return 0;
  }
}

}  // namespace

S3StorageServer::S3StorageServer(std::string bucket, std::string prefix, std::shared_ptr<S3Wrapper> svc,
                                 std::shared_ptr<ChunkUtils> chunker, MoveOrCopyFunc move, MoveOrCopyFunc copy)
    : bucket_(std::move(bucket)), prefix_(std::move(prefix)), svc_(std::move(svc)), chunker_(std::move(chunker)) {
  // The default functions hold the raw pointer; svc_ keeps the wrapper alive as long as this
  // server. The parameter svc cannot be used here, as it has been moved from.
  S3Wrapper* w = svc_.get();
  move_ = move ? std::move(move)
               : MoveOrCopyFunc([w](const sync::Context& c, const std::string& sb, const std::string& sk,
                                    const std::string& db, const std::string& dk) { return w->MoveObject(c, sb, sk, db, dk); });
  copy_ = copy ? std::move(copy)
               : MoveOrCopyFunc([w](const sync::Context& c, const std::string& sb, const std::string& sk,
                                    const std::string& db, const std::string& dk) { return w->CopyObject(c, sb, sk, db, dk); });
}

std::string S3StorageServer::Key(const std::string& dir, const std::string& address) const {
  return JoinKey({prefix_, dir, address});
}

// Under KMS encryption the stored length is not taken for that of the content: the size comes from
// the metadata entry, matched in any letter case, and is 0 without that entry.
int64_t S3StorageServer::SizeOf(const qv::s3::ObjectHead& head) {
  if (!svc_->KmsEncrypted()) return head.content_length;
  for (const auto& [k, v] : head.metadata) {
    if (text::AsciiLower(k) == "x-amz-unencrypted-content-length") return ParseInt64(v);
  }
  return 0;
}

Result<Usage> S3StorageServer::CalculateUsage() {
  return Error::New("server s3server.StorageServer does not implement CalculateUsage");
}

Result<CheckResult> S3StorageServer::Check(const sync::Context& ctx, const std::string& dir,
                                           const std::string& address) {
  const std::string key = Key(dir, address);
  auto head = svc_->HeadObject(ctx, bucket_, key);
  if (head) return CheckResult{true, std::nullopt, SizeOf(*head), head->last_modified};
  // Only a not-found answer leads on to the chunked form; another failure is returned, so an
  // unreachable store is not taken for an absent asset.
  if (!qv::s3::IsNotFound(head.error())) return head.error();

  const std::string info_key = JoinKey({key, internal::kChunksInfoName});
  auto info_head = svc_->HeadObject(ctx, bucket_, info_key);
  if (!info_head) {
    if (qv::s3::IsNotFound(info_head.error())) return CheckResult{};
    return info_head.error();
  }
  auto got = svc_->GetObject(ctx, bucket_, info_key);
  if (!got) return got.error();
  ChunksInfo info;
  Error err = internal::DecodeChunksInfo(*got->body, info);
  // Closed before err is looked at, so both outcomes release the body.
  IgnoreError(got->body->Close(), "the record is decoded, or its decoding failed");
  if (err) return err;
  // Size and time come from the record and describe the whole asset, not the small metadata
  // object. An asset still being written is found too, with Complete false in info.
  return CheckResult{true, info, static_cast<int64_t>(info.FileSize), info.ModTime};
}

Result<GetResult> S3StorageServer::Get(const sync::Context& ctx, const std::string& dir, const std::string& address) {
  const std::string key = Key(dir, address);
  auto got = svc_->GetObject(ctx, bucket_, key);
  if (got) {
    GetResult out;
    out.size = SizeOf(got->head);
    out.mod_time = got->head.last_modified;
    out.reader = std::move(got->body);
    out.found = true;
    return out;
  }
  if (!qv::s3::IsNotFound(got.error())) return got.error();

  // Asks for the metadata first, so an asset that exists in neither form gives found false instead
  // of ReadChunked's error.
  auto info_head = svc_->HeadObject(ctx, bucket_, JoinKey({key, internal::kChunksInfoName}));
  if (!info_head) {
    if (qv::s3::IsNotFound(info_head.error())) return GetResult{};
    return info_head.error();
  }
  if (!chunker_) return Errorf("error reading chunked directory files for {}: no chunk utilities", address);
  auto chunked = chunker_->ReadChunked(ctx, dir, address);
  if (!chunked)
    return WrapMessage(chunked.error(),
                       fmt::format("error reading chunked directory files for {}: {}", address, chunked.error().Message()));
  GetResult out;
  out.reader = std::move(chunked->reader);
  out.chunks = chunked->info;
  out.size = chunked->size;
  out.mod_time = chunked->mod_time;
  out.found = true;
  return out;
}

Result<ResolverResult> S3StorageServer::UploadFrom(const sync::Context& parent, const Resolver& resolver,
                                                   const std::string& key, bool create_only) {
  auto [ctx, cancel] = sync::WithCancel(parent);
  struct CancelOnExit {
    sync::CancelFunc& f;
    ~CancelOnExit() { f(); }
  } cancel_on_exit{cancel};

  // Filled by the producer's task and read only after Finish; it is declared before the producer,
  // whose function refers to it.
  ResolverResult produced;
  io::Producer<io::PipeReader, io::PipeWriter> producer(ctx, io::Pipe(), [&](const sync::Context&, io::PipeWriter& w) {
    produced = resolver(w);
    return produced.err;
  });

  qv::s3::UploadInput in{bucket_, key, &producer.reader(), "", {}, create_only};
  auto up = svc_->Upload(ctx, in, qv::s3::UploaderOptions{});
  // When the upload has stopped reading, the producer's writes fail instead of blocking.
  IgnoreError(producer.Finish(up ? Error() : up.error()), "the producer's outcome is the resolver's, kept in produced");

  // A failing resolver also breaks the body the upload reads, so its error is the cause and goes
  // first.
  if (!up) return produced.err ? produced.err : up.error();
  // A producer that failed after the whole body was taken still fails the store.
  if (produced.err) return produced.err;
  return produced;
}

Result<StoredAt> S3StorageServer::Put(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                                      const std::string& address) {
  // A fresh GUID gives each put its own staging key, so puts of the same asset do not mix. The
  // final key may also be unknown until the resolver has run.
  const std::string staging = JoinKey({prefix_, "temp", records::NewGUID().String()});
  auto produced = UploadFrom(ctx, resolver, staging, false);
  if (!produced) return produced.error();
  StoredAt at{dir, address};
  // Only when both are empty does the resolver name the asset; with one of them given, the pair is
  // used as passed.
  if (dir.empty() && address.empty()) at = {produced->dir, produced->address};
  auto moved = svc_->MoveObject(ctx, bucket_, staging, bucket_, Key(at.dir, at.address));
  if (!moved) return moved.error();
  return at;
}

Result<bool> S3StorageServer::PutIfAbsent(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                                          const std::string& address) {
  // No staging: a copy into place could not be refused where a write can, and S3 never shows a half
  // written object to a reader anyway.
  auto produced = UploadFrom(ctx, resolver, Key(dir, address), true);
  if (produced) return true;
  // The refused precondition means that the key is taken, which is an answer, not an error.
  if (qv::s3::IsPreconditionFailed(produced.error())) return false;
  return produced.error();
}

Result<StoredAt> S3StorageServer::PutChunked(const sync::Context& ctx, const Resolver& resolver,
                                             const std::string& dir, const std::string& address, uint64_t size) {
  if (Error err = CheckChunkedPut(address, size)) return err;
  if (!chunker_) return Error::New("no chunk utilities for a chunked store");
  if (Error err = chunker_->WriteChunked(ctx, dir, address, size, resolver)) return err;
  return StoredAt{dir, address};
}

Error S3StorageServer::Remove(const sync::Context& ctx, const std::string& dir, const std::string& address) {
  auto found = Check(ctx, dir, address);
  if (!found) return found.error();
  if (!found->found) return Error();
  const std::string key = Key(dir, address);
  if (found->chunks) {
    for (uint64_t i = 1; i <= found->chunks->NumChunks; ++i)
      if (Error err = svc_->DeleteObject(ctx, bucket_, JoinKey({key, internal::ChunkName(i)}))) return err;
    // The metadata goes last: if a chunk's deletion fails, Check still finds the asset and Remove
    // can be repeated.
    return svc_->DeleteObject(ctx, bucket_, JoinKey({key, internal::kChunksInfoName}));
  }
  return svc_->DeleteObject(ctx, bucket_, key);
}

std::string S3StorageServer::Locate(const std::string& dir, const std::string& address) {
  return "s3://" + bucket_ + "/" + Key(dir, address);
}

Result<std::vector<StoredItem>> S3StorageServer::Enumerate(const sync::Context& ctx) {
  // Only this class's folder: the prefix p must not also list p2/...
  std::string prefix = prefix_;
  if (!prefix.empty() && prefix.back() != '/') prefix.push_back('/');
  qv::s3::ListObjectsV2Input in;
  in.bucket = bucket_;
  in.prefix = prefix;
  auto listed = svc_->ListObjects(ctx, in);
  if (!listed) return listed.error();
  std::vector<StoredItem> items;
  items.reserve(listed->contents.size());
  for (const auto& o : listed->contents) {
    std::string folder;
    std::string base = o.key;
    if (auto slash = o.key.rfind('/'); slash != std::string::npos) {
      // For the key p/a/x the folder is p/a and the base x. A folder cleaned to a dot is made
      // empty, so it equals that of a key without a slash.
      folder = path::Clean(o.key.substr(0, slash));
      if (folder == ".") folder.clear();
      base = o.key.substr(slash + 1);
    }
    items.push_back({folder, base, false});
  }
  return internal::FilterChunks(items);
}

Result<std::vector<CopyPart>> S3StorageServer::NativeParts(const sync::Context& ctx, const std::string& dir,
                                                           const std::string& address) {
  auto found = Check(ctx, dir, address);
  if (!found) return found.error();
  if (!found->found) return Errorf("the S3 object with dir={} and address={} to copy does not exist", dir, address);
  if (!found->chunks) return std::vector<CopyPart>{{dir, address}};
  // A writer may still be adding chunks, so the list below could name objects that do not exist.
  if (!found->chunks->Complete)
    return Errorf("the S3 chunked object with dir={} and address={} to copy is incomplete", dir, address);
  std::string folder = path::Join(dir, address);
  // For d/a with two chunks the parts are info.json, 00000001 and 00000002, each with the folder
  // d/a.
  std::vector<CopyPart> parts{{folder, std::string(internal::kChunksInfoName)}};
  for (uint64_t i = 1; i <= found->chunks->NumChunks; ++i) parts.push_back({folder, internal::ChunkName(i)});
  return parts;
}

Error S3StorageServer::Native(const sync::Context& ctx, const std::string& dir, const std::string& address,
                              S3StorageServer& destination, const MoveOrCopyFunc& fn) {
  auto parts = NativeParts(ctx, dir, address);
  if (!parts) return parts.error();
  for (const auto& p : *parts) {
    // Each side builds the key with its own prefix, so only bucket and prefix change while dir and
    // address stay.
    auto r = fn(ctx, bucket_, Key(p.Dir, p.Address), destination.bucket_, destination.Key(p.Dir, p.Address));
    if (!r) return r.error();
  }
  return Error();
}

Error S3StorageServer::Copy(const sync::Context& ctx, const std::string& dir, const std::string& address,
                            StorageServer& destination) {
  if (auto* s3dest = dynamic_cast<S3StorageServer*>(destination.Base())) {
    // A failed native copy is not reported; the stream copy below is tried instead and gives its
    // own error, for an absent asset too.
    if (!Native(ctx, dir, address, *s3dest, copy_)) return Error();
  }
  return internal::StreamCopy(
      ctx, *this, dir, address, destination,
      fmt::format("the S3 object with dir={} and address={} to copy does not exist", dir, address));
}

Error S3StorageServer::Move(const sync::Context& ctx, const std::string& dir, const std::string& address,
                            StorageServer& destination) {
  if (auto* s3dest = dynamic_cast<S3StorageServer*>(destination.Base())) {
    if (!Native(ctx, dir, address, *s3dest, move_)) return Error();
  }
  // The source is removed only after the copy has succeeded. Copy may try its native function
  // before it streams.
  if (Error err = Copy(ctx, dir, address, destination)) return err;
  return Remove(ctx, dir, address);
}

// Writes, looks up and deletes a small object, so a bucket that denies one of the three is
// noticed.
Error S3StorageServer::Validate(const sync::Context& ctx) {
  const std::string key = JoinKey({prefix_, "temp", "validate." + internal::RandomString(10) + ".txt"});
  io::StringReader body("test");
  auto up = svc_->Upload(ctx, {bucket_, key, &body, "", {}}, qv::s3::UploaderOptions{});
  if (!up) return up.error();
  auto head = svc_->HeadObject(ctx, bucket_, key);
  if (!head) return head.error();
  return svc_->DeleteObject(ctx, bucket_, key);
}

}  // namespace qv::storage::s3
