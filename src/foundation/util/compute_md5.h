// The MD5 digest of a file's contents, streamed in fixed blocks so that memory stays bounded
// whatever the file's size.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "foundation/errors.h"

namespace qv::util {

using Md5Digest = std::array<uint8_t, 16>;

// Fails with "open PATH: reason" or "read PATH: reason" (a directory gives
// "read PATH: is a directory"); the file is closed on every way out.
Result<Md5Digest> ComputeMd5(const std::string& path);

}  // namespace qv::util
