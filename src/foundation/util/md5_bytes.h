// The MD5 digest of bytes held in memory, for keys that only need to be short and evenly spread.
#pragma once

#include <initializer_list>
#include <string_view>

#include "foundation/util/compute_md5.h"

namespace qv::util {

// The digest of the pieces one after another, as if they were one text.
Md5Digest Md5Of(std::initializer_list<std::string_view> pieces);

}  // namespace qv::util
