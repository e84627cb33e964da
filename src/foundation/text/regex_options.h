// Options for patterns that are plain ASCII: compiled in Latin-1 mode, where RE2 matches bytes and
// needs no UTF-8 decoding.
#pragma once

#include <re2/re2.h>

namespace qv::text {

inline RE2::Options Latin1Options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

}  // namespace qv::text
