#include "formats/python/distribution.h"

#include <gtest/gtest.h>

#include <chrono>

#include "formats/python/test_archives.h"
#include "foundation/path/host_path.h"
#include "foundation/testing/temp_dir.h"

namespace qv::python {
namespace {

const std::string kPkgInfo = "Metadata-Version: 2.1\nName: demo\nVersion: 1.0\nSummary: top\n";

TEST(FullExtension, LastPartOrLastTwoForCompression) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"demo-1.0.tar.gz", ".tar.gz"}, {"demo-1.0.tar.bz2", ".tar.bz2"}, {"demo-1.0-py3-none-any.whl", ".whl"},
      {"demo-1.0.tgz", ".tgz"},       {"demo.gz", ".gz"},               {"demo", ""},
      {"/a.b/demo.whl", ".whl"},      {"/a.b/demo", ".b/demo"},         {"demo.TAR.GZ", ".GZ"},
      {"demo-1.0.zip", ".zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullExtension(c.path), c.want) << c.path;
}

TEST(Distribution, PicksTheShallowestCandidateThatHoldsMetadata) {
  testing::TempDir dir;
  struct Case {
    const char* label;
    ArchiveEntries entries;
    std::string summary;
  } cases[] = {
      {"top folder first, although listed later",
       {{"demo-1.0/demo.egg-info/PKG-INFO", kPkgInfo + "Summary: deep\n"}, {"demo-1.0/PKG-INFO", kPkgInfo}},
       "top"},
      {"a candidate without Metadata-Version is skipped",
       {{"demo-1.0/PKG-INFO.txt", "just notes"}, {"demo-1.0/demo.egg-info/PKG-INFO", kPkgInfo}}, "top"},
      {"the very first entry", {{"PKG-INFO", kPkgInfo}, {"demo/setup.py", ""}}, "top"},
  };
  for (const Case& c : cases) {
    for (ArchiveKind kind : {ArchiveKind::kPaxGzip, ArchiveKind::kZip}) {
      const std::string path = dir / (kind == ArchiveKind::kZip ? "demo-1.0.zip" : "demo-1.0.tar.gz");
      ASSERT_TRUE(WriteArchive(path, kind, c.entries));
      Result<std::unique_ptr<Distribution>> d = NewSDist(path);
      ASSERT_TRUE(d) << c.label << ": " << d.error().Message();
      const auto& sdist = dynamic_cast<const SDist&>(**d);
      EXPECT_EQ(sdist.Summary, c.summary) << c.label;
      EXPECT_EQ(sdist.Filename, path);
      EXPECT_EQ((*d)->GetPythonVersion(), "");
    }
  }
}

// The least time NewWheel takes over a few tries: the one least disturbed by whatever else runs.
std::chrono::steady_clock::duration FastestRead(const std::string& path) {
  auto fastest = std::chrono::steady_clock::duration::max();
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    Result<std::unique_ptr<Distribution>> d = NewWheel(path);
    fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    EXPECT_TRUE(d) << d.error().Message();
    if (d) {
      EXPECT_EQ(dynamic_cast<const Wheel&>(**d).Summary, "top");
    }
  }
  return fastest;
}

TEST(Distribution, ManyCandidatesCostOnePass) {
  // Thousands of entries named like metadata files, each one tried before the real one, against as many
  // entries that are no candidates: one pass costs about the same for both (each candidate is read
  // once), a search that went through the archive again per candidate thousands of times more. Both
  // are timed on the same machine at the same moment, so its load weighs on both alike.
  testing::TempDir candidates_dir, plain_dir;
  auto wheel = [](const testing::TempDir& dir, const std::string& prefix) {
    ArchiveEntries entries;
    for (int i = 0; i < 4000; ++i) entries.emplace_back(prefix + std::to_string(i), "notes");
    entries.emplace_back("demo-1.0.dist-info/METADATA", kPkgInfo);
    entries.emplace_back("demo-1.0.dist-info/METADATA.bak", kPkgInfo + "Summary: later\n");  // as deep, later
    std::string path = dir / "demo-1.0-py3-none-any.whl";
    EXPECT_TRUE(WriteArchive(path, ArchiveKind::kZip, entries));
    return path;
  };
  const std::string candidates = wheel(candidates_dir, "demo/METADATA-");
  const std::string plain = wheel(plain_dir, "demo/NOTES-");
  const auto with_candidates = FastestRead(candidates);
  const auto without = FastestRead(plain);
  EXPECT_LT(with_candidates, 20 * without)
      << std::chrono::duration<double, std::milli>(with_candidates).count() << " ms against "
      << std::chrono::duration<double, std::milli>(without).count() << " ms";
}

TEST(Distribution, WheelReadsItsDistInfoMetadata) {
  testing::TempDir dir;
  const std::string path = dir / "demo-1.0-cp312-cp312-manylinux_2_17_x86_64.whl";
  ASSERT_TRUE(WriteArchive(path, ArchiveKind::kZip,
                           {{"demo/__init__.py", ""}, {"demo-1.0.dist-info/METADATA", kPkgInfo + "\nLong text\n"}}));
  Result<std::unique_ptr<Distribution>> d = NewWheel(path);
  ASSERT_TRUE(d) << d.error().Message();
  EXPECT_EQ((*d)->GetName(), "demo");
  EXPECT_EQ((*d)->GetVersion(), "1.0");
  EXPECT_EQ((*d)->GetPythonVersion(), "cp312");
  FieldMap map = (*d)->MetadataMap();
  EXPECT_EQ(map.size(), 32u);
  EXPECT_EQ(map.at("file_name"), std::vector<std::string>{path});
  EXPECT_EQ(map.at("base_filename"), std::vector<std::string>{"demo-1.0-cp312-cp312-manylinux_2_17_x86_64.whl"});
  EXPECT_EQ(map.at("description"), std::vector<std::string>{"Long text\n"});
}

