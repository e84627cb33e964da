#include "foundation/path/glob.h"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"

namespace qv::path {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(Match, Table) {
  enum Want { kNo, kYes, kBad };
  struct Case {
    const char *pattern, *name;
    Want want;
  } cases[] = {
      {"abc", "abc", kYes}, {"*", "abc", kYes}, {"*c", "abc", kYes}, {"a*", "a", kYes}, {"a*", "abc", kYes},
      {"a*", "ab/c", kNo}, {"a*/b", "abc/b", kYes}, {"a*/b", "a/c/b", kNo},
      {"a*b*c*d*e*/f", "axbxcxdxe/f", kYes}, {"a*b*c*d*e*/f", "axbxcxdxexxx/f", kYes},
      {"a*b*c*d*e*/f", "axbxcxdxe/xxx/f", kNo}, {"a*b*c*d*e*/f", "axbxcxdxexxx/fff", kNo},
      {"a*b?c*x", "abxbbxdbxebxczzx", kYes}, {"a*b?c*x", "abxbbxdbxebxczzy", kNo},
      {"ab[c]", "abc", kYes}, {"ab[b-d]", "abc", kYes}, {"ab[e-g]", "abc", kNo}, {"ab[^c]", "abc", kNo},
      {"ab[^b-d]", "abc", kNo}, {"ab[^e-g]", "abc", kYes}, {"a\\*b", "a*b", kYes}, {"a\\*b", "ab", kNo},
      {"a?b", "a☺b", kYes}, {"a[^a]b", "a☺b", kYes}, {"a???b", "a☺b", kNo}, {"a[^a][^a][^a]b", "a☺b", kNo},
      {"[a-ζ]*", "α", kYes}, {"*[a-ζ]", "A", kNo}, {"a?b", "a/b", kNo}, {"a*b", "a/b", kNo},
      {"[\\]a]", "]", kYes}, {"[\\-]", "-", kYes}, {"[x\\-]", "x", kYes}, {"[x\\-]", "-", kYes},
      {"[x\\-]", "z", kNo}, {"[\\-x]", "x", kYes}, {"[\\-x]", "-", kYes}, {"[\\-x]", "a", kNo},
      {"[]a]", "]", kBad}, {"[-]", "-", kBad}, {"[x-]", "x", kBad}, {"[x-]", "-", kBad}, {"[x-]", "z", kBad},
      {"[-x]", "x", kBad}, {"[-x]", "-", kBad}, {"[-x]", "a", kBad}, {"\\", "a", kBad}, {"[a-b-c]", "a", kBad},
      {"[", "a", kBad}, {"[^", "a", kBad}, {"[^bc", "a", kBad}, {"a[", "a", kBad}, {"a[", "ab", kBad},
      {"a[", "x", kBad}, {"a/b[", "x", kBad}, {"*x", "xxx", kYes},
      // dot files are not special
      {"*", ".hidden", kYes}, {"?hidden", ".hidden", kYes}, {"*.whl", ".whl", kYes},
      // documented examples
      {"/home/catch/*", "/home/catch/foo", kYes}, {"/home/catch/*", "/home/catch/foo/bar", kNo},
      {"/home/?opher", "/home/gopher", kYes}, {"/home/\\*", "/home/*", kYes},
  };
  for (const auto& c : cases) {
    auto m = Match(c.pattern, c.name);
    if (c.want == kBad) {
      ASSERT_FALSE(m.ok()) << c.pattern << " " << c.name;
      EXPECT_TRUE(m.error().Is(ErrBadPattern()));
      EXPECT_EQ(m.error().Message(), "syntax error in pattern");
    } else {
      ASSERT_TRUE(m.ok()) << c.pattern << " " << c.name;
      EXPECT_EQ(*m, c.want == kYes) << c.pattern << " " << c.name;
    }
  }
}

class GlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {".hidden", "a/x", "a-b/x", "b.txt", "c.whl", "*star", "sub/deep/y"}) dir_.Write(f);
    ASSERT_EQ(::symlink("nowhere", (dir_ / "dangling").c_str()), 0);
  }
  std::vector<std::string> Glob(const std::string& rel) {
    auto r = path::Glob(dir_ / rel);
    EXPECT_TRUE(r.ok()) << rel << ": " << r.error().Message();
    std::vector<std::string> out;
    if (r)
      for (const auto& m : *r) out.push_back(m.substr(dir_.path().size() + 1));
    return out;
  }
  testing::TempDir dir_;
};

TEST_F(GlobTest, MatchesDotFilesAndSortsBytewise) {
  EXPECT_THAT(Glob("*"), ElementsAre("*star", ".hidden", "a", "a-b", "b.txt", "c.whl", "dangling", "sub"));
  // Go would give a/x before a-b/x (it sorts per folder); '-' sorts before '/'.
  EXPECT_THAT(Glob("*/x"), ElementsAre("a-b/x", "a/x"));
  EXPECT_THAT(Glob("*.whl"), ElementsAre("c.whl"));
  EXPECT_THAT(Glob("s?b/*/y"), ElementsAre("sub/deep/y"));
  EXPECT_THAT(Glob("\\*star"), ElementsAre("*star"));
}

TEST_F(GlobTest, LiteralAndEmptyResults) {
  EXPECT_THAT(Glob("b.txt"), ElementsAre("b.txt"));
  EXPECT_THAT(Glob("dangling"), ElementsAre("dangling"));  // exists as a link, though its target does not
  EXPECT_THAT(Glob("nope"), IsEmpty());
  EXPECT_THAT(Glob("nomatch*"), IsEmpty());
  EXPECT_THAT(Glob("missing/*"), IsEmpty());
  EXPECT_THAT(Glob("b.txt/*"), IsEmpty());
}

TEST_F(GlobTest, BadPatternIsAnError) {
  // "nomatch*/[/b": Go stops at the first mismatch and reports nothing; we check the whole pattern.
  for (const char* bad : {"[", "[]", "missing/[]", "a[/x", "*\\", "nomatch*/[/b"}) {
    auto r = path::Glob(dir_ / bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().Is(ErrBadPattern())) << bad;
  }
  auto deep = path::Glob("/*" + std::string(10001, '/'));
  ASSERT_FALSE(deep.ok());
  EXPECT_TRUE(deep.error().Is(ErrBadPattern()));
}

}  // namespace
}  // namespace qv::path
