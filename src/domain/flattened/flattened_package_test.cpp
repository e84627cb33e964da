#include <gtest/gtest.h>

#include "domain/flattened/flattened_package.h"
#include "foundation/json/json.h"
#include "foundation/testing/json_golden.h"

namespace qv::flattened {
namespace {

template <class T>
void CheckGolden(const std::string& name, const T& rec) {
  testing::CheckJsonGolden("src/domain/testdata", name, rec);
}

template <class T>
std::string JSON(const T& v) {
  Result<std::string> out = json::Marshal(v);
  EXPECT_TRUE(out) << out.error().Message();
  return out ? *out : std::string();
}

TEST(FlattenedPackage, NamesAndGraphId) {
  FlattenedPackage p;
  p.Name = "my-project";
  EXPECT_EQ(p.GetName(), "my-project");
  p.ProjectName = "My-Project";
  EXPECT_EQ(p.GetName(), "My-Project");
  EXPECT_EQ(p.GetCName(), "my-project");

  FlattenedPackage r;
  r.Name = "abc";
  r.Version = "1.0";
  r.Path = "sub";
  EXPECT_EQ(r.GraphId(), "abc_1.0sub");
  r.Id = 18446744073709551615u;
  EXPECT_EQ(r.GraphId(), "18446744073709551615");
}

TEST(FlattenedPackage, RepoTypeFromTypeText) {
  struct Case {
    std::string type;
    int want;
  } cases[] = {
      {"R", 0}, {"python", 1}, {"Bioconductor", 2}, {"vsx", 3}, {"", -1}, {"CRAN", -1}, {"R ", -1},
  };
  for (const Case& c : cases) {
    FlattenedPackage p;
    p.Type = c.type;
    EXPECT_EQ(p.GetRepoType().value(), c.want) << c.type;
  }
}

TEST(FlattenedPackage, ThroughTheInterface) {
  FlattenedPackage p;
  Flattened& f = p;
  records::ShortBlocklistRuleRecord rule;
  rule.Id = 4;
  f.SetBlocked(true);
  f.SetBlockingRule(&rule);
  f.SetTransactions(flattened::Transactions{10, 12});
  f.SetLicenses({"GPL-2 | GPL-3"});
  EXPECT_TRUE(p.Blocked);
  ASSERT_TRUE(p.BlockInfo);
  EXPECT_EQ(p.BlockInfo->GetId(), 4u);
  EXPECT_EQ(f.GetTransactions()->Archive, 12u);
  EXPECT_EQ(f.GetLicenses().size(), 1u);
  f.SetBlockingRule(nullptr);
  EXPECT_FALSE(p.BlockInfo);
}

Vuln SampleVuln() {
  Vuln v;
  v.Id = "GHSA-xxxx-yyyy-zzzz";
  v.Versions = {"1.0", "0.9"};
  Range r;
  r.Type = "ECOSYSTEM";
  r.Repo = "https://example.org/repo";
  r.Events = {Event{"0", "", "", ""}, Event{"", "1.1", "", ""}, Event{"", "", "1.0.5", "2.0"}};
  DatabaseSpecific db;
  db.Source = "https://example.org/advisory.json";
  db.NvdPublishedAt = *AnyValue::FromJSON(R"("2024-01-02T03:04:05Z")");
  db.CweIds = {"CWE-79"};
  db.Severity = "MODERATE";
  db.GithubReviewed = true;
  db.GithubReviewedAt = time::Time::FromUnix(1704164645);
  r.DatabaseSpecific = db;
  v.Ranges = {r, Range{"SEMVER", "", json::List<Event>::Empty(), std::nullopt}};
  v.Summary = "Cross-site scripting in <templates>";
  v.Details = "Details & more";
  v.Aliases = {"CVE-2024-0001"};
  v.Severity = {
      SeverityEntry{"CVSS_V3", "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H", CalculatedScore{9.8}},
      SeverityEntry{"CVSS_V2", "AV:N/AC:L/Au:N/C:C/I:C/A:C", CalculatedScore{}},
      SeverityEntry{"CVSS_V4", "", std::nullopt},
  };
  v.Modified = time::Time::FromUnix(1704164645, 500);
  v.Published = time::Time::FromUnix(1704000000);
  return v;
}

TEST(FlattenedPackage, GoldenJSON) {
  // "blocked" is written even when false; absent downloads, transactions and snapshots are left out.
  CheckGolden("flattened_package_zero", FlattenedPackage{});

  FlattenedPackage p;
  p.Id = 42;
  p.Name = "my-project";
  p.Path = "sub";
  p.ProjectName = "My-Project";
  p.Version = "1.0";
  p.Type = "Python";
  p.SourceType = "pypi";  // never written
  p.Metadata = {{"team", "data"}, {"tier", ""}};
  p.Vulns = {SampleVuln()};
  p.SourceId = 3;
  p.RepoId = 7;
  p.Downloads = Download{0, 12};
  p.Licenses = {"MIT"};
  p.LicenseTypes = {"MIT"};
  p.SysReqs = "libxml2";
  p.Blocked = true;
  records::ShortBlocklistRuleRecord rule;
  rule.Id = 9;
  rule.Description = records::NullString{"known bad", true};
  p.BlockInfo = rule;
  p.JsonPath = "m/my-project.json";  // never written
  p.Snapshots = snapshots::SnapshotAvailability{"2024-01-02", "2024-03-15", ""};
  p.Transactions = flattened::Transactions{10, 0};
  p.Distributions = {{true, "broken", "my_project-1.0.tar.gz"}, {false, "", "my_project-1.0-py3-none-any.whl"}};
  p.AvailableVersions = {"0.9", "1.0"};
  p.RawDeps = "Depends: R\n";  // never written
  CheckGolden("flattened_package_filled", p);
}

class NamedDependency : public Dependency {
 public:
  explicit NamedDependency(std::string name) : name_(std::move(name)) {}
  std::string GetName() const override { return name_; }
  void WriteJSON(json::Writer& w) const override {
    w.BeginObject();
    w.Key("name");
    w.String(name_);
    w.EndObject();
  }