TEST(Distribution, ExtractFailures) {
  testing::TempDir dir;
  // The file as the messages name it: in the system's form.
  const auto shown = [&](std::string_view name) { return path::HostClean(dir / name); };
  ASSERT_TRUE(WriteArchive(dir / "demo-1.0-py3-none-any.whl", ArchiveKind::kZip, {{"demo-1.0.dist-info/RECORD", ""}}));
  ASSERT_TRUE(WriteArchive(dir / "demo-1.0.tar.gz", ArchiveKind::kPaxGzip, {{"demo-1.0/PKG-INFO", "no version"}}));
  ASSERT_TRUE(WriteArchive(dir / "bad-1.0.tar.gz", ArchiveKind::kPaxGzip,
                           {{"bad-1.0/PKG-INFO", "Metadata-Version: 9.9\n"}}));

  Result<std::unique_ptr<Distribution>> wheel = NewWheel(dir / "demo-1.0-py3-none-any.whl");
  ASSERT_FALSE(wheel);
  EXPECT_EQ(wheel.error().Message(), "no METADATA in archive: " + shown("demo-1.0-py3-none-any.whl"));

  Result<std::unique_ptr<Distribution>> sdist = NewSDist(dir / "demo-1.0.tar.gz");
  ASSERT_FALSE(sdist);
  EXPECT_EQ(sdist.error().Message(), "no PKG-INFO in archive: " + shown("demo-1.0.tar.gz"));

  Result<std::unique_ptr<Distribution>> bad = NewSDist(dir / "bad-1.0.tar.gz");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "header attributes for metadata version 9.9 not found");

  Result<std::unique_ptr<Distribution>> missing = NewSDist(dir / "gone.zip");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "error getting archive: no such file: " + shown("gone.zip"));
}

TEST(NewDistributionMetadata, ClassifiesAndReads) {
  testing::TempDir dir;
  const ArchiveEntries sdist = {{"demo-1.0/PKG-INFO", kPkgInfo}};
  ASSERT_TRUE(WriteArchive(dir / "demo-1.0.tar.gz", ArchiveKind::kGnuGzip, sdist));
  ASSERT_TRUE(WriteArchive(dir / "demo-1.0.zip", ArchiveKind::kZip, sdist));
  ASSERT_TRUE(WriteArchive(dir / "Demo_Pkg-2.0.1-1-cp39-abi3-win_amd64.whl", ArchiveKind::kZip,
                           {{"Demo_Pkg-2.0.1.dist-info/METADATA", kPkgInfo}}));
  ASSERT_TRUE(WriteArchive(dir / "demo.whl", ArchiveKind::kZip, {{"demo.dist-info/METADATA", kPkgInfo}}));
  struct Case {
    const char* file;
    const char* pyversion;
    const char* type;
  } cases[] = {
      {"demo-1.0.tar.gz", "source", "sdist"},
      {"demo-1.0.zip", "source", "sdist"},
      {"Demo_Pkg-2.0.1-1-cp39-abi3-win_amd64.whl", "cp39", "bdist_wheel"},
      {"demo.whl", "any", "bdist_wheel"},
  };
  for (const Case& c : cases) {
    Result<DistributionMetadata> m = NewDistributionMetadata(dir / c.file);
    ASSERT_TRUE(m) << c.file << ": " << m.error().Message();
    EXPECT_EQ(m->python_version, c.pyversion) << c.file;
    EXPECT_EQ(m->distribution_type, c.type) << c.file;
    EXPECT_EQ(m->distribution->GetName(), "demo");
  }
}

TEST(NewDistributionMetadata, Failures) {
  testing::TempDir dir;
  const ArchiveEntries sdist = {{"demo-1.0/PKG-INFO", kPkgInfo}};
  ASSERT_TRUE(WriteArchive(dir / "demo-1.0.tar.bz2", ArchiveKind::kPaxBzip2, sdist));
  ASSERT_TRUE(WriteArchive(dir / "demo-1.0.tgz", ArchiveKind::kPaxGzip, sdist));
  ASSERT_TRUE(WriteArchive(dir / "noname-1.0.zip", ArchiveKind::kZip,
                           {{"noname-1.0/PKG-INFO", "Metadata-Version: 1.0\nVersion: 1.0\n"}}));
  ASSERT_TRUE(WriteArchive(dir / "nover-1.0.zip", ArchiveKind::kZip,
                           {{"nover-1.0/PKG-INFO", "Metadata-Version: 1.0\nName: nover\nVersion: UNKNOWN\n"}}));
  dir.Write("README.txt", "hello");
  dir.Write("demo.gz", "");
  dir.Write("demo", "");
  struct Case {
    std::string file;
    std::string want;
  } cases[] = {
      {"demo-1.0.tar.bz2", "invalid distribution file: demo-1.0.tar.bz2: error getting archive: not a known "
                           "archive format: " + (dir / "demo-1.0.tar.bz2")},
      {"demo-1.0.tgz", "unknown distribution format: demo-1.0.tgz"},
      {"README.txt", "unknown distribution format: README.txt"},
      {"demo.gz", "unknown distribution format: demo.gz"},
      {"demo", "unknown distribution format: demo"},
      {"noname-1.0.zip", "metadata is missing required fields"},
      {"nover-1.0.zip", "metadata is missing required fields"},
  };
  for (const Case& c : cases) {
    Result<DistributionMetadata> m = NewDistributionMetadata(dir / c.file);
    ASSERT_FALSE(m) << c.file;
    EXPECT_EQ(m.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace qv::python
