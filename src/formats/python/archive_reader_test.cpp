#include "formats/python/archive_reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/python/test_archives.h"
#include "foundation/testing/temp_dir.h"
#include "platform/user_folders.h"

namespace qv::python {
namespace {

const std::string kLongFolder = "demo-1.0/" + std::string(120, 'd') + "/";

struct DialectCase {
  const char* label;
  ArchiveKind kind;
  const char* file;
};

class ArchiveDialects : public ::testing::TestWithParam<DialectCase> {};

// Every dialect lists entries in archive order and reads any of them by exact name, also one that
// lies before the entry read last and one behind a name longer than the classic 100-byte field.
TEST_P(ArchiveDialects, ListsInOrderAndReadsAnyEntry) {
  testing::TempDir dir;
  const std::string path = dir / GetParam().file;
  const ArchiveEntries entries = {
      {"demo-1.0/PKG-INFO", "Metadata-Version: 1.0\n"},
      {"demo-1.0/", ""},
      {kLongFolder + "PKG-INFO", "deep"},
      {"demo-1.0/setup.py", "print(1)\n"},
      {"demo-1.0/caf\xc3\xa9.txt", "non-ASCII name"},
  };
  ASSERT_TRUE(WriteArchive(path, GetParam().kind, entries));

  Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
  ASSERT_TRUE(reader) << reader.error().Message();
  Result<std::vector<std::string>> names = (*reader)->FileNames();
  ASSERT_TRUE(names) << names.error().Message();
  std::vector<std::string> want;
  for (const auto& e : entries) want.push_back(e.first);
  EXPECT_EQ(*names, want);

  EXPECT_EQ(*(*reader)->ReadFile("demo-1.0/setup.py"), "print(1)\n");
  EXPECT_EQ(*(*reader)->ReadFile(kLongFolder + "PKG-INFO"), "deep");
  EXPECT_EQ(*(*reader)->ReadFile("demo-1.0/PKG-INFO"), "Metadata-Version: 1.0\n");
  EXPECT_EQ(*(*reader)->ReadFile("demo-1.0/caf\xc3\xa9.txt"), "non-ASCII name");
  for (const char* missing : {"demo-1.0/pkg-info", "PKG-INFO", "demo-1.0/PKG-INFO/"}) {
    Result<std::string> got = (*reader)->ReadFile(missing);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), std::string("file not found: ") + missing);
  }
  EXPECT_FALSE((*reader)->Close());
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveDialects,
                         ::testing::Values(DialectCase{"zip", ArchiveKind::kZip, "demo-1.0.zip"},
                                           DialectCase{"ustar", ArchiveKind::kUstarGzip, "demo-1.0.tar.gz"},
                                           DialectCase{"pax", ArchiveKind::kPaxGzip, "demo-1.0.tgz"},
                                           DialectCase{"gnu", ArchiveKind::kGnuGzip, "demo-1.0.tar.gz"},
                                           // The content decides for zip, not the name.
                                           DialectCase{"zip_named_tar", ArchiveKind::kZip, "demo-1.0.tar.gz"},
                                           DialectCase{"zip_named_bz2", ArchiveKind::kZip, "demo-1.0.tar.bz2"}),
                         [](const auto& info) { return std::string(info.param.label); });

