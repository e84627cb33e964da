#include <gtest/gtest.h>

#include "domain/snapshots/snapshot_name.h"
#include "foundation/json/json.h"

namespace qv::snapshots {
namespace {

constexpr int64_t kMarch15 = 1710460800;  // 2024-03-15T00:00:00Z

TEST(SnapshotName, DateReading) {
  struct Case {
    SnapshotName name;
    std::string string;
    int64_t unix;  // 0: the zero time
  } cases[] = {
      {{"20240315", kinds::kCRAN}, "2024-03-15", kMarch15},
      {{std::to_string(kMarch15), kinds::kPyPI}, "2024-03-15", kMarch15},
      {{std::to_string(kMarch15 + 86399), kinds::kPyPI}, "2024-03-15", kMarch15},  // late in the day
      {{"+" + std::to_string(kMarch15 + 5), kinds::kPyPI}, "2024-03-15", kMarch15},
      {{"-1", kinds::kPyPI}, "1969-12-31", -86400},
      {{"0", kinds::kPyPI}, "0", 0},
      {{"abc", kinds::kPyPI}, "abc", 0},
      {{"1e9", kinds::kPyPI}, "1e9", 0},
      {{"99999999999999999999", kinds::kPyPI}, "99999999999999999999", 0},
      // Within a day of the ends of the 64-bit range the day cannot be held whole: no date.
      {{"-9223372036854775808", kinds::kPyPI}, "-9223372036854775808", 0},
      {{"-9223372036854775800", kinds::kPyPI}, "-9223372036854775800", 0},
      {{"-9223372036854689409", kinds::kPyPI}, "-9223372036854689409", 0},
      {{"9223372036854775807", kinds::kPyPI}, "9223372036854775807", 0},
      {{"9223372036854689408", kinds::kPyPI}, "9223372036854689408", 0},
      // One day in from the ends the date is read as for any other name.
      {{"-9223372036854689408", kinds::kPyPI}, "-292277022657-01-28", -9223372036854720000},
      {{"9223372036854689407", kinds::kPyPI}, "292277026596-12-03", 9223372036854633600},
      {{"20240229", kinds::kCRAN}, "2024-02-29", 1709164800},
      {{"20230229", kinds::kCRAN}, "20230229", 0},
      {{"20241301", kinds::kCRAN}, "20241301", 0},
      {{"20240300", kinds::kCRAN}, "20240300", 0},
      {{"2024031", kinds::kCRAN}, "2024031", 0},
      {{"202403150", kinds::kCRAN}, "202403150", 0},
      {{"+2024031", kinds::kCRAN}, "+2024031", 0},
      {{"20240315", kinds::kCRANFiles}, "20240315", 0},
      {{std::to_string(kMarch15), kinds::kCRAN}, std::to_string(kMarch15), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.Name + " kind " + std::to_string(c.name.Type.value()));
    time::Time t = c.name.ToDate();
    if (c.unix == 0) {
      EXPECT_TRUE(t.IsZero());
    } else {
      EXPECT_EQ(t.Unix(), c.unix);
      EXPECT_EQ(t.Nanosecond(), 0);
      EXPECT_EQ(t.ZoneInfo().offset, 0);
    }
    EXPECT_EQ(c.name.String(), c.string);
    EXPECT_EQ(c.name.RawString(), c.name.Name);
  }
}

TEST(SnapshotName, JSON) {
  Snapshot s{{"20240315", kinds::kCRAN}, 3, 2, 1};
  EXPECT_EQ(*json::Marshal(s), R"({"Name":20240315,"Adds":3,"Updates":2,"Deletes":1})");
  EXPECT_EQ(*json::Marshal(SnapshotPackage{"ggplot2", "3.4.0", "add"}),
            R"({"Name":"ggplot2","Version":"3.4.0","Action":"add"})");
  // A name that is not a JSON value cannot be written.
  EXPECT_FALSE(json::Marshal(SnapshotName{"2024-03-15", kinds::kCRAN}).ok());
  EXPECT_FALSE(json::Marshal(SnapshotName{"", kinds::kCRAN}).ok());

  SnapshotName back;
  ASSERT_FALSE(json::Unmarshal(R"({"Name":"20240315","Type":2})", back));
  EXPECT_EQ(back.Name, "20240315");
  EXPECT_EQ(back.Type, kinds::kCRAN);
  EXPECT_EQ(json::Unmarshal("20240315", back).Message(),
            "json: cannot unmarshal number into Go value of type rsf.SnapshotName");
}

}  // namespace
}  // namespace qv::snapshots
