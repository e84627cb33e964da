// The file syntax against golden files made by git's own config reader
// (tests/oracles/ini_golden.sh), and the rules where the reader departs from git.
#include "config/ini_syntax.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "platform/files.h"

namespace qv::config {
namespace {

// The environment variable wins over the macro of the same name, which lets a built test use
// another source tree. The build must define the macro as a string, or this does not compile.
std::string DataDir() {
  return platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR) + "/src/config/testdata/ini";
}

// Binary mode matters because the parser has its own rule for CR LF and golden records contain NUL
// bytes. A file that cannot be opened reads as empty text, without an error.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Changes ASCII letters alone, so UTF-8 bytes and the locale play no part.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The records as git lists them: "name" or "name\nvalue", with section and key names lower-cased.
std::string AsGitList(const std::vector<IniItem>& items) {
  std::string out;
  for (const auto& it : items) {
    // The listing has variables only, so a header without keys leaves no trace in it.
    if (it.IsHeader()) continue;
    if (!it.section.empty()) out += Lower(it.section) + ".";
    // Tests the flag and not the text, since [s ""] still adds a dot. The subsection keeps its
    // case: [S3Storage "Cache"] with Bucket = b gives "s3storage.Cache.bucket", a line break and
    // "b".
    if (it.has_subsection) out += it.subsection + ".";
    out += Lower(it.key);
    // The line break is what separates an empty value from a key written without "=".
    if (it.value) out += "\n" + *it.value;
    // Ends the record. Appending the literal "\0" as a C string would add nothing.
    out.push_back('\0');
  }
  return out;
}

TEST(IniSyntax, ReadsLikeGitConfig) {
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DataDir())) {
    if (entry.path().extension() != ".ini") continue;
    ++files;
    auto golden_path = entry.path();
    golden_path.replace_extension(".golden");
    std::string golden = Slurp(golden_path);
    SCOPED_TRACE(entry.path().filename().string());
    auto items = ParseIni(Slurp(entry.path()));
    if (golden.rfind("error line ", 0) == 0) {
      ASSERT_FALSE(items.ok());
      std::string line = golden.substr(11, golden.find('\n') - 11);
      EXPECT_EQ(items.error().Message().rfind("bad config line " + line + ":", 0), 0u) << items.error().Message();
    } else {
      ASSERT_TRUE(items.ok()) << items.error().Message();
      EXPECT_EQ(AsGitList(*items), golden);
    }
  }
  // Without a minimum the test would pass on a directory that holds no .ini files.
  EXPECT_GE(files, 15);
}

TEST(IniSyntax, ItemsKeepNamesAsWrittenWithLines) {
  auto items = ParseIni("# c\n[Default_Builder]\nmax_Job-Conc = 3\n[S3Storage \"Cache\"]\n\nBucket\n");
  ASSERT_TRUE(items.ok()) << items.error().Message();
  ASSERT_EQ(items->size(), 4u);
  const auto& v = *items;
  EXPECT_TRUE(v[0].IsHeader());
  EXPECT_EQ(v[0].section, "Default_Builder");
  EXPECT_EQ(v[0].line, 2);
  EXPECT_EQ(v[1].key, "max_Job-Conc");
  EXPECT_EQ(v[1].section, "Default_Builder");
  EXPECT_EQ(v[1].value, "3");
  EXPECT_EQ(v[1].line, 3);
  EXPECT_TRUE(v[2].IsHeader());
  EXPECT_TRUE(v[2].has_subsection);
  EXPECT_EQ(v[2].subsection, "Cache");
  // The blank fifth line is counted although it produces no item.
  EXPECT_EQ(v[3].line, 6);
  EXPECT_EQ(v[3].subsection, "Cache");
  EXPECT_FALSE(v[3].value.has_value());
}

TEST(IniSyntax, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"[s]\nk = \"a\\q\"\n", "bad config line 2: unknown escape sequence \"\\q\""},
      {"[s]\nk = v\n[never", "bad config line 4: unterminated section header"},  // the end counts as a line
      {"[s \"sub\"\nk = v\n", "bad config line 2: expected \"]\" after the subsection name"},
      {"[s\n", "bad config line 1: unterminated section header"},
      {"[s]\n\n\nk = \"open\n", "bad config line 4: missing closing quote"},
      {"[]\n", "bad config line 1: empty section name"},
      {"[s]\n_k = v\n", "bad config line 2: a key name must begin with a letter"},
  };
  for (const auto& c : cases) {
    auto items = ParseIni(c.text);
    ASSERT_FALSE(items.ok()) << c.text;
    EXPECT_EQ(items.error().Message(), c.message);
  }
}

// Only "-" and "_" are interchangeable: dropping the underscore changes the length and fails, and
// "." does not match "_".
TEST(IniSyntax, NamesMatchIgnoringCaseWithDashForUnderscore) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Default_Builder", "default-builder", true}, {"DEFAULT_BUILDER", "Default_Builder", true},
      {"MaxJobConc", "maxjobconc", true},           {"Default_Builder", "DefaultBuilder", false},
      {"a-b", "a_b", true},                         {"ab", "abc", false},
      {"Server", "Servers", false},                 {"x.y", "x_y", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IniNameEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(IniSyntax, ReadIniFileSkipsByteOrderMarkAndReportsOpenErrors) {
  const testing::TempDir tmp;
  const std::filesystem::path dir = tmp.path();
  auto path = (dir / "c.ini").string();
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF[Server]\nAddress = x\n";
  auto items = ReadIniFile(sync::Background(), path);
  ASSERT_TRUE(items.ok()) << items.error().Message();
  ASSERT_EQ(items->size(), 2u);
  // Had the mark been left in place, its first byte would be refused as the start of a key name.
  EXPECT_EQ((*items)[0].section, "Server");

  auto missing = ReadIniFile(sync::Background(), (dir / "none.ini").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Message(), "open " + (dir / "none.ini").string() + ": no such file or directory");
  // Callers can recognise a missing file by the error itself, without comparing its text.
  EXPECT_TRUE(IsNotExist(missing.error()));
}

}  // namespace
}  // namespace qv::config
