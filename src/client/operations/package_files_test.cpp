// The local checks of R package uploads: file lists from CSV files and path texts, and the report of
// every issue in a list.
#include "client/operations/package_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "formats/python/test_archives.h"
#include "foundation/testing/temp_dir.h"

namespace qv::operations {
namespace {

using python::ArchiveKind;
using python::WriteArchive;

// Starts with a newline, which leaves a blank line between the last issue and the closing text.
const std::string kTail =
    "\nNo packages were added because issues were found, please fix the error(s) above and try adding the "
    "packages again.\n";

// Builds the whole expected message, so a case spells out only its issue lines, each ending in a
// newline.
std::string Report(const std::string& lines) {
  return "there was an error reading the packages provided:\n" + lines + kTail;
}

// Gives each test its own directory of small archives, both good and bad. GoogleTest constructs a
// new fixture object per test, so a file changed in one test, such as by chmod, is intact in the
// next.
class PackageFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteArchive(P("a.tar.gz"), ArchiveKind::kUstarGzip, {{"a/DESCRIPTION", "Package: a\n"}}));
    ASSERT_TRUE(WriteArchive(P("b.tar.gz"), ArchiveKind::kUstarGzip, {{"b/DESCRIPTION", "Package: b\n"}}));
    ASSERT_TRUE(WriteArchive(P("w.ZIP"), ArchiveKind::kZip, {{"w/DESCRIPTION", "Package: w\n"}}));
    // Named like a package but not compressed, so it can fail only on the gzip header check.
    ASSERT_TRUE(WriteArchive(P("plain.tar.gz"), ArchiveKind::kUstarPlain, {{"p/DESCRIPTION", "x"}}));
    ASSERT_TRUE(WriteArchive(P("empty.zip"), ArchiveKind::kZip, {}));
    // The temporary stream creates the file and closes it at once, leaving it with zero bytes.
    std::ofstream(P("empty.tar.gz"));
  }
  std::string P(const std::string& name) const { return dir_ / name; }

  qv::testing::TempDir dir_;
};

// Runs validatePackages over a table of lists and compares the complete report, so the order of
// the lines and the absence of extra ones are checked too.
TEST_F(PackageFilesTest, ValidationReportsEveryIssueInListOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> files;
    std::string distribution;
    std::string lines;  // "" means valid
  };
  // `gone` is never created by SetUp, which makes it the missing file of the duplicate case.
  const std::string a = P("a.tar.gz"), b = P("b.tar.gz"), w = P("w.ZIP"), gone = P("gone.tar.gz");
  std::vector<Case> cases = {
      {"two good source packages", {a, b}, "", ""},
      {"the second occurrence is a duplicate, the first is checked", {a, gone, a},
       "", "\t- '" + gone + "' does not exist\n\t- '" + a + "' cannot be included multiple times\n"},
      {"upper-case ZIP and distribution pass the windows rule", {w}, "Windows", ""},
      {"a tar.gz is refused for windows", {a}, "windows",
       "\t- only ZIP archives are supported by the 'windows' distribution.\n"},
      {"a zip is refused for source packages", {w}, "",
       "\t- ZIP archives are only supported by the 'windows' distribution.\n"},
      {"an empty file is not a package", {P("empty.tar.gz")}, "",
       "\t- '" + P("empty.tar.gz") + "' is not a valid package\n"},
      {"an uncompressed tar is not a package", {P("plain.tar.gz")}, "",
       "\t- '" + P("plain.tar.gz") + "' is not a valid package\n"},
      {"a zip without entries gives both lines, distribution first", {P("empty.zip")}, "",
       "\t- ZIP archives are only supported by the 'windows' distribution.\n\t- '" + P("empty.zip") +
           "' is not a valid package\n"},
      {"a zip for windows without entries", {P("empty.zip")}, "windows",
       "\t- '" + P("empty.zip") + "' is not a valid package\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = validatePackages(c.files, c.distribution);
    if (c.lines.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      EXPECT_EQ(err.Message(), Report(c.lines));
    }
  }
}

