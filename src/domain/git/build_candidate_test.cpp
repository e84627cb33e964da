#include "domain/git/build_candidate.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/git/run_records.h"
#include "foundation/json/json.h"

namespace qv::git {
namespace {

TEST(GitTag, NameAndKey) {
  struct Case {
    std::string raw, name;
  } cases[] = {
      {"refs/tags/v1.2.0", "v1.2.0"},
      {"v1.2.0", "v1.2.0"},
      {"refs/tags/", ""},
      {"", ""},
      {"refs/heads/main", "refs/heads/main"},
      {"refs/tags/refs/tags/1", "refs/tags/1"},  // one prefix only
      {"xrefs/tags/1.0", "xrefs/tags/1.0"},
  };
  for (const Case& c : cases) {
    GitTag t(c.raw);
    EXPECT_EQ(t.Raw(), c.raw);
    EXPECT_EQ(t.Name(), c.name) << c.raw;
    EXPECT_EQ(t.Key(), "[tag]" + c.name) << c.raw;
  }
}

TEST(GitTag, Version) {
  struct Case {
    std::string raw;
    bool set;
    std::vector<int64_t> parts;
  } cases[] = {
      {"refs/tags/v1.2.0", true, {1, 2, 0}},
      {"2.10-3", true, {2, 10, 3}},
      {"refs/tags/", false, {}},
      {"refs/tags/v1 beta", false, {}},
      {"1.0\t", false, {}},
  };
  for (const Case& c : cases) {
    version::dotted::Version v = GitTag(c.raw).Version();
    EXPECT_EQ(v.Set, c.set) << c.raw;
    EXPECT_EQ(v.Parts, c.parts) << c.raw;
    if (!c.set) {
      EXPECT_EQ(v.Raw, "") << c.raw;
    }
  }
}

TEST(GitBuildCandidate, Address) {
  struct Case {
    int16_t action;
    std::string sha, tag, want;
  } cases[] = {
      {1, "abc123", "refs/tags/v2", "candidate_1_abc123_v2"},
      {1, "abc123", "", "candidate_1_abc123"},
      {1, "abc123", "refs/tags/", "candidate_1_abc123"},
      {-1, "abc123", "v3", "candidate_-1_abc123_v3"},
      {0, "", "", "candidate_0_"},
  };
  for (const Case& c : cases) {
    GitBuildCandidate cand;
    cand.Action = c.action;
    cand.Sha = c.sha;
    cand.Tag = GitTag(c.tag);
    EXPECT_EQ(cand.Address(), c.want);
  }
}

TEST(GitSourceMetadata, ActionsAndTriggers) {
  for (int16_t a : {0, 1}) EXPECT_TRUE(GitCandidateAction(a).RequiresBuild()) << a;
  for (int16_t a : {2, -1, 3, INT16_MIN}) EXPECT_FALSE(GitCandidateAction(a).RequiresBuild()) << a;
  EXPECT_EQ(kTriggerCommits.String(), "commits");
  EXPECT_EQ(kTriggerTags.String(), "tags");
  EXPECT_EQ(GitBuildTriggerType(2).String(), "");
  EXPECT_EQ(GitBuildTriggerType(-1).String(), "");
}

TEST(GitBuildCandidate, JSON) {
  GitBuildCandidates all;
  Error err = json::Unmarshal(
      R"({"b":{"trigger_type":1,"tag":"refs/tags/v2","sha":"abc","action":2,"package_id":9},"a":{"sha":"d"}})", all);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(all.size(), 2u);
  const GitBuildCandidate& b = all.at("b");
  EXPECT_EQ(b.TriggerType, kTriggerTags);
  EXPECT_EQ(b.Tag.Name(), "v2");
  EXPECT_EQ(b.Action, 2);
  EXPECT_EQ(b.PackageId, 9u);
  EXPECT_EQ(*json::Marshal(all),
            R"({"a":{"trigger_type":0,"tag":"","sha":"d","action":0,"package_id":0},)"
            R"("b":{"trigger_type":1,"tag":"refs/tags/v2","sha":"abc","action":2,"package_id":9}})");

  struct Bad {
    std::string in, want;
  } bad[] = {
      {R"({"tag":5})", "json: cannot unmarshal number into Go struct field GitBuildCandidate.tag of type metadata.GitTag"},
      {R"({"action":"1"})",
       "json: cannot unmarshal string into Go struct field GitBuildCandidate.action of type metadata.GitCandidateAction"},
      {R"({"trigger_type":40000})",
       "json: cannot unmarshal number 40000 into Go struct field GitBuildCandidate.trigger_type of type "
       "metadata.GitBuildTriggerType"},
  };
  for (const Bad& c : bad) {
    GitBuildCandidate cand;
    EXPECT_EQ(json::Unmarshal(c.in, cand).Message(), c.want);
  }
}

TEST(GitBuilderRun, JSONShapes) {
  GitBuilderRunRecordWithOutput out;
  out.Run.MacroId = 1;
  out.Run.Sha = "abc";
  out.Run.Tag = {"v1", true};
  out.StdOut = "built";
  EXPECT_EQ(*json::Marshal(out),
            R"({"macro_id":1,"job_id":0,"package_id":null,"git_builder_id":0,"url":null,"sha":"abc","tag":"v1",)"
            R"("time":"0001-01-01T00:00:00Z","failure":false,"address":"","StdOut":"built","StdErr":"","OtherError":""})");

  GitBuilderRunRecordWithVersion with;
  ASSERT_FALSE(json::Unmarshal(R"({"git_builder_id":4,"version":"1.2.3","package_id":7})", with));
  EXPECT_EQ(with.Run.BuilderId, 4u);
  EXPECT_EQ(with.Run.PackageId.Int64, 7);
  EXPECT_TRUE(with.Run.PackageId.Valid);
  EXPECT_EQ(with.PackageVersion.Parts, (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qv::git
