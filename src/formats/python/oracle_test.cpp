// Checks the reader against Debian's Python tools: pkg_resources for safe names, Python's re for the
// wheel tag, zipfile, tarfile, hashlib and the email parser for the entries, digests and metadata of
// real wheels and source distributions, pkginfo for long texts folded over header lines. Our own
// files are checked against goldens made by tests/oracles/python; Debian's wheels, whose bytes are
// not ours, against what Debian's Python reads in them during the test.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/python/archive_reader.h"
#include "formats/python/distribution.h"
#include "formats/python/package_file.h"
#include "formats/python/safe_name.h"
#include "formats/python/test_archives.h"
#include "foundation/testing/child_process.h"
#include "foundation/testing/temp_dir.h"
#include "platform/files.h"

namespace qv::python {
namespace {

std::string SourcePath(const std::string& rel) {
  return platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR) + "/" + rel;
}

std::string TestData(const std::string& name) { return SourcePath("src/formats/python/testdata/" + name); }

nlohmann::json Golden(const std::string& name) {
  std::ifstream in(TestData(name));
  EXPECT_TRUE(in.good()) << name;
  return nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
}

std::vector<std::string> Strings(const nlohmann::json& j) { return j.get<std::vector<std::string>>(); }

TEST(PythonOracle, SafeNameMatchesReference) {
  nlohmann::json golden = Golden("safe_names.json");
  ASSERT_GT(golden.size(), 200u);
  for (const auto& e : golden) {
    EXPECT_EQ(SafeName(e["name"].get<std::string>()), e["safe"].get<std::string>()) << e["name"];
  }
}

TEST(PythonOracle, WheelTagMatchesReference) {
  nlohmann::json golden = Golden("wheel_tags.json");
  ASSERT_GT(golden.size(), 200u);
  for (const auto& e : golden) {
    Wheel w;
    w.BaseFilename = e["file"].get<std::string>();
    // A match through the ".dist-info" branch leaves the tag group empty; no match at all is "any".
    std::string want = !e["match"].get<bool>() ? "any" : e["pyver"].is_null() ? "" : e["pyver"].get<std::string>();
    EXPECT_EQ(w.GetPythonVersion(), want) << w.BaseFilename;
  }
}

// The reader's view of the file at path against Python's (an object of read_distributions.py).
void ExpectReadAsPythonReads(const std::string& path, const nlohmann::json& e) {
  SCOPED_TRACE(path);
  Result<PackageFile> pkg = NewPackageFile(path);
  ASSERT_TRUE(pkg) << pkg.error().Message();
  EXPECT_EQ(pkg->FileType, e["filetype"].get<std::string>());
  EXPECT_EQ(pkg->PythonVersion, e["pyversion"].get<std::string>());
  EXPECT_EQ(pkg->SHA2Digest, e["sha256"].get<std::string>());
  EXPECT_EQ(pkg->Blake2_256Digest, e["blake2_256"].get<std::string>());

  Result<std::unique_ptr<ArchiveReader>> archive = NewArchiveReader(path);
  ASSERT_TRUE(archive) << archive.error().Message();
  Result<std::vector<std::string>> names = (*archive)->FileNames();
  ASSERT_TRUE(names) << names.error().Message();
  EXPECT_EQ(*names, Strings(e["names"]));

  FieldMap m = pkg->Metadata->MetadataMap();
  auto one = [&m](const char* key) { return m.at(key).value_or(std::vector<std::string>{}).at(0); };
  auto list = [&m](const char* key) { return m.at(key).value_or(std::vector<std::string>{}); };
  EXPECT_EQ(one("metadata_version"), e["metadata_version"].get<std::string>());
  EXPECT_EQ(one("name"), e["name"].get<std::string>());
  EXPECT_EQ(one("version"), e["version"].get<std::string>());
  EXPECT_EQ(one("summary"), e["summary"].get<std::string>());
  EXPECT_EQ(one("author"), e["author"].get<std::string>());
  EXPECT_EQ(one("requires_python"), e["requires_python"].get<std::string>());
  EXPECT_EQ(one("description"), e["description"].get<std::string>());
  EXPECT_EQ(list("requires_dist"), Strings(e["requires_dist"]));
  EXPECT_EQ(list("provides_extra"), Strings(e["provides_extra"]));
  EXPECT_EQ(list("classifiers"), Strings(e["classifiers"]));
  EXPECT_EQ(list("project_urls"), Strings(e["project_urls"]));
}

// Source distributions built by setuptools, kept in testdata, against the goldens made with them.
TEST(PythonOracle, OwnSourceDistributionsReadAsPythonReadsThem) {
  nlohmann::json golden = Golden("distributions.json");
  ASSERT_EQ(golden.size(), 2u);
  for (const auto& e : golden) ExpectReadAsPythonReads(TestData(e["file"]), e);
}

constexpr const char* kDebianPython = "/usr/bin/python3";
constexpr const char* kDebianWheels = "/usr/share/python-wheels";

// Runs one of tests/oracles/python's scripts with Debian's Python, isolated from the environment
// (no user site, no PYTHONPATH of another Python); its standard output.
std::string RunOracle(const std::string& script, std::vector<std::string> args) {
  args.insert(args.begin(), {"-I", SourcePath("tests/oracles/python/" + script)});
  testing::ChildResult r = testing::RunChild(kDebianPython, args, {"PATH=/usr/bin:/bin"});
  EXPECT_TRUE(r.ExitedWithZero()) << script << " ended with status " << r.exit.code;
  return r.out;
}

// Debian's pip and setuptools wheels (python3-pip-whl and python3-setuptools-whl, which
// scripts/install-deps installs) are Debian's bytes: another build of the same package version may
// hold the same entries in another order. So Debian's Python reads them now, and a copy of pip's wheel
// with its directory reversed stands for such another build on every machine.
TEST(PythonOracle, InstalledWheelsReadAsPythonReadsThem) {
  ASSERT_TRUE(platform::IsExecutable(kDebianPython))
      << kDebianPython << " reads the installed wheels for this test; scripts/install-deps installs it";
  std::vector<std::string> wheels;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(kDebianWheels, ec)) {
    const std::string base = f.path().filename();
    if ((base.starts_with("pip-") || base.starts_with("setuptools-")) && base.ends_with(".whl")) {
      wheels.push_back(f.path());
    }
  }
  std::sort(wheels.begin(), wheels.end());
  auto named = [&wheels](const char* prefix) {
    return std::find_if(wheels.begin(), wheels.end(), [prefix](const std::string& w) {
      return std::filesystem::path(w).filename().string().starts_with(prefix);
    });
  };
  auto pip = named("pip-");
  ASSERT_TRUE(pip != wheels.end() && named("setuptools-") != wheels.end())
      << "no pip and setuptools wheels in " << kDebianWheels
      << "; scripts/install-deps installs python3-pip-whl and python3-setuptools-whl";

