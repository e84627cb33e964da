#include "commands/git_builder_printers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "commands/process.h"
#include "foundation/json/json.h"
#include "foundation/testing/with_tz.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using git::GitBuilderRunRecordWithVersion;
using operations::GitBuilderCreateResponse;
using operations::GitBuilderWithSource;

template <class T>
T FromJSON(const std::string& text) {
  T v;
  Error err = json::Unmarshal(text, v);
  EXPECT_FALSE(err) << err.Message() << " in " << text;
  return v;
}

GitBuilderWithSource Builder(std::string name, int trigger, std::string ref = "main", std::string subdir = "",
                             std::string source = "git", std::string credential = "") {
  GitBuilderWithSource b;
  b.GitBuilderRecord.Id = 7;
  b.GitBuilderRecord.Name = std::move(name);
  b.GitBuilderRecord.Url = "https://example.com/r.git";
  b.GitBuilderRecord.Ref = std::move(ref);
  b.GitBuilderRecord.SubDir = std::move(subdir);
  b.GitBuilderRecord.BuildTriggerType = git::GitBuildTriggerType(int16_t(trigger));
  b.GitBuilderRecord.CloneDepth = 1;
  b.SourceName = std::move(source);
  b.CredentialName = std::move(credential);
  return b;
}

GitBuilderRunRecordWithVersion Record(std::uint64_t tx, std::string sha, std::string extra = "") {
  return FromJSON<GitBuilderRunRecordWithVersion>(R"({"macro_id": )" + std::to_string(tx) + R"(, "sha": ")" + sha +
                                                  R"(", "time": "2026-04-17T18:31:43Z", "version": "1.2.0")" + extra +
                                                  "}");
}

TEST(PrintGitBuilders, HumanAndJson) {
  GitBuilderWithSource commits = Builder("pkg", 0, "main", "sub/dir", "git", "key");
  commits.GitBuilderRecord.RecurseSubmodules = 2;
  GitBuilderWithSource tags = Builder("tagged", 1, "ignored");
  tags.GitBuilderRecord.CloneDepth = 0;
  GitBuilderWithSource odd = Builder("odd", 5, "dev");

  EXPECT_EQ(Printed("human",
                    [&](std::ostream& o) {
                      return PrintGitBuilders(o, {commits, tags, odd});
                    }),
            "Git Builders:\n"
            "- pkg\n    Source: git\n    URL: https://example.com/r.git\n    Trigger: commits\n    Branch: main\n"
            "    Credential Name: key\n    Recurse Submodules: 2\n    Clone Depth: 1\n    Directory: sub/dir\n"
            // The branch means nothing to a tags builder and is not shown.
            "- tagged\n    Source: git\n    URL: https://example.com/r.git\n    Trigger: tags\n"
            "    Credential Name: \n    Recurse Submodules: 0\n    Clone Depth: 0\n"
            "- odd\n    Source: git\n    URL: https://example.com/r.git\n    Trigger: \n"
            "    Credential Name: \n    Recurse Submodules: 0\n    Clone Depth: 1\n");
  EXPECT_EQ(
      Printed("json",
              [&](std::ostream& o) {
                return PrintGitBuilders(o, {commits, tags});
              }),
      "[\n"
      "  {\n    \"name\": \"pkg\",\n    \"source_name\": \"git\",\n    \"url\": \"https://example.com/r.git\",\n"
      "    \"type\": \"commits\",\n    \"credential\": \"key\",\n    \"sub_dir\": \"sub/dir\",\n"
      "    \"ref\": \"main\",\n    \"recurse_submodules\": 2,\n    \"clone_depth\": 1\n  },\n"
      "  {\n    \"name\": \"tagged\",\n    \"source_name\": \"git\",\n    \"url\": \"https://example.com/r.git\",\n"
      "    \"type\": \"tags\",\n    \"credential\": \"\",\n    \"sub_dir\": \"\",\n    \"ref\": \"ignored\"\n  }\n"
      "]\n");
  EXPECT_EQ(Printed("human", [](std::ostream& o) { return PrintGitBuilders(o, {}); }), "Git Builders:\n");
  EXPECT_EQ(Printed("json", [](std::ostream& o) { return PrintGitBuilders(o, {}); }), "[]\n");
}

const std::string kRecordTail =
    "    Package Version: 1.2.0\n    Status: succeeded\n    Time: Fri Apr 17 18:31:43 UTC 2026\n";