// Archives written on Linux by Python's writers (tests/oracles/python/non_ascii_names.py), one for each
// way a name's bytes are stored: every name comes back as its UTF-8 bytes and reads its entry, in the
// "C" locale and in the one the environment names (a code page of its own on Windows).
TEST(ArchiveReader, NonAsciiNamesWrittenOnLinuxReadAsUtf8InAnyLocale) {
  const std::vector<std::pair<std::string, std::string>> want = {
      {"names-1.0/plain.txt", "plain.txt"}, {"names-1.0/caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
      {"names-1.0/\xcf\x80.txt", "\xcf\x80.txt"}};
  // The process's locale is put back however the test ends.
  struct RestoreLocale {
    std::string before = std::setlocale(LC_ALL, nullptr);
    ~RestoreLocale() { std::setlocale(LC_ALL, before.c_str()); }
  } restore;
  for (const char* locale : {"C", ""}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    for (const char* file : {"names-1.0-ustar.tar.gz", "names-1.0-gnu.tar.gz", "names-1.0-pax.tar.gz", "names-1.0.zip"}) {
      SCOPED_TRACE(std::string(file) + " in the locale " + std::setlocale(LC_ALL, nullptr));
      Result<std::unique_ptr<ArchiveReader>> reader =
          NewArchiveReader(std::string(QV_SOURCE_DIR) + "/src/formats/python/testdata/" + file);
      ASSERT_TRUE(reader) << reader.error().Message();
      Result<std::vector<std::string>> names = (*reader)->FileNames();
      ASSERT_TRUE(names) << names.error().Message();
      std::vector<std::string> want_names;
      for (const auto& [name, content] : want) {
        want_names.push_back(name);
        Result<std::string> got = (*reader)->ReadFile(name);
        EXPECT_EQ(got ? *got : got.error().Message(), content);
      }
      EXPECT_EQ(*names, want_names);
    }
  }
}

// A name stored as bytes that are not UTF-8 (Latin-1 here) comes back as those bytes on POSIX. On
// Windows libarchive can only give names it has read as UTF-8, and the listing fails in its words
// rather than give a name that is not the entry's.
TEST(ArchiveReader, NameThatIsNotUtf8) {
  testing::TempDir dir;
  const std::string path = dir / "latin1.tar.gz";
  ASSERT_TRUE(WriteArchive(path, ArchiveKind::kUstarGzip, {{"demo/caf\xe9.txt", "x"}}));
  Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
  Result<std::vector<std::string>> names = reader ? (*reader)->FileNames() : reader.error();
  if (platform::kPathSeparator == '\\') {
    ASSERT_FALSE(names);
    EXPECT_EQ(names.error().Message(), "Pathname can't be converted from UTF-8 to current locale.");
  } else {
    ASSERT_TRUE(names) << names.error().Message();
    EXPECT_EQ(*names, std::vector<std::string>{"demo/caf\xe9.txt"});
  }
}

// Two entries of one name: ReadFile gives the first, in either format, and ends its pass there, so
// a broken entry later in the archive does not fail a read that was already answered.
TEST(ArchiveReader, ReadFileStopsAtTheFirstMatch) {
  struct Case {
    const char* label;
    ArchiveKind kind;
    const char* file;
  } cases[] = {{"zip", ArchiveKind::kZip, "twice.zip"}, {"ustar", ArchiveKind::kUstarGzip, "twice.tar.gz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempDir dir;
    const std::string path = dir / c.file;
    ASSERT_TRUE(WriteArchive(path, c.kind, {{"demo/PKG-INFO", "first"}, {"demo/PKG-INFO", "second"}}));
    Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
    ASSERT_TRUE(reader) << reader.error().Message();
    Result<std::string> got = (*reader)->ReadFile("demo/PKG-INFO");
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, "first");
  }

  // Content that does not compress, cut off halfway: the gzip stream ends inside the last entry.
  testing::TempDir dir;
  const std::string path = dir / "cut.tar.gz";
  std::mt19937 random(7);
  std::string noise(256 << 10, '\0');
  for (char& ch : noise) ch = static_cast<char>(random());
  ASSERT_TRUE(WriteArchive(path, ArchiveKind::kUstarGzip,
                           {{"demo/PKG-INFO", "first"}, {"demo/PKG-INFO", "second"}, {"demo/noise", noise}}));
  std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
  Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
  ASSERT_TRUE(reader) << reader.error().Message();
  Result<std::string> got = (*reader)->ReadFile("demo/PKG-INFO");
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, "first");
  // The cut is real: a pass that goes past the match fails.
  EXPECT_FALSE((*reader)->ReadFile("demo/noise"));
  EXPECT_FALSE((*reader)->FileNames());
}

