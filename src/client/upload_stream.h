// The block size that package uploads move their bytes in, end to end: file reads, the pipe between
// the writer task and the transport, and the transport's own send buffer all hold one block, so the
// two tasks meet about once per block instead of once per small copy.
#pragma once

#include <cstddef>
#include <utility>

#include "foundation/errors.h"
#include "foundation/io/buffered_pipe.h"
#include "foundation/io/stream.h"

namespace qv::client {

inline constexpr size_t kUploadBlock = 1024 * 1024;

// The pipe that joins an upload's writer task to its request body.
std::pair<io::BufferedPipeReader, io::BufferedPipeWriter> UploadPipe();

// Copies src to dst in upload blocks, through a buffer on the heap (the writer task's stack is small).
Error CopyUploadBlocks(io::Writer& dst, io::Reader& src);

}  // namespace qv::client
