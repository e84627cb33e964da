#include "client/upload_stream.h"

#include <memory>

namespace qv::client {

std::pair<io::BufferedPipeReader, io::BufferedPipeWriter> UploadPipe() { return io::BufferedPipe(kUploadBlock); }

Error CopyUploadBlocks(io::Writer& dst, io::Reader& src) {
  auto buf = std::make_unique_for_overwrite<char[]>(kUploadBlock);
  return io::CopyBuffer(dst, src, std::span<char>(buf.get(), kUploadBlock)).err;
}

}  // namespace qv::client
