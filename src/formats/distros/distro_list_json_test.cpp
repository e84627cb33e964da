#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/json/json.h"
#include "formats/distros/builtin_tables.h"
#include "formats/distros/default_distro_list.h"
#include "platform/files.h"

namespace qv::distros {
namespace {

std::string GoldenPath() {
  return platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR) +
         "/src/formats/distros/testdata/all_enabled.json";
}

std::string Indented(const DefaultDistroList& list) {
  Result<std::string> out = json::MarshalIndent(list, "", "  ");
  EXPECT_TRUE(out);
  return out ? *out : "";
}

// The list of every row over the built-in tables, in its indented JSON form (QV_UPDATE_GOLDEN=1
// rewrites the file; read it by eye against the tables before committing). Read back into a list of
// every row, it gives the same document.
TEST(DistroListJson, GoldenAndRoundTrip) {
  auto list = NewDistroList({"all"});
  const std::string out = Indented(*list);
  if (platform::EnvironmentValue("QV_UPDATE_GOLDEN")) std::ofstream(GoldenPath()) << out << "\n";
  std::ifstream in(GoldenPath());
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(out + "\n", golden.str());

  auto back = NewDistroList({"all"});
  ASSERT_FALSE(back->UnmarshalJSON(golden.str()));
  EXPECT_EQ(Indented(*back), out);
  Result<std::string> compact = list->MarshalJSON();
  ASSERT_TRUE(compact);
  EXPECT_EQ(*compact, *json::Marshal(*list));
  EXPECT_TRUE(compact->starts_with(R"({"All":[{"name":"centos7","os":"linux",)")) << compact->substr(0, 80);
}

TEST(DistroListJson, AbsentPartsTakeTheDefaults) {
  auto list = NewDistroList({"all"});
  // An earlier manifest that changed every table.
  ASSERT_FALSE(list->UnmarshalJSON(
      R"({"All": [], "LinuxDistributions": ["x"], "RVersions": [], "Images": {}, "MacosURLs": {}})"));
  EXPECT_TRUE(list->All().empty());
  EXPECT_EQ(list->LinuxDistributions(), std::vector<std::string>{"x"});
  EXPECT_TRUE(list->RVersions().empty());
  EXPECT_FALSE(list->GetSystem("jammy"));
  EXPECT_TRUE(list->MacOSURLs().empty());
  EXPECT_FALSE(list->IsValidMacOSArch("4.5", "arm64"));

  ASSERT_FALSE(list->UnmarshalJSON(R"({"RVersions": ["4.5"], "MacosURLs": null})"));
  EXPECT_EQ(list->RVersions(), std::vector<std::string>{"4.5"});
  EXPECT_EQ(list->All().size(), 35u);
  EXPECT_EQ(list->LinuxDistributions().size(), 21u);
  EXPECT_EQ(list->GetSystem("jammy")->Tag, "4.5-jammy");
  EXPECT_EQ(list->MacOSURLs(), Builtin().defaultMacOSURLs);
  EXPECT_TRUE(list->IsValidMacOSArch("4.5", "arm64"));
  EXPECT_TRUE(list->ValidRVersion("4.1"));  // still a known version

  // "null" is a document of no parts at all.
  ASSERT_FALSE(list->UnmarshalJSON("null"));
  EXPECT_EQ(list->RVersions(), Builtin().defaultRVersions);
}

TEST(DistroListJson, MalformedDocumentKeepsTheTables) {
  auto list = NewDistroList({"all"});
  ASSERT_FALSE(list->UnmarshalJSON(R"({"RVersions": ["4.5"]})"));
  const std::string before = Indented(*list);
  for (const std::string doc : {"", "{", R"({"RVersions": ["4.4"]} x)", "[]", R"({"All": 5})",
                                R"({"RVersions": ["4.4", 3]})", R"({"Images": {"jammy": {"r:4.5-jammy": 4}}})",
                                R"({"All": [{"name": "jammy", "binaries": "yes"}]})"}) {
    EXPECT_TRUE(list->UnmarshalJSON(doc)) << doc;
    EXPECT_EQ(Indented(*list), before) << doc;
  }
}

TEST(DistroListJson, KeysInAnyCase) {
  auto list = NewDistroList({"all"});
  ASSERT_FALSE(list->UnmarshalJSON(R"({
    "all": [{"NAME": "jammy", "OS": "linux", "BinaryURL": "jammy", "Distribution": "ubuntu",
             "release": "22.04", "Binaries": true, "sysreqs": true, "unknown": 1}],
    "rversions": ["4.4"],
    "IMAGES": {"jammy": {"reg/repo:4.4-jammy": "4.4.1"}},
    "whatever": {}
  })"));
  std::vector<Distro> rows = list->All();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].Name, "jammy");
  EXPECT_TRUE(rows[0].BinariesEnabled);
  EXPECT_TRUE(rows[0].SysReqsEnabled);
  EXPECT_EQ(list->RVersions(), std::vector<std::string>{"4.4"});
  EXPECT_EQ(list->LinuxDistributions(), std::vector<std::string>{"jammy"});
  std::optional<sysreqs::System> s = list->GetSystem("jammy");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Tag, "4.4-jammy");
  EXPECT_EQ(s->RVersion.Raw, "4.4.1");
  EXPECT_TRUE(list->BinaryDistroEnabled("4.4-jammy"));
}

