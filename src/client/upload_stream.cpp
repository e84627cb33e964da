#include "client/upload_stream.h"

#include <memory>

namespace qv::client {

std::pair<io::BufferedPipeReader, io::BufferedPipeWriter> UploadPipe() { return io::BufferedPipe(kUploadBlock); }

io::CopyResult CopyUploadBlocks(io::Writer& dst, io::Reader& src, uint64_t n) {
  // Into the upload pipe the file is read in place, one copy fewer per byte.
  if (auto* pipe = dynamic_cast<io::BufferedPipeWriter*>(&dst)) return pipe->ReadFrom(src, n);
  auto buf = std::make_unique_for_overwrite<char[]>(kUploadBlock);
  return io::CopyNBuffer(dst, src, n, std::span<char>(buf.get(), kUploadBlock));
}

}  // namespace qv::client
