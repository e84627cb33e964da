#include "foundation/util/arch.h"

#include <gtest/gtest.h>

namespace qv::util {
namespace {

TEST(Arch, ParseNewArch) {
  struct Case {
    const char* in;
    const Arch& want;
  } cases[] = {
      {"x86_64", ArchX86_64()}, {"X86_64", ArchX86_64()}, {"arm64", ArchArm64()},
      {"ARM64", ArchArm64()},   {"aarch64", ArchArm64()}, {"AArch64", ArchArm64()},
  };
  for (const auto& c : cases) {
    auto a = ParseNewArch(c.in);
    ASSERT_TRUE(a.ok()) << c.in;
    EXPECT_EQ(*a, c.want) << c.in;
    EXPECT_TRUE(a->Set);
  }
  EXPECT_EQ(ArchArm64().String(), "arm64");
  EXPECT_EQ(ArchX86_64().String(), "x86_64");

  for (const char* bad : {"AMD64", "", "x86-64", " arm64"}) {
    auto a = ParseNewArch(bad);
    ASSERT_FALSE(a.ok()) << bad;
    EXPECT_EQ(a.error().Message(), fmt::format("invalid arch value: {}", bad));
  }
}

}  // namespace
}  // namespace qv::util
