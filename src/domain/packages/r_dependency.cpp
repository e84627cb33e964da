#include "domain/packages/r_dependency.h"

#include <vector>

#include <re2/re2.h>

#include "foundation/text/regex_options.h"
#include "foundation/text/strings.h"

namespace qv::packages {
namespace {

const RE2& EntryPattern() {
  static const RE2 pattern(R"(^([^\(]+)\((.+)\)$)", text::Latin1Options());
  return pattern;
}

const RE2& ConstraintPattern() {
  static const RE2 pattern(R"((==|<=?|>=?)?\s*(.+))", text::Latin1Options());
  return pattern;
}

// The whole part: its name is exactly "R", then its constraint. Packages whose names end in R
// ("edgeR (>= 3.30)", "bigR") are dependencies of their own and must survive a replacement.
const RE2& REntryPattern() {
  static const RE2 pattern(R"((?s)R[\s(].+)", text::Latin1Options());
  return pattern;
}

bool IsREntry(std::string_view part) { return RE2::FullMatch(part, REntryPattern()); }

std::vector<std::string> TrimmedParts(std::string_view depends) {
  std::vector<std::string> parts = text::Split(depends, ",");
  for (std::string& p : parts) p = std::string(text::TrimSpace(p));
  return parts;
}

}  // namespace

Result<version::dotted::Version> UnmarshalPackage(std::string_view entry) {
  const std::string text = text::ReplaceAll(entry, "\n", "");
  std::string name, constraint;
  if (!RE2::FullMatch(text, EntryPattern(), &name, &constraint)) return version::dotted::Version{};
  const std::string trimmed(text::TrimSpace(constraint));
  std::string op, version;
  Error err;
  if (!RE2::PartialMatch(trimmed, ConstraintPattern(), &op, &version)) {
    err = Errorf("too few components found when parsing operator/version from {}", trimmed);
  } else {
    Result<version::dotted::Version> parsed = version::dotted::ParseNewVersion(version);
    if (parsed) return parsed;
    err = parsed.error();
  }
  return WrapMessage(err, "error resolving package dependency constraint: " + err.Message());
}

std::pair<std::string, version::dotted::Version> ReplaceR(std::string_view r_dep, std::string_view depends) {
  if (r_dep.empty()) return {std::string(depends), version::dotted::Version{}};
  Result<version::dotted::Version> r = UnmarshalPackage(r_dep);
  version::dotted::Version r_version = r ? *r : version::dotted::Version{};
  if (depends.empty()) return {std::string(r_dep), std::move(r_version)};

  std::vector<std::string> kept;
  bool replaced = false;
  for (std::string& part : TrimmedParts(depends)) {
    if (IsREntry(part)) {
      part = std::string(r_dep);
      replaced = true;
    }
    if (!part.empty()) kept.push_back(std::move(part));
  }
  if (!replaced) kept.emplace_back(r_dep);
  return {text::Join(kept, ", "), std::move(r_version)};
}

version::dotted::Version GetR(std::string_view depends) {
  for (const std::string& part : TrimmedParts(depends)) {
    if (!IsREntry(part)) continue;
    Result<version::dotted::Version> r = UnmarshalPackage(part);
    if (r && r->Set) return *r;
  }
  return version::dotted::Version{};
}

}  // namespace qv::packages