TEST_F(PackageFilesTest, UnreadableFileIsReportedAsPermissionDenied) {
  const std::string a = P("a.tar.gz");
  // With mode 0 even the owner cannot open the file, but root still can, hence the two ways below.
  ASSERT_EQ(::chmod(a.c_str(), 0), 0);
  const std::string want = Report("\t- '" + a + "': permission denied\n");
  if (::geteuid() != 0) {
    EXPECT_EQ(validatePackages({a}, "").Message(), want);
    return;
  }
  // Root reads every file: the check runs in a child that has dropped to an unprivileged user.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit in every case, so it neither continues the test run nor
  // destroys the fixture, whose directory the parent still uses. Its exit code carries the result:
  // 0 for the expected report, 1 for another one, 2 when the privileges could not be dropped.
  if (child == 0) {
    // The group goes first: once the user is changed, the process may no longer change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(validatePackages({a}, "").Message() == want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only after a normal exit; a child killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child saw another report";
}

// Follows a list from its source to the result: CSV parsing, the record limit, parse and open
// errors, then the choice between list file and path text.
TEST_F(PackageFilesTest, FileListFromCsvOrPaths) {
  // One path is padded with blanks and the other quoted, so both trimming and unquoting must work
  // for the names to match.
  std::ofstream(P("list.csv")) << "path,comment\n " << P("a.tar.gz") << " ,first\n\"" << P("b.tar.gz") << "\",x\n";
  Result<std::vector<std::string>> got = parsePackagesCSV(sync::Background(), P("list.csv"));
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, (std::vector<std::string>{"path", P("a.tar.gz"), P("b.tar.gz")}));
  // The header line counts as a path, which then does not exist.
  EXPECT_EQ(multiPackageInput(sync::Background(), P("list.csv"), "", "").error().Message(), Report("\t- 'path' does not exist\n"));

  // A list is bounded by its count of records, each of which keeps only its first field.
  for (const size_t count : {kMaxListedPackages, kMaxListedPackages + 1}) {
    SCOPED_TRACE(count);
    {
      // The inner block ends the stream's life, so all records are written out before the list is
      // parsed.
      std::ofstream long_list(P("long.csv"));
      // Each record has four fields, three of them empty, and only the first may come back.
      for (size_t i = 0; i < count; ++i) long_list << "p" << i << ".tar.gz,,,\n";
    }
    Result<std::vector<std::string>> names = parsePackagesCSV(sync::Background(), P("long.csv"));
    if (count > kMaxListedPackages) {
      ASSERT_FALSE(names);
      EXPECT_EQ(names.error().Message(), "the list names more than 100000 packages");
    } else {
      ASSERT_TRUE(names) << names.error().Message();
      ASSERT_EQ(names->size(), count);
      // Numbering starts at 0, so the last of 100000 names is p99999; one record more must fail
      // instead of being cut off.
      EXPECT_EQ(names->back(), "p99999.tar.gz");
    }
  }

  // The first record sets the width at two fields, and the second has only one.
  std::ofstream(P("ragged.csv")) << "a,b\nc\n";
  EXPECT_NE(parsePackagesCSV(sync::Background(), P("ragged.csv")).error().Message().find("wrong number of fields"), std::string::npos);
  EXPECT_EQ(parsePackagesCSV(sync::Background(), P("none.csv")).error().Message(),
            "open " + P("none.csv") + ": no such file or directory");

  // Neither file exists, so this message shows that the comma is refused before anything is
  // opened.
  EXPECT_EQ(multiPackageInput(sync::Background(), "a.csv,b.csv", "", "").error().Message(),
            "the --file-in flag cannot contain a list of paths");
  // The second path does not exist either; the CSV check must answer before the path expansion can
  // report that.
  EXPECT_EQ(multiPackageInput(sync::Background(), "", P("a.tar.gz") + "," + P("x.csv.tar.gz"), "").error().Message(),
            "the path cannot contain a CSV file");
  // The blank after the comma must not end up in the second path.
  Result<std::vector<std::string>> listed = multiPackageInput(sync::Background(), "", P("a.tar.gz") + ", " + P("b.tar.gz"), "");
  ASSERT_TRUE(listed) << listed.error().Message();
  EXPECT_EQ(*listed, (std::vector<std::string>{P("a.tar.gz"), P("b.tar.gz")}));
  // A path that does not exist fails in the path expansion, before validation.
  EXPECT_EQ(multiPackageInput(sync::Background(), "", P("gone.tar.gz"), "").error().Message(),
            "stat " + P("gone.tar.gz") + ": no such file or directory");
}

// Covers the last of several dots, the case kept as written, a dot in a directory name with either
// separator, and a name without a dot.
TEST(FileExtension, FromTheLastDotOfTheName) {
  EXPECT_EQ(FileExtension("a/b.tar.gz"), ".gz");
  EXPECT_EQ(FileExtension("a/b.ZIP"), ".ZIP");
  EXPECT_EQ(FileExtension("a.d/b"), "");
  EXPECT_EQ(FileExtension("a.d\\b"), "");
  EXPECT_EQ(FileExtension("b"), "");
}

}  // namespace
}  // namespace qv::operations