TEST(ArchiveReader, RefusesWhatItCannotOpen) {
  testing::TempDir dir;
  const ArchiveEntries entries = {{"demo/PKG-INFO", "x"}};
  ASSERT_TRUE(WriteArchive(dir / "plain.tar.gz", ArchiveKind::kUstarPlain, entries));
  ASSERT_TRUE(WriteArchive(dir / "demo.tar.bz2", ArchiveKind::kPaxBzip2, entries));
  ASSERT_TRUE(WriteArchive(dir / "demo.tar", ArchiveKind::kUstarPlain, entries));
  dir.Write("text.tgz", "not an archive at all");

  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {dir / "missing.zip", "no such file: " + (dir / "missing.zip")},
      {dir / "demo.tar.bz2", "not a known archive format: " + (dir / "demo.tar.bz2")},
      {dir / "demo.tar", "not a known archive format: " + (dir / "demo.tar")},
      {dir / "DEMO.TAR.GZ", "no such file: " + (dir / "DEMO.TAR.GZ")},
      {dir / "plain.tar.gz", "gzip: invalid header"},
      {dir / "text.tgz", "gzip: invalid header"},
  };
  for (const Case& c : cases) {
    Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(c.path);
    ASSERT_FALSE(reader) << c.path;
    EXPECT_EQ(reader.error().Message(), c.want);
  }
}

TEST(ArchiveReader, GzipThatHoldsNoTarFailsAtTheFirstHeader) {
  testing::TempDir dir;
  const std::string path = dir / "demo.tar.gz";
  // A gzip stream of plain text: the decompressor starts, the tar reader does not.
  ASSERT_TRUE(WriteArchive(path, ArchiveKind::kRawGzip, {{"text", "hello, not a tar stream"}}));
  Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().Message(), "Unrecognized archive format");
}

TEST(ArchiveReader, StatusErrorsOtherThanMissingPassThrough) {
  testing::TempDir dir;
  const std::string path = dir.Write("plain.txt") + "/demo.zip";
  Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().Message(), "stat " + path + ": not a directory");
}

TEST(ArchiveReader, EntryOverTheMemoryCapFailsTheRead) {
  testing::TempDir dir;
  const std::string path = dir / "big.tar.gz";
  ASSERT_TRUE(WriteArchive(path, ArchiveKind::kUstarGzip,
                           {{"big/PKG-INFO", std::string(kMaxEntryBytes + 1, 'x')}, {"big/small", "ok"}}));
  Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
  ASSERT_TRUE(reader) << reader.error().Message();
  Result<std::string> got = (*reader)->ReadFile("big/PKG-INFO");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "big/PKG-INFO: entry larger than 64 MiB");
  EXPECT_EQ(*(*reader)->ReadFile("big/small"), "ok");
}

// A zip archive lists its directory's order whatever form its end records take, and every pass
// over it gives each entry the place it has in that listing (Python's zipfile reads the same order
// from the same bytes: PythonOracle.ZipEndRecordsReadAsPythonReadsThem).
TEST(ArchiveReader, ZipOrderIsTheDirectorysInEveryEndRecordForm) {
  for (const auto& [label, layout] : EndRecordLayouts()) {
    SCOPED_TRACE(label);
    testing::TempDir dir;
    const std::string path = dir.Write("demo-1.0-py3-none-any.whl", ZipBytes(layout));
    Result<std::unique_ptr<ArchiveReader>> reader = NewArchiveReader(path);
    ASSERT_TRUE(reader) << reader.error().Message();
    // A fresh reader's first pass, before any listing, is the one that must already know the places.
    std::vector<std::pair<std::string, size_t>> visited;
    Error err = (*reader)->ForEachEntry([&visited](const std::string& name, size_t place, const auto& read) {
      visited.emplace_back(name, place);
      Result<std::string> content = read();
      return content ? Error() : content.error();
    });
    ASSERT_FALSE(err) << err.Message();
    Result<std::vector<std::string>> names = (*reader)->FileNames();
    ASSERT_TRUE(names) << names.error().Message();
    std::vector<std::string> want;
    for (size_t i : layout.directory) want.push_back(layout.entries[i].first);
    EXPECT_EQ(*names, want);
    ASSERT_EQ(visited.size(), names->size());
    for (const auto& [name, place] : visited) {
      ASSERT_LT(place, names->size()) << name;
      EXPECT_EQ((*names)[place], name) << "given place " << place;
    }
    EXPECT_EQ(*(*reader)->ReadFile("b.dist-info/METADATA"), layout.entries[1].second);
  }
}

}  // namespace
}  // namespace qv::python
