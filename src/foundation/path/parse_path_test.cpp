#include "foundation/path/parse_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/path/host_path.h"
#include "foundation/testing/temp_dir.h"
#include "platform/files.h"

namespace qv::path {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

class ParsePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"a-1.0-py3-none-any.whl", "b-2.0.tar.gz", "pkgs/.hidden", "pkgs/z.whl", "pkgs/m.tar.gz",
                          "pkgs/sub/deep.whl", "dir[1]/inside", "d1/x"})
      dir_.Write(f);
    dir_.Mkdir("empty");
  }
  std::string P(std::string_view rel) const { return dir_ / rel; }
  // A folder's entry, named in the system's form as a listing names it.
  std::string Entry(std::string_view folder, std::string_view name) const { return HostJoin(P(folder), name); }
  testing::TempDir dir_;
};

TEST_F(ParsePathTest, FilesAndDirectories) {
  // Blanks and line breaks vanish, also inside names.
  auto files = ParsePath(P("a-1.0-py3-none-any.whl") + ", \n" + P("b-2.0 .tar.gz"));
  ASSERT_TRUE(files.ok()) << files.error().Message();
  EXPECT_THAT(*files, ElementsAre(P("a-1.0-py3-none-any.whl"), P("b-2.0.tar.gz")));

  // A directory gives its entries (hidden ones and folders too, no recursion), bytewise sorted.
  const std::vector<std::string> entries{Entry("pkgs", ".hidden"), Entry("pkgs", "m.tar.gz"), Entry("pkgs", "sub"),
                                         Entry("pkgs", "z.whl")};
  for (const std::string& item : {P("pkgs"), P("pkgs/"), P("pkgs/*"), P("pkgs") + "\t/*"}) {
    auto got = ParsePath(item);
    ASSERT_TRUE(got.ok()) << item << ": " << got.error().Message();
    EXPECT_EQ(*got, entries) << item;
  }

  // Items keep their order; an empty directory adds nothing.
  auto mixed = ParsePath(P("b-2.0.tar.gz") + "," + P("empty/*") + "," + P("d1"));
  ASSERT_TRUE(mixed.ok()) << mixed.error().Message();
  EXPECT_THAT(*mixed, ElementsAre(P("b-2.0.tar.gz"), Entry("d1", "x")));
}

TEST_F(ParsePathTest, DirectoryPartIsLiteral) {
  auto got = ParsePath(P("dir[1]/*"));
  ASSERT_TRUE(got.ok()) << got.error().Message();
  EXPECT_THAT(*got, ElementsAre(Entry("dir[1]", "inside")));
  // Only a last element of exactly "*" lists; "*.whl" is looked up as a file name.
  auto pattern = ParsePath(P("pkgs/*.whl"));
  ASSERT_FALSE(pattern.ok());
  EXPECT_EQ(pattern.error().Message(), "stat " + P("pkgs/*.whl") + ": no such file or directory");
}

TEST_F(ParsePathTest, Errors) {
  struct Case {
    std::string text, message;
  } cases[] = {
      // A folder that cannot be listed is an error, not an empty (successful) list.
      {P("missing/*"), "open " + HostClean(P("missing")) + ": no such file or directory"},
      {P("b-2.0.tar.gz/*"), "open " + HostClean(P("b-2.0.tar.gz")) + ": not a directory"},
      {P("missing.whl"), "stat " + P("missing.whl") + ": no such file or directory"},
      {P("b-2.0.tar.gz") + ",", "stat : no such file or directory"},
      {"", "stat : no such file or directory"},
      {" \n", "stat : no such file or directory"},
  };
  for (const auto& c : cases) {
    auto got = ParsePath(c.text);
    ASSERT_FALSE(got.ok()) << c.text;
    EXPECT_EQ(got.error().Message(), c.message);
  }
  EXPECT_TRUE(IsNotExist(ParsePath(P("missing/*")).error()));
}

// "ROOT*" lists the root, also while the working folder lies elsewhere on the same drive (on Windows
// "C:" alone names that drive's current folder, not its root).
TEST_F(ParsePathTest, RootListsTheRoot) {
  const std::string folder = HostClean(P(""));
  const size_t root_length = folder.size() > 1 && folder[1] == ':' ? 3 : 1;
  const std::string root = folder.substr(0, root_length);
  const std::string top = HostBase(folder.substr(0, folder.find_first_of("/\\", root_length)));
  Result<std::string> before = platform::WorkingDirectory();
  ASSERT_TRUE(before) << before.error().Message();
  ASSERT_FALSE(platform::ChangeWorkingDirectory(folder));
  Result<std::vector<std::string>> got = ParsePath(root + "*");
  ASSERT_FALSE(platform::ChangeWorkingDirectory(*before));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_THAT(*got, Contains(HostJoin(root, top))) << root;
  EXPECT_THAT(*got, Not(Contains(HostJoin(root, "a-1.0-py3-none-any.whl")))) << root;
}

}  // namespace
}  // namespace qv::path
