#include "formats/requirements/combine.h"

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"

namespace qv::requirements {
namespace {

TEST(Combine, InlinesIncludesAsCommentedLines) {
  testing::TempDir dir;
  dir.Write("req/main.txt",
            "numpy>=1.20\n  -r base.txt\n\n# a comment\n--requirement other.txt\n-r\tother.txt\r\nlast");
  dir.Write("req/base.txt", "pandas\n-r sub/extra.txt\n");
  // An include inside an included file in another folder still resolves from the first file's folder.
  dir.Write("req/sub/extra.txt", "-r leaf.txt\n");
  dir.Write("req/leaf.txt", "scipy  \n");
  dir.Write("req/sub/leaf.txt", "wrong folder\n");
  Result<std::string> got = Combine(sync::Background(), dir / "req/main.txt");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got,
            "numpy>=1.20\n"
            "#   -r base.txt\n"
            "pandas\n"
            "# -r sub/extra.txt\n"
            "# -r leaf.txt\n"
            "scipy  \n"
            "\n"
            "# a comment\n"
            "--requirement other.txt\n"
            "-r\tother.txt\n"
            "last\n");
}

TEST(Combine, ByteOrderMarksAreDroppedFromEveryFile) {
  testing::TempDir dir;
  dir.Write("main.txt", "\xEF\xBB\xBF-r base.txt\nnumpy>=1\n");
  dir.Write("base.txt", "\xEF\xBB\xBFpandas\n\xEF\xBB\xBFkept\n");  // only the file's first bytes
  Result<std::string> got = Combine(sync::Background(), dir / "main.txt");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "# -r base.txt\npandas\n\xEF\xBB\xBFkept\nnumpy>=1\n");
}

TEST(Combine, AbsoluteIncludeAndLongLines) {
  testing::TempDir dir;
  const std::string abs = dir.Write("elsewhere/abs.txt", "absolute\n");
  const std::string long_line(200000, 'x');
  dir.Write("main.txt", "-r " + abs + "\n" + long_line + "\n");
  Result<std::string> got = Combine(sync::Background(), dir / "main.txt");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "# -r " + abs + "\nabsolute\n" + long_line + "\n");
}

TEST(Combine, Failures) {
  testing::TempDir dir;
  dir.Write("self.txt", "a\n-r self.txt\n");
  dir.Write("diamond.txt", "-r left.txt\n-r right.txt\n");
  dir.Write("left.txt", "-r shared.txt\n");
  dir.Write("right.txt", "-r shared.txt\n");
  dir.Write("shared.txt", "x\n");
  dir.Write("spaced.txt", "-r  shared.txt\n");
  dir.Write("folder.txt", "-r sub\n");
  dir.Mkdir("sub");
  struct Case {
    const char* file;
    std::string want;
  } cases[] = {
      {"self.txt", "cannot use the same requirements file multiple times"},
      {"diamond.txt", "cannot use the same requirements file multiple times"},
      {"spaced.txt", "open " + (dir / " shared.txt") + ": no such file or directory"},
      {"missing.txt", "open " + (dir / "missing.txt") + ": no such file or directory"},
      {"folder.txt", "read " + (dir / "sub") + ": is a directory"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = Combine(sync::Background(), dir / c.file);
    ASSERT_FALSE(got) << c.file;
    EXPECT_EQ(got.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace qv::requirements
