#include "domain/licenses/standardize_pypi.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/text/case.h"
#include "foundation/text/strings.h"

namespace qv::licenses {
namespace {

bool IsExpressionSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string> GetLicensesFromPyPIClassifiers(const std::vector<std::string>& classifiers) {
  std::vector<std::string> names;
  for (const std::string& c : classifiers) {
    if (!c.starts_with("License ::")) continue;
    std::vector<std::string> parts = text::Split(c, "::");
    names.emplace_back(text::TrimSpace(parts.back()));
  }
  return names;
}

std::vector<std::string> StandardizeLicensePyPIClassifiers(const std::vector<std::string>& classifiers,
                                                           const LicenseTables& tables) {
  std::vector<std::string> types;
  std::unordered_set<std::string> seen;
  for (const std::string& name : GetLicensesFromPyPIClassifiers(classifiers)) {
    if (name == "OSI Approved") continue;
    auto it = tables.PyPIByName.find(name);
    if (it == tables.PyPIByName.end()) continue;
    if (seen.insert(it->second->SPDXIdentifier).second) types.push_back(it->second->SPDXIdentifier);
  }
  if (types.empty()) types.emplace_back(kUnknown);
  return types;
}

std::vector<std::string> tokenizeSPDX(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  auto end_token = [&] {
    if (!current.empty()) tokens.push_back(std::move(current));
    current.clear();
  };
  for (char c : text) {
    if (c == '(' || c == ')') {
      end_token();
      tokens.emplace_back(1, c);
    } else if (IsExpressionSpace(c)) {
      end_token();
    } else {
      current.push_back(c);
    }
  }
  end_token();
  return tokens;
}

std::vector<std::string> extractLicenseIdentifiers(const std::vector<std::string>& tokens) {
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& tok = tokens[i];
    if (tok == "(" || tok == ")" || text::EqualFoldAscii(tok, "AND") || text::EqualFoldAscii(tok, "OR")) continue;
    if (text::EqualFoldAscii(tok, "WITH")) {
      ++i;  // the exception's name
      continue;
    }
    std::string id = tok;
    if (id.ends_with('+')) {
      id.pop_back();
      if (!id.ends_with("-or-later")) id += "-or-later";
    }
    if (seen.insert(id).second) ids.push_back(std::move(id));
  }
  return ids;
}

std::vector<std::string> ParseSPDXExpression(std::string_view text) {
  std::string_view trimmed = text::TrimSpace(text);
  if (trimmed.empty()) return {};
  return extractLicenseIdentifiers(tokenizeSPDX(trimmed));
}

}  // namespace qv::licenses
