#include "foundation/sysreqs/system.h"

#include <gtest/gtest.h>

namespace qv::sysreqs {
namespace {

System Sys(std::string os, std::string dist, std::string rel, std::string arch = "", std::string r = "") {
  System s;
  s.OS = os;
  s.Distribution = dist;
  s.Release = rel;
  s.Architecture = arch;
  if (!r.empty()) s.RVersion = *util::ParseNewVersion(r);
  return s;
}

TEST(System, KeyText) {
  EXPECT_EQ(Sys("linux", "ubuntu", "22.04").String(), "linux-ubuntu-22.04");
  EXPECT_EQ(Sys("linux", "ubuntu", "22.04", "x86_64", "4.3.1").String(), "linux-ubuntu-22.04_x86_64_4.3.1");
  EXPECT_EQ(Sys("linux", "ubuntu", "22.04", "", "4.3.1").String(), "linux-ubuntu-22.04_4.3.1");
}

TEST(System, EqualityAndEmptiness) {
  System a = Sys("linux", "ubuntu", "22.04", "x86_64", "4.3.1");
  System b = Sys("linux", "ubuntu", "22.04", "x86_64", "4.2.0");
  b.Name = "jammy";
  b.Tag = "t";
  EXPECT_TRUE(a.Equals(b));
  EXPECT_FALSE(a.Equals(Sys("linux", "ubuntu", "22.04", "arm64")));
  System noRelease = Sys("linux", "ubuntu", "", "x86_64");
  noRelease.Name = "x";
  EXPECT_TRUE(noRelease.IsEmpty());
  EXPECT_FALSE(a.IsEmpty());
}

TEST(ExtraCommand, TextAndRequirements) {
  EXPECT_EQ((ExtraCommand{"s.sh", "apt-get update"}).String(), "cmd_apt-get update");
  EXPECT_EQ((ExtraCommand{"s.sh", ""}).String(), "scr_s.sh");
  EXPECT_EQ(ExtraCommand{}.String(), "");
  SystemReqs r;
  EXPECT_TRUE(r.Empty());
  r.PreCommands.push_back({"", "x"});
  EXPECT_FALSE(r.Empty());
}

}  // namespace
}  // namespace qv::sysreqs