TEST(PrintGitBuilderRunRecords, Human) {
  const GitBuilderWithSource commits = Builder("pkg", 0, "main");
  const GitBuilderWithSource tags = Builder("tagged", 1);
  struct Case {
    std::string name;
    json::List<GitBuildRun> runs;
    bool latest, all;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no runs", {}, true, false, "No builds found.\n"},
      {"latest build with hints",
       {GitBuildRun{{Record(41, "abc", R"(, "url": "git@h:r.git")")}, commits}},
       true,
       false,
       "Git Builds:\n- pkg (Trigger Type: commits)\n    Transaction ID: 41\n    Repository: git@h:r.git\n"
       "    SHA: abc\n    Branch: main\n" +
           kRecordTail +
           "Only showing latest build, for more builds use the --count and --page flags\n"
           "For more information run: quvo logs --transaction-id=41\n"},
      {"two records are each followed by a rule; a tags builder shows the tag",
       {GitBuildRun{
           {Record(1, "a", R"(, "tag": "v1", "url": "")"), Record(2, "b", R"(, "failure": true, "url": null)")}, tags}},
       false,
       false,
       "Git Builds:\n- tagged (Trigger Type: tags)\n"
       "    Transaction ID: 1\n    SHA: a\n    Tag: v1\n" +
           kRecordTail +
           "--------\n"
           "    Transaction ID: 2\n    SHA: b\n    Tag: \n    Package Version: 1.2.0\n    Status: failed\n"
           "    Time: Fri Apr 17 18:31:43 UTC 2026\n--------\n"},
      {"a run without records names transaction 0 in its hint",
       {GitBuildRun{json::List<GitBuilderRunRecordWithVersion>::Empty(), commits}},
       true,
       false,
       "Git Builds:\n- pkg (Trigger Type: commits)\n"
       "Only showing latest build, for more builds use the --count and --page flags\n"
       "For more information run: quvo logs --transaction-id=0\n"},
      {"all builders: no hints",
       {GitBuildRun{{Record(5, "c")}, commits}, GitBuildRun{{Record(6, "d", R"(, "tag": "v2")")}, tags}},
       true,
       true,
       "Git Builds:\n- pkg (Trigger Type: commits)\n    Transaction ID: 5\n    SHA: c\n    Branch: main\n" +
           kRecordTail + "- tagged (Trigger Type: tags)\n    Transaction ID: 6\n    SHA: d\n    Tag: v2\n" +
           kRecordTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printed("human", [&](std::ostream& o) { return PrintGitBuilderRunRecords(o, c.runs, c.latest, c.all); }),
              c.want);
  }
}

TEST(PrintGitBuilderRunRecords, TimeInTheZoneTheServerSent) {
  testing::WithTZ tz(testing::kBerlinTZ);
  const GitBuilderWithSource b = Builder("pkg", 0);
  for (const auto& [sent, shown] : std::vector<std::pair<std::string, std::string>>{
           {"2026-04-17T18:31:43Z", "Fri Apr 17 18:31:43 UTC 2026"},
           {"2026-04-07T20:31:43+02:00", "Tue Apr 7 20:31:43 CEST 2026"},  // the local zone's name
           {"2026-04-17T18:31:43+05:30", "Fri Apr 17 18:31:43 +0530 2026"},
       }) {
    GitBuilderRunRecordWithVersion r = Record(1, "a");
    r.Run.Time = FromJSON<time::Time>("\"" + sent + "\"");
    const std::string out = Printed("human", [&](std::ostream& o) {
      return PrintGitBuilderRunRecords(o, {GitBuildRun{{r}, b}}, false, false);
    });
    EXPECT_NE(out.find("    Time: " + shown + "\n"), std::string::npos) << out;
  }
}

TEST(PrintGitBuilderRunRecords, JsonIsOneCompactLine) {
  GitBuilderWithSource b = Builder("p<&>", 1);
  b.GitBuilderRecord.CloneDepth = 0;
  const std::string out = Printed("json", [&](std::ostream& o) {
    return PrintGitBuilderRunRecords(o, {GitBuildRun{{Record(3, "abc")}, b}}, true, false);
  });
  EXPECT_EQ(out,
            R"([{"git_build_runs":[{"macro_id":3,"job_id":0,"package_id":null,"git_builder_id":0,"url":null,)"
            R"("sha":"abc","tag":null,"time":"2026-04-17T18:31:43Z","failure":false,"address":"","version":"1.2.0"}],)"
            R"("git_builder":{"id":7,"source_id":0,"name":"p\u003c\u0026\u003e","url":"https://example.com/r.git",)"
            R"("ref":"main","subdir":"","build_trigger_type":1,"build_number":0,"last_build_sha":"",)"
            R"("last_build_ts":null,"last_poll_ts":null,"git_credential_id":null,"recurse_submodules":0,)"
            R"("clone_depth":0,"SourceName":"git","CredentialName":""}}])"
            "\n");
  EXPECT_EQ(Printed("json", [](std::ostream& o) { return PrintGitBuilderRunRecords(o, {}, false, true); }), "null\n");
}

