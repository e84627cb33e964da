#include "foundation/util/error_patterns.h"

namespace qv::util {

namespace {

RE2::Options Latin1() {
  RE2::Options opts;
  opts.set_encoding(RE2::Options::EncodingLatin1);
  return opts;
}

}  // namespace

const RE2& DatabaseLockedPattern() {
  static const RE2 re("(?m)database .*is locked.*$", Latin1());
  return re;
}

const RE2& NoRowsPattern() {
  static const RE2 re(".*sql: no rows in result set.*", Latin1());
  return re;
}

}  // namespace qv::util
