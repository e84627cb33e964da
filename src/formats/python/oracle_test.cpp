// Checks the reader against golden files made by tests/oracles/python/make_goldens.py with Debian's
// Python tools: pkg_resources for safe names, Python's re for the wheel tag, its email parser for
// the entries and metadata of real wheels and source distributions, sha256sum and b2sum for the digests,
// pkginfo for long texts folded over header lines.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "formats/python/archive_reader.h"
#include "formats/python/distribution.h"
#include "formats/python/package_file.h"
#include "formats/python/safe_name.h"

namespace qv::python {
namespace {

std::string TestData(const std::string& name) {
  const char* env = std::getenv("QV_SOURCE_DIR");
  return std::string(env ? env : QV_SOURCE_DIR) + "/src/formats/python/testdata/" + name;
}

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

// Debian's own wheels (installed by scripts/install-deps) and source distributions built by
// setuptools, as Python reads them.
TEST(PythonOracle, RealDistributionsReadAsPythonReadsThem) {
  nlohmann::json golden = Golden("distributions.json");
  ASSERT_GE(golden.size(), 4u);
  for (const auto& e : golden) {
    const std::string file = e["file"];
    const std::string where = e["where"];
    const std::string path = where == "testdata" ? TestData(file) : where + "/" + file;
    SCOPED_TRACE(path);
    Result<PackageFile> pkg = NewPackageFile(path);
    ASSERT_TRUE(pkg) << pkg.error().Message() << " (rerun tests/oracles/python/make_goldens.py if "
                     << "the installed wheels changed)";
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
