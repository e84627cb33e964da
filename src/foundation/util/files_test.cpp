// FileExists, ComputeMd5 and path::PathContains against real files in a fresh folder.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "foundation/util/compute_md5.h"
#include "foundation/util/file_exists.h"
#include "foundation/path/contain.h"

namespace qv::util {
namespace {

std::string Hex(const Md5Digest& d) {
  std::string out;
  for (uint8_t b : d) out += fmt::format("{:02x}", b);
  return out;
}

TEST(FileExists, FilesDirectoriesAndErrors) {
  testing::TempDir dir;
  std::string file = dir.Write("f");
  for (const std::string& p : {file, dir.path()}) {
    auto r = FileExists(p);
    ASSERT_TRUE(r.ok()) << p;
    EXPECT_TRUE(*r) << p;
  }
  auto missing = FileExists(dir / "missing");
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  // Only "does not exist" is a plain false: a file used as a folder is an error.
  auto under_file = FileExists(file + "/x");
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error().Message(), "stat " + file + "/x: not a directory");
}

TEST(ComputeMd5, KnownDigests) {
  testing::TempDir dir;
  std::string big;
  for (int i = 0; i < 150000; ++i) big.push_back(static_cast<char>(i % 251));  // spans three blocks
  struct Case {
    std::string content;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
      {big, "bd76e6371ec897f022c87de1d3046633"},
  };
  for (const auto& c : cases) {
    auto d = ComputeMd5(dir.Write("f", c.content));
    ASSERT_TRUE(d.ok()) << d.error().Message();
    EXPECT_EQ(Hex(*d), c.digest) << c.content.size();
  }
}

TEST(ComputeMd5, Errors) {
  testing::TempDir dir;
  auto missing = ComputeMd5(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "open " + (dir / "missing") + ": no such file or directory");
  EXPECT_TRUE(IsNotExist(missing.error()));
  auto folder = ComputeMd5(dir.path());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().Message(), "read " + dir.path() + ": is a directory");
}

TEST(PathContains, UsesLexicalContainment) {
  struct Case {
    const char *parent, *child;
    bool want;
  } cases[] = {
      {"/data", "/data", true},
      {"/data", "/data/x/../y", true},
      {"/data", "/database", false},
      {"/data/x", "/data", false},
  };
  for (const auto& c : cases) {
    auto r = path::PathContains(c.parent, c.child);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want) << c.parent << " " << c.child;
  }
  auto mixed = path::PathContains("data", "/data");
  ASSERT_FALSE(mixed.ok());
  EXPECT_EQ(mixed.error().Message(), "Rel: can't make /data relative to data");
}

}  // namespace
}  // namespace qv::util
