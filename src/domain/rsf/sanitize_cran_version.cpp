#include "domain/rsf/sanitize_cran_version.h"

#include <re2/re2.h>

#include "foundation/text/strings.h"

namespace qv::rsf {
namespace {

// Latin-1 is safe for the negated class: a multi-byte character becomes several dots, which the
// second pattern folds into one, as a single dot per character would be.
RE2::Options Latin1() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

const RE2& NonVersionChar() {
  static const RE2 pattern("[^0-9.]", Latin1());
  return pattern;
}

const RE2& DotRun() {
  static const RE2 pattern(R"(\.\.+)", Latin1());
  return pattern;
}

}  // namespace

std::string SanitizeCranVersion(std::string_view version) {
  std::string s(version);
  RE2::GlobalReplace(&s, NonVersionChar(), ".");
  RE2::GlobalReplace(&s, DotRun(), ".");
  return std::string(text::Trim(s, "."));
}

}  // namespace qv::rsf
