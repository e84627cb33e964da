#include <time.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/with_tz.h"
#include "foundation/time/time.h"

namespace qv::time {
namespace {

using testing::WithTZ;

// The local zone's answers, however often and in whatever order an instant is asked about, are the C
// library's own: across a change of the offset, on the hour or within one, to the second, and after
// the rules are reloaded.
TEST(Time, LocalZoneAnswersAsTheLibraryAcrossChanges) {
  auto library = [](int64_t s) {
    time_t t = static_cast<time_t>(s);
    struct tm tm {};
    localtime_r(&t, &tm);
    return std::make_pair(std::string(tm.tm_zone), static_cast<int>(tm.tm_gmtoff));
  };
  auto asked = [](int64_t s) {
    Zone::Info info = Zone::Local().Lookup(s);
    return std::make_pair(info.abbrev, info.offset);
  };
  const struct {
    const char* tz;
    int64_t changes[2];
  } cases[] = {
      {testing::kBerlinTZ, {1711846800, 1729990800}},                // 2024-03-31 01:00Z, 2024-10-27 01:00Z
      {"AAA-0:30BBB,M3.5.0/2:15,M10.5.0/3:45", {1711849500, 1729995300}},  // 01:45Z, 02:15Z
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tz);
    WithTZ tz(c.tz);
    for (int64_t change : c.changes) {
      std::vector<int64_t> instants;
      for (int64_t s = change - 2 * 86400; s <= change + 2 * 86400; s += 600) instants.push_back(s);  // on
      for (int64_t s = change + 5; s >= change - 5; --s) instants.push_back(s);                        // back
      for (int64_t s = change - 3; s <= change + 3; ++s) instants.push_back(s);                        // on again
      for (int64_t s : instants) EXPECT_EQ(asked(s), library(s)) << s;
    }
  }
  constexpr int64_t kSummer = 1714551630;
  WithTZ tz(testing::kBerlinTZ);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(asked(kSummer), std::make_pair(std::string("CEST"), 7200));
  {
    WithTZ utc("");
    EXPECT_EQ(asked(kSummer), std::make_pair(std::string("UTC"), 0));
  }
  EXPECT_EQ(asked(kSummer), std::make_pair(std::string("CEST"), 7200));
}

}  // namespace
}  // namespace qv::time
