// The storage settings of one storage class, as the configuration fills them for the storage back
// ends: the chunking and cache settings of the server, and where the class lives (a bucket or a
// directory). Plain records, kept below both the configuration and the storage library.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::storage {

// Where a class lives in S3 and how the client reaches the bucket.
struct ConfigS3 {
  std::string Bucket;
  std::string Prefix;  // put in front of every object key
  std::string Profile;
  std::string Region;
  std::string Endpoint;
  std::string KeyID;  // carried for the class; not read by the storage code
  bool SkipValidation = false;
  bool DisableSSL = false;
  bool S3ForcePathStyle = false;
  bool EnableSharedConfig = false;  // carried for the class; not read by the storage code
};

struct ConfigFile {
  std::string Location;  // the root directory of the class
};

struct Config {
  std::chrono::nanoseconds CacheTimeout{0};
  uint64_t ChunkSizeBytes = 0;
  std::optional<ConfigS3> S3;
  std::optional<ConfigFile> File;
};

}  // namespace qv::storage
