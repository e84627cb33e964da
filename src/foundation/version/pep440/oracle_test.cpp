// Checks the version library against golden files made by tests/oracles/pep440_golden.py from the
// reference Python implementation. Cases marked "ours" follow our own local-label and compatible-
// release rules; version_test.cpp tests those.
#include <cstdlib>
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/version/pep440/specifier.h"
#include "foundation/version/pep440/version.h"
#include "platform/files.h"

namespace qv::version::pep440 {
namespace {

nlohmann::json Golden(const std::string& name) {
  std::string path = platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR) +
                     "/src/foundation/version/pep440/testdata/" + name;
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(Pep440Oracle, VersionsMatchReference) {
  nlohmann::json golden = Golden("versions.json");
  ASSERT_TRUE(golden.is_object());
  const auto& entries = golden["versions"];
  ASSERT_GT(entries.size(), 300u);

  std::vector<std::pair<Version, int>> ranked;
  for (const auto& e : entries) {
    std::string text = e["text"];
    auto v = Parse(text);
    ASSERT_TRUE(v.ok()) << text << ": " << v.error().Message();
    EXPECT_EQ(v->Original(), text);
    EXPECT_EQ(v->Public(), e["public"].get<std::string>()) << text;
    EXPECT_EQ(v->BaseVersion(), e["base"].get<std::string>()) << text;
    EXPECT_EQ(v->IsPreRelease(), e["pre"].get<bool>()) << text;
    EXPECT_EQ(v->IsPostRelease(), e["post"].get<bool>()) << text;
    if (e.contains("ours")) continue;
    EXPECT_EQ(v->String(), e["normal"].get<std::string>()) << text;
    ranked.emplace_back(*v, e["rank"].get<int>());
  }

  // Every ordered pair, against the reference order.
  int failures = 0;
  for (const auto& [a, ra] : ranked) {
    for (const auto& [b, rb] : ranked) {
      if (Sign(a.Compare(b)) != Sign(ra - rb) && ++failures <= 20) {
        ADD_FAILURE() << a.Original() << " vs " << b.Original() << ": got " << a.Compare(b) << ", want "
                      << Sign(ra - rb);
      }
    }
  }
  EXPECT_EQ(failures, 0);

  for (const auto& t : golden["invalid"]) {
    std::string text = t;
    auto v = Parse(text);
    ASSERT_FALSE(v.ok()) << text;
    EXPECT_EQ(v.error().Message(), "malformed version: " + text);
  }
}

// One instance per operator, so the cases run in parallel under ctest.
class Pep440SpecifierOracle : public testing::TestWithParam<std::string> {};

TEST_P(Pep440SpecifierOracle, MatchesReference) {
  static const nlohmann::json golden = Golden("specifiers.json");
  ASSERT_TRUE(golden.is_object());
  std::vector<Version> candidates;
  for (const auto& c : golden["candidates"]) {
    auto v = Parse(c.get<std::string>());
    ASSERT_TRUE(v.ok()) << c;
    candidates.push_back(*v);
  }
  const std::string& op = GetParam();
  auto it = Operators().find(op);
  ASSERT_NE(it, Operators().end()) << op;

  int failures = 0, checked = 0;
  for (const auto& row : golden["specifiers"]) {
    if (row["op"] != op || row.contains("ours")) continue;
    std::string spec = row["spec"], bits = row["matches"];
    ASSERT_EQ(bits.size(), candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i) {
      bool want = bits[i] == '1';
      ++checked;
      if (it->second(spec, candidates[i]) != want && ++failures <= 20) {
        ADD_FAILURE() << "'" << op << spec << "' on " << candidates[i].Original() << ": want " << want;
      }
    }
  }
  EXPECT_GT(checked, 0);
  EXPECT_EQ(failures, 0) << "of " << checked;
}

std::string OperatorName(const testing::TestParamInfo<std::string>& info) {
  static const std::map<std::string, std::string> names = {
      {"", "Empty"},        {"=", "Assign"},       {"==", "Equal"},         {"!=", "NotEqual"},
      {"<", "Less"},        {">", "Greater"},      {"<=", "LessOrEqual"},   {">=", "GreaterOrEqual"},
      {"~=", "Compatible"}, {"===", "Arbitrary"},
  };
  return names.at(info.param);
}

INSTANTIATE_TEST_SUITE_P(Operators, Pep440SpecifierOracle,
                         testing::Values("", "=", "==", "!=", "<", ">", "<=", ">=", "~=", "==="), OperatorName);

}  // namespace
}  // namespace qv::version::pep440