 private:
  std::string name_;
};

TEST(FlattenedPackage, DependenciesWriteTheirOwnFormAndCannotBeRead) {
  FlattenedPackage p;
  p.Name = "a";
  p.Dependencies["Imports"] = {std::make_shared<NamedDependency>("rlang")};
  p.Dependencies["Depends"] = {};
  EXPECT_EQ(JSON(p),
            R"({"name":"a","type":"","source_id":0,"dependencies":{"Depends":[],"Imports":[{"name":"rlang"}]},)"
            R"("blocked":false})");

  FlattenedPackage back;
  Error err = json::Unmarshal(R"({"name":"b","dependencies":{"Imports":[{"name":"rlang"}]}})", back);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("dependencies"), std::string::npos) << err.Message();
  EXPECT_EQ(back.Name, "b");
  EXPECT_FALSE(json::Unmarshal(R"({"dependencies":{"Imports":[null]}})", back));
}

TEST(Vuln, VersionSetForms) {
  Vuln v;
  EXPECT_NE(JSON(v).find(R"("versions":null)"), std::string::npos);
  EXPECT_FALSE(json::Unmarshal(R"({"versions":{"2.0":{},"1.0":{"x":1},"1.5":null}})", v));
  EXPECT_EQ(v.Versions.versions(), (std::set<std::string>{"1.0", "1.5", "2.0"}));
  EXPECT_NE(JSON(v).find(R"("versions":{"1.0":{},"1.5":{},"2.0":{}})"), std::string::npos);
  EXPECT_FALSE(json::Unmarshal(R"({"versions":{}})", v));
  EXPECT_EQ(v.Versions.size(), 3u) << "reading adds to the set";
  EXPECT_FALSE(json::Unmarshal(R"({"versions":null})", v));
  EXPECT_TRUE(v.Versions.is_null());

  Error err = json::Unmarshal(R"({"versions":{"1.0":"yes"}})", v);
  EXPECT_TRUE(err);
  err = json::Unmarshal(R"({"versions":["1.0"]})", v);
  EXPECT_TRUE(err);
}

TEST(Vuln, AnyValueKeepsWhatAGenericDecoderKeeps) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"("2024-01-02")", R"("2024-01-02")"},
      {"1.50", "1.5"},
      {"1e2", "100"},
      {"12345678901234567890", "12345678901234567000"},
      {R"({"b":1,"a":[true,"<x>"],"b":2})", R"({"a":[true,"\u003cx\u003e"],"b":2})"},
      {R"("\u00e9")", "\"\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    Result<AnyValue> v = AnyValue::FromJSON(c.in);
    ASSERT_TRUE(v) << c.in << ": " << v.error().Message();
    EXPECT_EQ(v->json(), c.want) << c.in;
  }
  EXPECT_FALSE(AnyValue::FromJSON("null")->has_value());
  EXPECT_FALSE(AnyValue::FromJSON("[1e400]"));
  for (const char* malformed : {"5.e400", "[01e400]", "{\"a\":1.e999}", "\xEF\xBB\xBF" "5.e400"})
    EXPECT_FALSE(AnyValue::FromJSON(malformed)) << malformed << " read as " << AnyValue::FromJSON(malformed)->json();

  DatabaseSpecific db;
  EXPECT_EQ(JSON(db), "{}") << "every member is left out when empty";
  ASSERT_FALSE(json::Unmarshal(R"({"nvd_published_at":{"z":0,"a":null}})", db));
  EXPECT_EQ(JSON(db), R"({"nvd_published_at":{"a":null,"z":0}})");
}

TEST(Vuln, ScoreValueOfAbsentScores) {
  EXPECT_EQ(ScoreValue(std::nullopt), 0);
  EXPECT_EQ(ScoreValue(CalculatedScore{}), 0);
  EXPECT_EQ(ScoreValue(CalculatedScore{7.5}), 7.5);
}

}  // namespace
}  // namespace qv::flattened
