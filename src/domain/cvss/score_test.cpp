// Scores against goldens made by an independent calculator (tests/oracles/cvss/generate.sh), and the
// vectors that must not parse.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "domain/cvss/score.h"
#include "platform/files.h"

namespace qv::cvss {
namespace {

using Scorer = Result<double> (*)(std::string_view);

std::string OraclePath(const std::string& name) {
  return platform::EnvironmentValue("QV_SOURCE_DIR").value_or(QV_SOURCE_DIR) + "/tests/oracles/cvss/" + name;
}

void CheckGoldens(const std::string& file, Scorer score, size_t at_least) {
  std::ifstream in(OraclePath(file));
  ASSERT_TRUE(in) << file;
  size_t lines = 0, mismatches = 0;
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string vector = line.substr(0, tab);
    const double want = std::strtod(line.c_str() + tab + 1, nullptr);
    ++lines;
    Result<double> got = score(vector);
    if (got && *got == want) continue;
    if (++mismatches <= 10)
      ADD_FAILURE() << vector << ": want " << want << ", got "
                    << (got ? std::to_string(*got) : got.error().Message());
  }
  EXPECT_EQ(mismatches, 0u) << "of " << lines << " vectors in " << file;
  EXPECT_GE(lines, at_least) << file;
}

TEST(CvssScore, MatchesTheOracle) {
  CheckGoldens("v2.tsv", BaseScoreV2, 729);
  CheckGoldens("v30.tsv", BaseScoreV30, 2592);
  CheckGoldens("v31.tsv", BaseScoreV31, 2592);
  CheckGoldens("v40.tsv", ScoreV40, 10000);
}

TEST(CvssScore, MalformedVectors) {
  struct Case {
    Scorer score;
    std::string vector;
    std::string error;  // a part of the message
  } cases[] = {
      {BaseScoreV2, "", "empty metric"},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:C/I:C", R"(missing mandatory metric "A")"},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:C/I:C/A:C/AV:L", R"(metric "AV" given twice)"},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:C/I:C/A:C/", "empty metric"},
      {BaseScoreV2, "AV:N//AC:L/Au:N/C:C/I:C/A:C", "empty metric"},
      {BaseScoreV2, "(AV:N/AC:L/Au:N/C:C/I:C/A:C)", R"(unknown metric "(AV")"},
      {BaseScoreV2, "AV:X/AC:L/Au:N/C:C/I:C/A:C", R"(invalid value "X" for metric "AV")"},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:C/I:C/A:C/E:X", R"(invalid value "X" for metric "E")"},
      {BaseScoreV2, "AV:N/AC:L/Au:N/C:C/I:C/A:C/MAV:N", R"(unknown metric "MAV")"},
      {BaseScoreV2, "av:n/AC:L/Au:N/C:C/I:C/A:C", R"(unknown metric "av")"},
      {BaseScoreV2, "AV=N/AC:L/Au:N/C:C/I:C/A:C", R"(metric "AV=N" has no value)"},
      {BaseScoreV2, "CVSS:2.0/AV:N/AC:L/Au:N/C:C/I:C/A:C", R"(unknown metric "CVSS")"},
      {BaseScoreV31, "CVSS:3.1", "does not start with CVSS:3.1/"},
      {BaseScoreV31, "CVSS:3.1/", "empty metric"},
      {BaseScoreV31, "CVSS:3.0/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H", "does not start with CVSS:3.1/"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H", R"(missing mandatory metric "A")"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/S:C/C:H/I:H/A:H", R"(metric "S" given twice)"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H/E:ND", R"(invalid value "ND" for metric "E")"},
      {BaseScoreV31, "CVSS:3.1/AV:N:L/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H", R"(invalid value "N:L")"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/AT:N/PR:N/UI:N/S:U/C:H/I:H/A:H", R"(unknown metric "AT")"},
      {BaseScoreV31, "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:X/C:H/I:H/A:H", R"(invalid value "X" for metric "S")"},
      {BaseScoreV30, "CVSS:3.0/AV:N/AC:L/PR:N/UI:N/S:U/C:H/I:H/A:H/MS:X/MS:U", R"(metric "MS" given twice)"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N", R"(missing mandatory metric "SA")"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:S/SA:N", R"(invalid value "S" for metric "SI")"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/E:A/E:P", R"(metric "E" given twice)"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/U:red", R"(invalid value "red" for metric "U")"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/S:U", R"(invalid value "U" for metric "S")"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:H/VA:H/SC:N/SI:N/SA:N/RL:O", R"(unknown metric "RL")"},
      {ScoreV40, "CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/C:H/I:H/A:H", R"(unknown metric "C")"},
  };
  for (const Case& c : cases) {
    Result<double> got = c.score(c.vector);
    ASSERT_FALSE(got) << c.vector << " scored " << *got;
    EXPECT_NE(got.error().Message().find(c.error), std::string::npos) << c.vector << ": " << got.error().Message();
  }
}

TEST(CvssScore, NoImpactScoresZeroWithoutNegativeZero) {
  Result<double> v2 = BaseScoreV2("AV:N/AC:L/Au:N/C:N/I:N/A:N");
  Result<double> v31 = BaseScoreV31("CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:C/C:N/I:N/A:N");
  // Impacts raised or lowered in the environment count, not the base ones.
  Result<double> v40 = ScoreV40("CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:H/VI:N/VA:N/SC:N/SI:N/SA:N/MVC:N");
  for (const Result<double>* r : {&v2, &v31, &v40}) {
    ASSERT_TRUE(*r) << r->error().Message();
    EXPECT_EQ(**r, 0.0);
    EXPECT_FALSE(std::signbit(**r));
  }
  Result<double> raised = ScoreV40("CVSS:4.0/AV:N/AC:L/AT:N/PR:N/UI:N/VC:N/VI:N/VA:N/SC:N/SI:N/SA:N/MSI:S");
  ASSERT_TRUE(raised);
  EXPECT_GT(*raised, 0);
}

}  // namespace
}  // namespace qv::cvss