  testing::TempDir dir;
  const std::string reversed = dir.Mkdir("reversed") + "/" + std::filesystem::path(*pip).filename().string();
  RunOracle("reversed_zip.py", {*pip, reversed});
  std::vector<std::string> paths = wheels;
  paths.push_back(reversed);

  nlohmann::json python = nlohmann::json::parse(RunOracle("read_distributions.py", paths), nullptr, false);
  ASSERT_TRUE(python.is_array() && python.size() == paths.size()) << python;
  const nlohmann::json& original = python[pip - wheels.begin()];
  ASSERT_NE(original["names"], python.back()["names"]) << "the copy must hold pip's entries in another order";
  ASSERT_NE(original["sha256"], python.back()["sha256"]);
  for (size_t i = 0; i < paths.size(); i++) ExpectReadAsPythonReads(paths[i], python[i]);
}

// Wheels whose directory lists the entries in another order than their data lies in: the archive's
// order is the directory's, for the listing and for the choice between two metadata files as deep.
// Past 65535 entries the directory is found through its zip64 record; behind a stub (a
// self-extracting archive) every offset in the archive is off by the stub's length.
TEST(PythonOracle, ZipArchiveOrderIsTheDirectorysOrder) {
  ASSERT_TRUE(platform::IsExecutable(kDebianPython)) << kDebianPython << " is needed; scripts/install-deps installs it";
  auto metadata = [](const std::string& name) {
    return "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\nSummary: s\nAuthor: a\n"
           "Requires-Python: >=3\n\nbody of " + name + "\n";
  };
  struct Case {
    size_t modules;
    std::string stub;
  } cases[] = {{1, ""}, {70000, ""}, {1, "#!/bin/sh\nexit 0\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.modules) + " modules, stub \"" + c.stub + "\"");
    testing::TempDir dir;
    ArchiveEntries entries = {{"a.dist-info/METADATA", metadata("first")},
                              {"b.dist-info/METADATA", metadata("second")}};
    for (size_t i = 0; i < c.modules; i++) entries.push_back({"demo/m" + std::to_string(i) + ".py", ""});
    const std::string written = dir.Mkdir("written") + "/demo-1.0-py3-none-any.whl";
    ASSERT_TRUE(WriteArchive(written, ArchiveKind::kZip, entries));
    const std::string reversed = dir.Mkdir("reversed") + "/demo-1.0-py3-none-any.whl";
    RunOracle("reversed_zip.py", {written, reversed});
    if (!c.stub.empty()) {
      const std::string archive = testing::ReadAll(reversed);
      std::ofstream(reversed, std::ios::binary | std::ios::trunc) << c.stub << archive;
    }

    nlohmann::json python = nlohmann::json::parse(RunOracle("read_distributions.py", {reversed}), nullptr, false);
    ASSERT_TRUE(python.is_array() && python.size() == 1u) << python;
    ASSERT_EQ(python[0]["name"], "second");
    ExpectReadAsPythonReads(reversed, python[0]);
  }
}

