#include "commands/shared_values.h"

#include "foundation/text/regex_options.h"

namespace qv::commands {

const RE2& SnapshotDatePattern() {
  static const RE2 pattern(R"(^\d{4}\-?\d{2}\-?\d{2}$)", text::Latin1Options());
  return pattern;
}

std::shared_ptr<distros::DefaultDistroList> Distros() {
  static const std::shared_ptr<distros::DefaultDistroList> list = distros::NewDistroList({"all"});
  return list;
}

}  // namespace qv::commands
