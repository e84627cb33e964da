#include "commands/metadata_csv.h"

#include <gtest/gtest.h>

#include <sstream>

#include "foundation/json/json.h"

namespace qv::commands {
namespace {

using Row = std::vector<std::string>;  // package name, key, value, source, repo, version

std::vector<Row> Rows(const json::EncodedList<operations::MetadataRequest>& requests) {
  std::vector<Row> rows;
  for (size_t i = 0; i < requests.size(); ++i) {
    operations::MetadataRequest r;
    EXPECT_FALSE(json::Unmarshal(requests.at(i), r));
    EXPECT_FALSE(r.AllowUpdate);
    rows.push_back({r.PackageName, r.Key, r.Value, r.Source, r.Repo, r.Version});
  }
  return rows;
}

TEST(ReadMetadataCSV, TheHeaderChoosesTheFields) {
  struct Case {
    std::string csv;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"package_name,key,value,source,repo,version\nggplot2,score,10,cran,public,2.0.3\n",
       {{"ggplot2", "score", "10", "cran", "public", "2.0.3"}}},
      // Names in any letter case and in any order; other columns are ignored.
      {"Value,Extra,KEY,Package_Name\n10,x,score,ggplot2\n9,y,score,\"tidy,verse\"\n",
       {{"ggplot2", "score", "10", "", "", ""}, {"tidy,verse", "score", "9", "", "", ""}}},
      // Quoted fields may hold quotes and line breaks; a missing final line break is fine.
      {"key,value,repo\r\nk,\"a \"\"b\"\"\nc\",r", {{"", "k", "a \"b\"\nc", "", "r", ""}}},
      // A spreadsheet export's byte-order mark, before a bare or a quoted name.
      {"\xEF\xBB\xBFpackage_name,key,value\na,k,v\n", {{"a", "k", "v", "", "", ""}}},
      {"\xEF\xBB\xBF\"package_name\",key,value\na,k,v\n", {{"a", "k", "v", "", "", ""}}},
      // Blanks around a name are not part of it (a hand-written "a, b, c" header).
      {" package_name ,\tkey, value\na,k,v\n", {{"a", "k", "v", "", "", ""}}},
      {"package_name,key,value\n", {}},
      {"package_name,key,value", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csv);
    std::istringstream in(c.csv);
    Result<json::EncodedList<operations::MetadataRequest>> got = ReadMetadataCSV(in);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(Rows(*got), c.rows);
  }
}

TEST(ReadMetadataCSV, MalformedInputIsRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"package_name,key,value\na,k,v\nb,k\n", "record on line 3: wrong number of fields"},
      {"package_name,key,value\na,k,v,extra\n", "record on line 2: wrong number of fields"},
      {"", "no header record"},
  };
  for (const auto& [csv, message] : cases) {
    SCOPED_TRACE(csv);
    std::istringstream in(csv);
    Result<json::EncodedList<operations::MetadataRequest>> got = ReadMetadataCSV(in);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), message);
  }
  std::istringstream unterminated("key,value\nk,\"v\n");
  EXPECT_FALSE(ReadMetadataCSV(unterminated));
}

TEST(ReadMetadataCSV, BoundedInRecordsAndCompactInFields) {
  for (const size_t count : {kMaxMetadataCSVRecords, kMaxMetadataCSVRecords + 1}) {
    SCOPED_TRACE(count);
    std::string csv = "package_name\n";
    for (size_t i = 0; i < count; ++i) csv += "p\n";
    std::istringstream in(csv);
    Result<json::EncodedList<operations::MetadataRequest>> got = ReadMetadataCSV(in);
    if (count > kMaxMetadataCSVRecords) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().Message(), "more than 100000 records");
    } else {
      ASSERT_TRUE(got) << got.error().Message();
      EXPECT_EQ(got->size(), count);
    }
  }
  // A header of many columns of other names, and records as long: only the named columns are kept.
  const std::string others(200000, ',');
  std::istringstream wide("key" + others + ",value\nk" + others + ",v\n");
  Result<json::EncodedList<operations::MetadataRequest>> got = ReadMetadataCSV(wide);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(Rows(*got), (std::vector<Row>{{"", "k", "v", "", "", ""}}));
  std::istringstream longer("key" + others + ",value\nk" + others + ",v,\n");
  EXPECT_EQ(ReadMetadataCSV(longer).error().Message(), "record on line 2: wrong number of fields");
}

}  // namespace
}  // namespace qv::commands