// The same wheel with its end records in each form writers leave them, the zip bytes laid out here:
// zip64 records beside a classic record that holds the values too (as writers that always write
// zip64 make them), end records that count fewer entries than the directory lists, zip64 archives
// behind a stub. zipfile lists the directory's order in every one, and so the second metadata file.
TEST(PythonOracle, ZipEndRecordsReadAsPythonReadsThem) {
  ASSERT_TRUE(platform::IsExecutable(kDebianPython)) << kDebianPython << " is needed; scripts/install-deps installs it";
  for (const auto& [label, layout] : EndRecordLayouts()) {
    SCOPED_TRACE(label);
    testing::TempDir dir;
    const std::string path = dir.Write("demo-1.0-py3-none-any.whl", ZipBytes(layout));
    nlohmann::json python = nlohmann::json::parse(RunOracle("read_distributions.py", {path}), nullptr, false);
    ASSERT_TRUE(python.is_array() && python.size() == 1u) << python;
    ASSERT_EQ(python[0]["name"], "second");
    ExpectReadAsPythonReads(path, python[0]);
  }
}

// Long texts folded over header lines by older writers come back with their lines, as pkginfo reads
// a folded description (tests/oracles/python/folded_goldens.py).
TEST(PythonOracle, FoldedLongTextsReadAsPkginfoReadsThem) {
  nlohmann::json golden = Golden("folded_metadata.json");
  ASSERT_EQ(golden.size(), 2u);
  for (const auto& e : golden) {
    const std::string path = TestData(e["file"]);
    SCOPED_TRACE(path);
    Result<PackageFile> pkg = NewPackageFile(path);
    ASSERT_TRUE(pkg) << pkg.error().Message();
    FieldMap m = pkg->Metadata->MetadataMap();
    auto one = [&m](const char* key) { return m.at(key).value_or(std::vector<std::string>{}).at(0); };
    EXPECT_EQ(one("description"), e["description"].get<std::string>());
    EXPECT_EQ(one("license"), e["license"].get<std::string>());
    EXPECT_EQ(one("summary"), e["summary"].get<std::string>());
  }
}

}  // namespace
}  // namespace qv::python
