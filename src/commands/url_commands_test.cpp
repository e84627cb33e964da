#include "commands/url_commands.h"

#include <gtest/gtest.h>

namespace qv::commands {
namespace {

TEST(SnapshotPins, ValuesBecomePinsInOrder) {
  struct Case {
    std::vector<std::string> values;
    bool have_date;
    std::vector<std::pair<std::string, std::string>> pins;  // source, snapshot text
  };
  const std::vector<Case> cases = {
      {{}, false, {}},
      {{"cran:2020-11-06", "local:15"}, false, {{"cran", "2020-11-06"}, {"local", "15"}}},
      {{"bioc-3.19"}, false, {{"bioc-3.19", ""}}},
      {{"cran", "bioc-3.19:7"}, true, {{"cran", ""}, {"bioc-3.19", "7"}}},
      {{":5"}, false, {{"", "5"}}},  // the server judges the source
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    Result<pins::SourceTxPins> got = snapshotPins(c.values, c.have_date);
    ASSERT_TRUE(got) << got.error().Message();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const pins::SourceTxPin& p : *got) pairs.emplace_back(p.Source, p.Macro);
    EXPECT_EQ(pairs, c.pins);
  }
}

TEST(SnapshotPins, TheFirstInvalidValueIsNamed) {
  const std::string rules =
      " is invalid. Snapshots follow these rules:\n\n"
      "- Sources other than bioconductor sources should provide both components, 'source:snapshot'\n"
      "- EXCEPTION: if --date flag is provided, you may omit the :snapshot component. In this case, providing\n"
      "  --snapshot=sourcename flags can be used to reorder sources in the output.\n"
      "- Bioconductor source snapshots may provide a snapshot id as an integer. Date aliases are not\n"
      "  valid for Bioconductor sources.\n";
  const std::vector<std::tuple<std::vector<std::string>, bool, std::string>> cases = {
      {{"cran"}, false, "cran"},
      {{"bioc-3"}, false, "bioc-3"},
      {{"bioconductor"}, false, "bioconductor"},
      {{"cran:"}, true, "cran:"},
      {{"cran:1:2"}, true, "cran:1:2"},
      {{"ok:1", "x:", "y:"}, true, "x:"},
  };
  for (const auto& [values, have_date, named] : cases) {
    SCOPED_TRACE(named);
    Result<pins::SourceTxPins> got = snapshotPins(values, have_date);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Message(), "The --snapshot value '" + named + "'" + rules);
  }
}

}  // namespace
}  // namespace qv::commands
