// The package-list file of a curated CRAN addition.
#include "commands/package_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/testing/temp_dir.h"

namespace qv::commands {
namespace {

TEST(ReadPackageList, NamesInFileOrder) {
  qv::testing::TempDir dir;
  // Each call truncates and rewrites the same list.csv. The temporary stream closes at the end of
  // its statement, so the content is on disk before ReadPackageList opens it.
  auto read = [&](const std::string& content) {
    std::ofstream(dir / "list.csv") << content;
    return ReadPackageList(dir / "list.csv");
  };
  // Every record has two fields and only the first is parsed as a name, so the one line reported
  // is the quoted a,b.
  Result<std::vector<std::string>> got = read("ggplot2>=3.0,x\nshiny [extra],y\n# only a comment,z\n\"a,b\",w\n");
  ASSERT_FALSE(got) << "a comma inside a quoted name is not a name";
  EXPECT_EQ(got.error().Message(),
            "there was an error reading the packages provided:\n\t- unable to parse line 'a,b'\n\nNo packages were "
            "added because issues were found, please fix the error(s) above and try adding the packages again. The "
            "file format should have one package name per line.\n");

  got = read("ggplot2>=3.0\nshiny [extra]\n# only a comment\ndplyr; python_version > '3'\n");
  ASSERT_TRUE(got) << got.error().Message();
  // A line holding only a comment keeps its place as an empty name, so callers must expect empty
  // entries.
  EXPECT_EQ(*got, (std::vector<std::string>{"ggplot2", "shiny", "", "dplyr"}));

  // A Windows editor's byte-order mark is no part of the first name.
  got = read("\xEF\xBB\xBFnumpy>=1\nshiny\n");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{"numpy", "shiny"}));

  // The heading and its newline take 50 characters, so offset 50 puts this complaint first in the
  // list.
  EXPECT_EQ(read("two words\n").error().Message().find("\t- unable to parse line 'two words'\n"), 50u);
  EXPECT_EQ(read("").error().Message(), "Unable to enumerate packages in " + (dir / "list.csv"));
  // The first record sets the field count: two for a,b, so the single c fails.
  EXPECT_NE(read("a,b\nc\n").error().Message().find("wrong number of fields"), std::string::npos);
  std::string names;
  // Counting from 0 through 100000 gives 100001 names, one over the limit.
  for (int i = 0; i <= 100000; ++i) names += "p" + std::to_string(i) + "\n";
  EXPECT_EQ(read(names).error().Message(), "the list names more than 100000 packages");
  EXPECT_EQ(ReadPackageList(dir / "none.csv").error().Message(),
            "open " + (dir / "none.csv") + ": no such file or directory");
}

}  // namespace
}  // namespace qv::commands
