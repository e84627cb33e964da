#include "domain/deps/package.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include "foundation/log/logger.h"
#include "foundation/text/regex_options.h"
#include "foundation/text/strings.h"

namespace qv::deps {

namespace {

// A name followed by a parenthesised constraint.
const RE2& ConstraintPattern() {
  static const RE2 pattern(R"(^([^\(]+)\((.+)\)$)", text::Latin1Options());
  return pattern;
}

const RE2& WhitespacePattern() {
  static const RE2 pattern(R"(\s)", text::Latin1Options());
  return pattern;
}

// An optional operator followed by the version.
const RE2& OperatorVersionPattern() {
  static const RE2 pattern(R"((==|<=?|>=?)?\s*(.+))", text::Latin1Options());
  return pattern;
}

Result<Package> resolvePackage(std::string_view name_part, std::string_view constraint_part) {
  Package p;
  p.Name = std::string(text::TrimSpace(name_part));
  std::string_view constraint = text::TrimSpace(constraint_part);
  std::string op, version;
  if (!RE2::PartialMatch(constraint, OperatorVersionPattern(), &op, &version)) {
    Error err = Errorf("too few components found when parsing operator/version from {}", constraint);
    return WrapMessage(err, fmt::format("error resolving package dependency constraint: {}", err.Message()));
  }
  p.Operator = op.empty() ? "==" : op;
  p.Version = std::move(version);
  return p;
}

}  // namespace

Result<Package> UnmarshalPackage(std::string_view item) {
  std::string text = text::ReplaceAll(item, "\n", "");
  Package p;
  std::string name_part, constraint_part;
  if (RE2::FullMatch(text, ConstraintPattern(), &name_part, &constraint_part)) {
    Result<Package> r = resolvePackage(name_part, constraint_part);
    if (!r) return r.error();
    p = std::move(*r);
  } else {
    p.Name = text;
  }
  if (RE2::PartialMatch(p.Name, WhitespacePattern()))
    return Errorf("error resolving package dependency constraint '{}': whitespace in name", text);
  return p;
}

Error Package::UnmarshalControl(std::string_view item) {
  Result<Package> p = UnmarshalPackage(item);
  if (!p) {
    log::Default()->Debug(fmt::format("Error unmarshaling package dependency constraint: {}", p.error().Message()));
    *this = Package{};
    return {};
  }
  *this = std::move(*p);
  return {};
}

}  // namespace qv::deps
