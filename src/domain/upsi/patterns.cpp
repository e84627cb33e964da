#include "domain/upsi/patterns.h"

namespace qv::upsi {
namespace {

RE2::Options Latin1() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

}  // namespace

const RE2& SnapshotDatePattern() {
  static const RE2 pattern(R"(^\d{4}-\d{2}-\d{2}$)", Latin1());
  return pattern;
}

const RE2& BiocRepoPattern() {
  static const RE2 pattern(R"(^bioconductor@(\d+\.\d+)$)", Latin1());
  return pattern;
}

const RE2& RepoWithVersionPattern() {
  static const RE2 pattern(R"(^([^@]+)@(\d+\.\d+)$)", Latin1());
  return pattern;
}

}  // namespace qv::upsi
