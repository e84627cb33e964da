// The block size that package uploads move their bytes in, end to end: file reads, the pipe between
// the writer task and the transport, and the transport's own send buffer all hold one block, so the
// two tasks meet about once per block instead of once per small copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "foundation/errors.h"
#include "foundation/io/buffered_pipe.h"
#include "foundation/io/stream.h"

namespace qv::client {

inline constexpr size_t kUploadBlock = 1024 * 1024;

// The pipe that joins an upload's writer task to its request body.
std::pair<io::BufferedPipeReader, io::BufferedPipeWriter> UploadPipe();

// Copies exactly n bytes of src to dst in upload blocks: straight into the buffer of an upload pipe,
// otherwise through a buffer on the heap (the writer task's stack is small); a source that ends first
// gives Eof() with the bytes copied so far.
io::CopyResult CopyUploadBlocks(io::Writer& dst, io::Reader& src, uint64_t n);

}  // namespace qv::client
