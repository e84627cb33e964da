// The metadata of a chunked asset, kept beside its chunks as info.json: how the asset is cut into
// chunks and whether every chunk has been stored yet.
#pragma once

#include <cstdint>

#include "foundation/json/json.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"

namespace qv::storage {

// The fields of info.json; Complete turns true only once the last chunk is stored.
struct ChunksInfo {
  uint64_t ChunkSize = 0;
  uint64_t FileSize = 0;
  time::Time ModTime;
  uint64_t NumChunks = 0;
  bool Complete = false;

  QV_RECORD(ChunksInfo, QV_FIELD(ChunkSize, "chunk_size", "-"), QV_FIELD(FileSize, "file_size", "-"),
            QV_FIELD(ModTime, "mod_time", "-"), QV_FIELD(NumChunks, "num_chunks", "-"),
            QV_FIELD(Complete, "complete", "-"))
};

}  // namespace qv::storage
