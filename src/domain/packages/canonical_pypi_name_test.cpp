#include "domain/packages/canonical_pypi_name.h"
#include "platform/files.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::packages {
namespace {

// Pairs of name and canonical name made by tests/oracles/pypi_name_golden.py.
TEST(CanonicalizePyPIName, AgreesWithReferenceOnAsciiNames) {
  const std::string path = platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR) +
                           "/src/domain/packages/testdata/canonical_names.json";
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  nlohmann::json golden = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(golden.is_array());
  ASSERT_GT(golden.size(), 400u);
  for (const auto& pair : golden) {
    const std::string name = pair[0];
    EXPECT_EQ(CanonicalizePyPIName(name), pair[1].get<std::string>()) << name;
  }
}

TEST(CanonicalizePyPIName, Cases) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"Foo__Bar.baz-Qux", "foo-bar-baz-qux"},
      {"a-.-b", "a-b"},
      {"NoSeparators", "noseparators"},
      {"-_.lead", "-lead"},
      {"\xC3\x89toile_Py", "\xC3\xA9toile-py"},  // lower-casing is not limited to ASCII
  };
  for (const Case& c : cases) EXPECT_EQ(CanonicalizePyPIName(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace qv::packages