GitBuilderCreateResponse Answer(int trigger, std::vector<std::pair<std::string, std::string>> candidates,
                                std::int64_t concurrency = 4) {
  GitBuilderCreateResponse a;
  a.GitBuilder = Builder("pkg", trigger, "main").GitBuilderRecord;
  for (const auto& [tag, sha] : candidates) {
    git::GitBuildCandidate c;
    c.Tag = git::GitTag(tag);
    c.Sha = sha;
    a.Candidates["candidate_" + sha] = c;
  }
  a.Concurrency = concurrency;
  return a;
}

TEST(ValidateGitCandidates, NamesEveryCandidateWithoutARecord) {
  const std::string tail =
      ". Please inspect the server log for errors. Enable git debug logging for additional log messages.";
  struct Case {
    std::string name;
    GitBuilderCreateResponse answer;
    std::vector<GitBuilderRunRecordWithVersion> records;
    std::string want;  // empty: no error
  };
  const std::vector<Case> cases = {
      {"no candidates", Answer(0, {}), {}, ""},
      {"every candidate built", Answer(0, {{"", "s1"}, {"", "s2"}}), {Record(1, "s2"), Record(2, "s1")}, ""},
      {"commits builder names its branch",
       Answer(0, {{"", "s1"}, {"", "s2"}}),
       {Record(1, "s1")},
       "Could not locate expected builds: main (s2)" + tail},
      {"tags builder names the tags, sorted",
       Answer(1, {{"refs/tags/v2", "b"}, {"refs/tags/v1", "a"}, {"v3", "c"}}),
       {Record(1, "c")},
       "Could not locate expected builds: refs/tags/v1 (a), refs/tags/v2 (b)" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Error err = ValidateGitCandidates(c.answer, c.records);
    EXPECT_EQ(err ? err.Message() : "", c.want);
  }
}

TEST(PrintGitBuilderRunWaitResponse, RecordsOnOutNotesOnErr) {
  const std::string logs_hint =
      "\nTo view the logs of a particular build, run:\nquvo logs --transaction-id=[Transaction ID]\n";
  const std::string limit_note =
      "\nThe Vantor server is limited to 2 builds at a time. Any remaining tags will be built on a schedule. Please "
      "refer to the Admin Guide for more information.\n";
  struct Case {
    std::string name;
    GitBuilderCreateResponse answer;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"commits", Answer(0, {{"", "a"}, {"", "b"}}, 2), logs_hint},
      {"tags at the server's limit", Answer(1, {{"v1", "a"}, {"v2", "b"}}, 2), limit_note + logs_hint},
      {"tags below the limit", Answer(1, {{"v1", "a"}, {"v2", "b"}}, 3), logs_hint},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out, err;
    EXPECT_FALSE(PrintGitBuilderRunWaitResponse(out, err, c.answer, {Record(1, "a"), Record(2, "b")}, "src"));
    const std::string head =
        "Git Builds:\n- pkg (Trigger Type: " + std::string(c.answer.GitBuilder.BuildTriggerType.String()) + ")\n";
    EXPECT_EQ(out.str().rfind(head, 0), 0u) << out.str();
    EXPECT_EQ(out.str().find("Only showing latest"), std::string::npos);
    EXPECT_EQ(err.str(), c.err);
  }
  // A missing build fails after the records are printed and before any note.
  std::ostringstream out, err;
  Error e = PrintGitBuilderRunWaitResponse(out, err, Answer(0, {{"", "a"}, {"", "z"}}), {Record(1, "a")}, "src");
  EXPECT_TRUE(e);
  EXPECT_NE(out.str().find("    SHA: a\n"), std::string::npos);
  EXPECT_EQ(err.str(), "");
}

TEST(GitBuilderEditFailure, CutBeforeCommandOutputUnlessVerbose) {
  const std::string msg = "git clone failed. Full command output: secret-ish noise\nmore";
  EXPECT_EQ(GitBuilderEditFailure(msg, false), "git clone failed. ");
  EXPECT_EQ(GitBuilderEditFailure(msg, true), msg);
  EXPECT_EQ(GitBuilderEditFailure("plain", false), "plain");
}

}  // namespace
}  // namespace qv::commands