// A manifest changes the tables, never which rows are enabled.
TEST(DistroListJson, EnabledSetIsKept) {
  auto jammyOnly = NewDistroList({"jammy"});
  ASSERT_FALSE(jammyOnly->UnmarshalJSON(R"({"RVersions": ["4.5"]})"));
  std::vector<Distro> enabled = jammyOnly->BinariesEnabled();
  ASSERT_EQ(enabled.size(), 1u);
  EXPECT_EQ(enabled[0].Name, "jammy");

  // Decoded into an empty list nothing is enabled, even rows the manifest marks with binaries.
  DefaultDistroList empty;
  ASSERT_FALSE(empty.UnmarshalJSON(*NewDistroList({"all"})->MarshalJSON()));
  EXPECT_EQ(empty.All().size(), 35u);
  EXPECT_TRUE(empty.BinariesEnabled().empty());
  EXPECT_FALSE(empty.BinaryDistroEnabled("jammy"));
  EXPECT_EQ(empty.LinuxDistributions().size(), 21u);
  EXPECT_TRUE(empty.GetSystem("noble"));
}

// The manifest's Linux flavours start the list; those of the rows with binaries follow, once each.
TEST(DistroListJson, LinuxDistributionsStartFromTheManifest) {
  auto list = NewDistroList({"all"});
  ASSERT_FALSE(list->UnmarshalJSON(R"({"LinuxDistributions": ["custom", "jammy"]})"));
  std::vector<std::string> flavours = list->LinuxDistributions();
  ASSERT_EQ(flavours.size(), 22u);
  EXPECT_EQ(flavours[0], "custom");
  EXPECT_EQ(flavours[1], "jammy");
  EXPECT_EQ(flavours[2], "centos7");
  EXPECT_EQ(std::count(flavours.begin(), flavours.end(), "jammy"), 1);
}

// A macOS table whose keys do not read as versions keeps the oldest keyed version found before.
TEST(DistroListJson, MacOSOldestVersionSurvivesAnUnreadableTable) {
  auto list = NewDistroList({"all"});
  ASSERT_FALSE(list->UnmarshalJSON(R"({"MacosURLs": {"x y": {"x86_64": "p"}, "default": {"arm64": "a"}}})"));
  EXPECT_TRUE(list->IsValidMacOSArch("3.6", "arm64"));
  EXPECT_FALSE(list->IsValidMacOSArch("3.5", "arm64"));
  EXPECT_EQ(list->MacOSArch("a", "4.9").Type, "arm64");

  DefaultDistroList fresh;
  ASSERT_FALSE(fresh.UnmarshalJSON(R"({"MacosURLs": {"x y": {"x86_64": "p"}, "default": {"arm64": "a"}}})"));
  EXPECT_FALSE(fresh.IsValidMacOSArch("4.5", "arm64"));
}

}  // namespace
}  // namespace qv::distros
