#include "foundation/project/build_identity.h"

#include <re2/re2.h>

#include <gtest/gtest.h>

namespace qv::project {
namespace {

TEST(BuildIdentity, HasTheStampedForms) {
  EXPECT_TRUE(RE2::FullMatch(std::string(Version), R"(\d{4}\.\d{1,2}\.\d+)")) << Version;
  EXPECT_TRUE(RE2::FullMatch(std::string(BuildDate), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")) << BuildDate;
  EXPECT_TRUE(RE2::FullMatch(std::string(Build), R"(v[0-9.]+-\d+-g([0-9a-f]+|unknown))")) << Build;
  EXPECT_EQ(DefaultServerName(), "Brenn Vantor v" + std::string(Version));
}

}  // namespace
}  // namespace qv::project
