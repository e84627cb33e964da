/*
 * Pipes one asset from a source back end into the destination's base back end, keeping the source
 * reader open until the put has returned.
 */
#include "runtime/storage/internal/stream_copy.h"

#include "foundation/io/stream.h"

namespace qv::storage::internal {

Error StreamCopy(const sync::Context& ctx, StorageServer& source, const std::string& dir, const std::string& address,
                 StorageServer& destination, std::string_view not_found) {
  Result<GetResult> got = source.Get(ctx, dir, address);
  if (!got) return got.error();
  if (!got->found) return Error::New(std::string(not_found));
  io::ReadCloser& reader = *got->reader;
  Resolver copy = [&reader](io::Writer& w) -> ResolverResult { return {"", "", io::Copy(w, reader).err}; };
  StorageServer& base = *destination.Base();
  // A chunked put must know the total size beforehand; a plain put takes the stream as it comes.
  Error err = got->chunks ? base.PutChunked(ctx, copy, dir, address, static_cast<uint64_t>(got->size)).error()
                          : base.Put(ctx, copy, dir, address).error();
  reader.Close();
  return err;
}

}  // namespace qv::storage::internal
