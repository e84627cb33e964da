#include "domain/packages/r_dependency.h"

#include <gtest/gtest.h>

namespace qv::packages {
namespace {

// "" stands for the unset version.
std::string Shown(const version::dotted::Version& v) { return v.Set ? v.Raw : ""; }

TEST(RDependency, UnmarshalPackage) {
  struct Case {
    std::string entry;
    std::string version;
    std::string error;
  } cases[] = {
      {"R (>= 3.5.0)", "3.5.0", ""},
      {"R (3.5)", "3.5", ""},
      {"R (== 4.0.0)", "4.0.0", ""},
      {"R(<4)", "4", ""},
      {"R\n(>=\n4.1)", "4.1", ""},  // line feeds go before matching
      {"R", "", ""},
      {"(>= 1.0)", "", ""},            // no name before the constraint
      {"R (>= 3.5.0) extra", "", ""},  // the constraint must end the entry
      {"R (>= x y)", "",
       "error resolving package dependency constraint: unable to parse version that contains whitespace: 'x y'"},
      {"R (  )", "",
       "error resolving package dependency constraint: too few components found when parsing operator/version from "},
      {"R (>= 99999999999999999999)", "",
       "error resolving package dependency constraint: unable to parse version: '99999999999999999999'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    Result<version::dotted::Version> v = UnmarshalPackage(c.entry);
    if (c.error.empty()) {
      ASSERT_TRUE(v) << v.error().Message();
      EXPECT_EQ(Shown(*v), c.version);
    } else {
      ASSERT_FALSE(v);
      EXPECT_EQ(v.error().Message(), c.error);
    }
  }
}

TEST(RDependency, ReplaceR) {
  struct Case {
    std::string r_dep, depends, want, version;
  } cases[] = {
      {"R (>= 4.0)", "R (>= 3.5), utils", "R (>= 4.0), utils", "4.0"},
      {"R (>= 4.0)", "utils, stats", "utils, stats, R (>= 4.0)", "4.0"},
      {"R (>= 4.0)", "", "R (>= 4.0)", "4.0"},
      {"", "R (>= 3.5), utils", "R (>= 3.5), utils", ""},
      // Only a package named R itself is the R entry.
      {"R (>= 4.0)", "bigR (>= 1.0), utils", "bigR (>= 1.0), utils, R (>= 4.0)", "4.0"},
      {"R (>= 4.1)", "R (>= 3.5), edgeR (>= 3.30), limma", "R (>= 4.1), edgeR (>= 3.30), limma", "4.1"},
      {"R (>= 4.1)", "edgeR(>= 3.30), R(>= 3.5)", "edgeR(>= 3.30), R (>= 4.1)", "4.1"},
      {"R (>= 4.1)", "R\n(>= 3.5)", "R (>= 4.1)", "4.1"},
      {"R (>= 4.0)", " utils , , stats ", "utils, stats, R (>= 4.0)", "4.0"},
      {"R (>= 4.0)", "R (>= 3.0), R (< 5)", "R (>= 4.0), R (>= 4.0)", "4.0"},
      {"R (>= 4.0)", "R, utils", "R, utils, R (>= 4.0)", "4.0"},  // a bare R is no R entry
      {"R (>= x y)", "utils", "utils, R (>= x y)", ""},          // unreadable: no version, no error
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r_dep + " | " + c.depends);
    auto [depends, version] = ReplaceR(c.r_dep, c.depends);
    EXPECT_EQ(depends, c.want);
    EXPECT_EQ(Shown(version), c.version);
  }
}

TEST(RDependency, GetR) {
  struct Case {
    std::string depends, version;
  } cases[] = {
      {"methods, R (>= 3.6.0)", "3.6.0"},
      {"methods", ""},
      {"", ""},
      {"R, R (>= 3.1)", "3.1"},
      {"R (>= x y), R (>= 3.2)", "3.2"},  // the first readable entry decides
      {"R (>= 3.0), R (>= 4.0)", "3.0"},
      {"edgeR (>= 3.30)", ""},
      {"bigR (>= 1.0), R (>= 3.4)", "3.4"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(GetR(c.depends)), c.version) << c.depends;
}

}  // namespace
}  // namespace qv::packages
