#include "store/migration/progress_display.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace qv::migration {
namespace {

std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(ProgressDisplay, PaddedCountersAndCompletedBarsLeaveTheDisplay) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ProgressDisplay d(8, true, f);
    ProgressBar* a = d.AddBar("pkgs", 2);
    ProgressBar* b = d.AddBar("sources", 1);
    a->Increment();
    b->Increment();  // complete: the frames after this one no longer show it
    const std::string before = Contents(f);
    std::fseek(f, 0, SEEK_END);
    a->SetCurrent(2);
    d.Wait();
    EXPECT_NE(before.find("pkgs     1 / 2"), std::string::npos) << before;
    EXPECT_NE(before.find("sources  0 / 1"), std::string::npos) << before;
    const std::string all = Contents(f);
    const std::string after = all.substr(before.size());
    EXPECT_EQ(after.find("sources"), std::string::npos) << after;
    EXPECT_EQ(a->Current(), 2);
  }
  std::fclose(f);

  std::FILE* quiet = std::tmpfile();
  {
    ProgressDisplay d(8, false, quiet);
    d.AddBar("pkgs", 3)->Increment();
    d.Wait();
  }
  EXPECT_EQ(Contents(quiet), "");
  std::fclose(quiet);
}

TEST(ProgressDisplay, RedrawsWhenTheCountCrossesIntoAnotherStep) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    ProgressDisplay d(3, true, f);
    ProgressBar* a = d.AddBar("big", 300000);  // a step is 3001 rows
    // A batch moves the count by many rows at once, seldom onto a multiple of the step.
    for (std::int64_t n : {20000, 40000, 39000}) {
      std::fseek(f, 0, SEEK_END);
      const size_t before = Contents(f).size();
      a->SetCurrent(n);
      EXPECT_NE(Contents(f).substr(before).find(fmt::format("big {} / 300000", n)), std::string::npos) << n;
    }
    std::fseek(f, 0, SEEK_END);
    const size_t before = Contents(f).size();
    a->SetCurrent(39001);  // the same step: no new frame
    EXPECT_EQ(Contents(f).size(), before);
    d.Wait();
  }
  std::fclose(f);
}

}  // namespace
}  // namespace qv::migration
