#include "foundation/path/path.h"

#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace qv::path {
namespace {

TEST(Path, Clean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      // already clean
      {"abc", "abc"}, {"abc/def", "abc/def"}, {".", "."}, {"..", ".."}, {"../..", "../.."},
      {"../../abc", "../../abc"}, {"/abc", "/abc"}, {"/", "/"},
      // empty is the current directory
      {"", "."},
      // trailing and doubled slashes
      {"abc/", "abc"}, {"./", "."}, {"../", ".."}, {"/abc/", "/abc"}, {"abc//def//ghi", "abc/def/ghi"},
      {"abc//", "abc"}, {"//abc", "/abc"}, {"///abc", "/abc"}, {"//abc//", "/abc"},
      // . elements
      {"abc/./def", "abc/def"}, {"/./abc/def", "/abc/def"}, {"abc/.", "abc"},
      // .. elements
      {"abc/def/ghi/../jkl", "abc/def/jkl"}, {"abc/def/../ghi/../jkl", "abc/jkl"}, {"abc/def/..", "abc"},
      {"abc/def/../..", "."}, {"/abc/def/../..", "/"}, {"abc/def/../../..", ".."}, {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"}, {"/../abc", "/abc"}, {"a/../b:/../../c", "../c"},
      // combinations, and names that only start with dots
      {"abc/./../def", "def"}, {"abc//./../def", "def"}, {"abc/../../././../def", "../../def"},
      {".hidden/..x/...", ".hidden/..x/..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Clean(c.in), c.want) << c.in;
    EXPECT_EQ(Clean(c.want), c.want) << "idempotent: " << c.want;
  }
}

TEST(Path, Join) {
  struct Case {
    std::vector<std::string> elems;
    const char* want;
  } cases[] = {
      {{}, ""}, {{""}, ""}, {{"/"}, "/"}, {{"a"}, "a"},
      {{"a", "b"}, "a/b"}, {{"a", ""}, "a"}, {{"", "b"}, "b"}, {{"/", "a"}, "/a"}, {{"/", "a/b"}, "/a/b"},
      {{"/", ""}, "/"}, {{"/a", "b"}, "/a/b"}, {{"a", "/b"}, "a/b"}, {{"/a", "/b"}, "/a/b"}, {{"a/", "b"}, "a/b"},
      {{"a/", ""}, "a"}, {{"", ""}, ""}, {{"/", "a", "b"}, "/a/b"}, {{"//", "a"}, "/a"},
      {{"a", "", "b"}, "a/b"},
      // documented examples
      {{"a", "b", "c"}, "a/b/c"}, {{"a", "b/c"}, "a/b/c"}, {{"a/b", "c"}, "a/b/c"}, {{"a/b", "/c"}, "a/b/c"},
      {{"a/b", "../../../xyz"}, "../xyz"},
  };
  for (const auto& c : cases) EXPECT_EQ(Join(c.elems), c.want) << fmt::format("{}", fmt::join(c.elems, ","));
  EXPECT_EQ(Join("a", std::string("b"), "../c"), "a/c");
}

TEST(Path, SplitBaseDirExt) {
  struct SplitCase {
    const char *in, *dir, *file;
  } splits[] = {
      {"a/b", "a/", "b"}, {"a/b/", "a/b/", ""}, {"a/", "a/", ""}, {"a", "", "a"}, {"/", "/", ""},
      {"/home/arnie/amelia.jpg", "/home/arnie/", "amelia.jpg"}, {"/mnt/photos/", "/mnt/photos/", ""},
      {"rabbit.jpg", "", "rabbit.jpg"}, {"/usr/local//go", "/usr/local//", "go"},
  };
  for (const auto& c : splits) {
    auto s = Split(c.in);
    EXPECT_EQ(s.dir, c.dir) << c.in;
    EXPECT_EQ(s.file, c.file) << c.in;
  }

  struct Case {
    const char *in, *base, *dir;
  } cases[] = {
      {"", ".", "."}, {".", ".", "."}, {"/.", ".", "/"}, {"/", "/", "/"}, {"////", "/", "/"}, {"x/", "x", "x"},
      {"abc", "abc", "."}, {"abc/def", "def", "abc"}, {"a/b/.x", ".x", "a/b"}, {"a/b/c.", "c.", "a/b"},
      {"a/b/c.x", "c.x", "a/b"}, {"/foo", "foo", "/"},
      // documented examples
      {"/foo/bar/baz.js", "baz.js", "/foo/bar"}, {"/foo/bar/baz/", "baz", "/foo/bar/baz"},
      {"/dirty//path///", "path", "/dirty/path"}, {"dev.txt", "dev.txt", "."}, {"../todo.txt", "todo.txt", ".."},
      {"..", "..", "."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base(c.in), c.base) << c.in;
    EXPECT_EQ(Dir(c.in), c.dir) << c.in;
  }

  struct ExtCase {
    const char *in, *ext;
  } exts[] = {
      {"path.go", ".go"}, {"path.pb.go", ".go"}, {"a.dir/b", ""}, {"a.dir/b.go", ".go"}, {"a.dir/", ""},
      {"index", ""}, {".bashrc", ".bashrc"}, {"", ""},
  };
  for (const auto& c : exts) EXPECT_EQ(Ext(c.in), c.ext) << c.in;

  EXPECT_TRUE(IsAbs("/home/gopher"));
  EXPECT_TRUE(IsAbs("/"));
  for (const char* rel : {".bashrc", "..", ".", ""}) EXPECT_FALSE(IsAbs(rel)) << rel;
}

TEST(Path, Rel) {
  struct Case {
    const char *base, *target, *want;
  } cases[] = {
      {"a/b", "a/b", "."}, {"a/b/.", "a/b", "."}, {"a/b", "a/b/.", "."}, {"./a/b", "a/b", "."}, {"a/b", "./a/b", "."},
      {"ab/cd", "ab/cde", "../cde"}, {"ab/cd", "ab/c", "../c"}, {"a/b", "a/b/c/d", "c/d"}, {"a/b", "a/b/../c", "../c"},
      {"a/b/../c", "a/b", "../b"}, {"a/b/c", "a/c/d", "../../c/d"}, {"a/b", "c/d", "../../c/d"},
      {"a/b/c/d", "a/b", "../.."}, {"a/b/c/d/", "a/b/", "../.."}, {"../../a/b", "../../a/b/c/d", "c/d"},
      {"/a/b", "/a/b", "."}, {"/ab/cd", "/ab/cde", "../cde"}, {"/a/b", "/a/b/../c", "../c"},
      {"/a/b/c", "/a/c/d", "../../c/d"}, {"/a/b", "/c/d", "../../c/d"}, {"/a/b/c/d/", "/a/b", "../.."},
      {"/../../a/b", "/../../a/b/c/d", "c/d"}, {".", "a/b", "a/b"}, {".", "..", ".."}, {"/", "/a/b", "a/b"},
      {"/a", "/", ".."},
      // documented examples
      {"/a", "/a/b/c", "b/c"}, {"/a", "/b/c", "../b/c"},
  };
  for (const auto& c : cases) {
    auto r = Rel(c.base, c.target);
    ASSERT_TRUE(r.ok()) << c.base << " " << c.target << ": " << r.error().Message();
    EXPECT_EQ(*r, c.want) << c.base << " " << c.target;
  }

  struct ErrCase {
    const char *base, *target, *message;
  } errs[] = {
      {"/a", "./b/c", "Rel: can't make ./b/c relative to /a"},
      {"..", ".", "Rel: can't make . relative to .."},
      {"..", "a", "Rel: can't make a relative to .."},
      {"../..", "..", "Rel: can't make .. relative to ../.."},
      {"a", "/a", "Rel: can't make /a relative to a"},
  };
  for (const auto& c : errs) {
    auto r = Rel(c.base, c.target);
    ASSERT_FALSE(r.ok()) << c.base << " " << c.target;
    EXPECT_EQ(r.error().Message(), c.message);
  }
}

}  // namespace
}  // namespace qv::path
