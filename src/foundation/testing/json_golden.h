// Golden JSON files for records: the record's indented JSON must equal the file, and the file read
// into a fresh record must write the same JSON again. QV_UPDATE_GOLDEN=1 rewrites the files.
// Header only: used by test binaries, linked into nothing else.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "foundation/json/json.h"
#include "platform/files.h"

namespace qv::testing {

// The file at dir (relative to the source tree) / name + ".json".
inline std::string GoldenJsonPath(const std::string& dir, const std::string& name) {
  return platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR) + "/" + dir + "/" + name + ".json";
}

template <class T>
void CheckJsonGolden(const std::string& dir, const std::string& name, const T& rec) {
  SCOPED_TRACE(name);
  Result<std::string> out = json::MarshalIndent(rec, "", "  ");
  ASSERT_TRUE(out) << out.error().Message();
  const std::string path = GoldenJsonPath(dir, name);
  if (platform::EnvironmentValue("QV_UPDATE_GOLDEN")) std::ofstream(path) << *out << "\n";
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string golden = ss.str();
  EXPECT_EQ(*out + "\n", golden);
  T back{};
  Error err = json::Unmarshal(golden, back);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(*json::MarshalIndent(back, "", "  "), *out);
}

}  // namespace qv::testing
