#include "formats/python/base_distribution.h"

#include <gtest/gtest.h>

namespace qv::python {
namespace {

BaseDistribution Parsed(const std::string& text) {
  BaseDistribution d;
  Error err = d.Parse(text);
  EXPECT_FALSE(err) << err.Message();
  return d;
}

// Each header counts from the version that brought it in and is ignored by the versions before.
TEST(BaseDistribution, HeadersCountFromTheVersionThatAddsThem) {
  const std::vector<std::string> versions = {"1.0", "1.1", "1.2", "2.0", "2.1", "2.2", "2.3", "2.4"};
  struct Case {
    const char* header;
    const char* since;
    const char* field;
  } cases[] = {
      {"Summary", "1.0", "summary"},           {"Platform", "1.0", "platform"},
      {"Classifier", "1.1", "classifiers"},    {"Download-URL", "1.1", "download_url"},
      {"Obsoletes", "1.1", "obsoletes"},       {"Maintainer-Email", "1.2", "maintainer_email"},
      {"Requires-Dist", "1.2", "requires_dist"}, {"Project-URL", "1.2", "project_urls"},
      {"Provides-Extra", "2.1", "provides_extra"}, {"Description-Content-Type", "2.1", "description_content_type"},
      {"Dynamic", "2.2", "dynamic"},           {"License-Expression", "2.4", "license_expression"},
      {"License-File", "2.4", "license_file"},
  };
  for (const std::string& version : versions) {
    for (const Case& c : cases) {
      BaseDistribution d = Parsed("Metadata-Version: " + version + "\nName: demo\n" + c.header + ": value\n");
      FieldMap map;
      d.AddToMap(map);
      const bool want = version >= c.since;
      const auto& got = map.at(c.field);
      EXPECT_EQ(got.has_value() && got->size() == 1 && got->front() == "value", want)
          << c.header << " under " << version;
    }
  }
  for (const char* bad : {"2.5", "", "1", "2.10", "v2.1"}) {
    BaseDistribution other;
    other.MetadataVersion = bad;
    Result<const std::vector<HeaderAttr>*> attrs = other.GetHeaderAttrs();
    ASSERT_FALSE(attrs) << bad;
    EXPECT_EQ(attrs.error().Message(), std::string("header attributes for metadata version ") + bad + " not found");
  }
}

TEST(BaseDistribution, ValueRules) {
  BaseDistribution d = Parsed(
      "metadata-version:  2.4 \n"
      "Name: my_pkg\n"
      "Version: 1.0\n"
      "Summary: first\n"
      "Summary: second\n"
      "Author:   Ann \t  Lee  \n"
      "Keywords: alpha,beta, gamma\n"
      "License: UNKNOWN\n"
      "Home-page: UNKNOWN\n"
      "Classifier: UNKNOWN\n"
      "Classifier: Topic :: Utilities\n"
      "Requires-Dist: a>=1\n"
      "Requires-Dist: b ; extra == 'x'\n"
      "Provides-Extra: x\n"
      "License-File: LICENSE\n"
      "License-File: NOTICE\n"
      "description: from the header\n"
      "Unknown-Header: ignored\n");
  EXPECT_EQ(d.MetadataVersion, "2.4");
  EXPECT_EQ(d.Summary, "first");
  EXPECT_EQ(d.Author, "Ann Lee");
  EXPECT_EQ(d.Keywords, "alpha, beta,  gamma");
  EXPECT_EQ(d.License, "");
  EXPECT_EQ(d.HomePage, "");
  EXPECT_EQ(d.Classifiers, (std::vector<std::string>{"UNKNOWN", "Topic :: Utilities"}));
  EXPECT_EQ(d.RequiresDist, (std::vector<std::string>{"a>=1", "b ; extra == 'x'"}));
  EXPECT_EQ(d.ProvidesExtras, (std::vector<std::string>{"x"}));
  EXPECT_EQ(d.LicenseFile, "LICENSE");
  EXPECT_EQ(d.Description, "from the header");
  EXPECT_EQ(d.GetName(), "my_pkg");
  EXPECT_EQ(d.GetPythonVersion(), "");
}

TEST(BaseDistribution, DescriptionFromTheBodyOrElseTheHeader) {
  BaseDistribution body = Parsed("Metadata-Version: 2.1\nName: x\nDescription: short\n\n  line one\n        line two\n");
  EXPECT_EQ(body.Description, "  line one\n        line two\n");
  BaseDistribution header = Parsed("Metadata-Version: 1.1\nName: x\nDescription:   the header text  \n\n");
  EXPECT_EQ(header.Description, "the header text");
}

TEST(BaseDistribution, FoldedLongTextsKeepTheirLines) {
  // As older writers fold them: every line after the first indented by eight spaces, blank lines too.
  BaseDistribution d = Parsed(
      "Metadata-Version: 1.1\nName: x\nDescription: Title\n        =====\n        \n            code\n"
      "        End.\nLicense: Line one\n          two\n        three\nSummary: a\n   b\n\n");
  EXPECT_EQ(d.Description, "Title\n=====\n\n    code\nEnd.");
  EXPECT_EQ(d.License, "Line one\n  two\nthree");
  EXPECT_EQ(d.Summary, "a b");
}

TEST(BaseDistribution, DecodesUtf8OrLatin1) {
  struct Case {
    std::string author;
    std::string want;
  } cases[] = {
      {"Ren\xc3\xa9", "Ren\xc3\xa9"},                     // UTF-8 kept
      {"Ren\xe9", "Ren\xc3\xa9"},                         // ISO-8859-1 byte 0xE9 becomes U+00E9
      {"Zo\xc3\xab \xef\xbf\xbd", "Zo\xc3\xab \xef\xbf\xbd"},      // valid UTF-8 holding U+FFFD: kept
      {"Zo\xc3\xab \xe9", "Zo\xc3\x83\xc2\xab \xc3\xa9"},           // one invalid byte: all Latin-1
  };
  for (const Case& c : cases) {
    BaseDistribution d = Parsed("Metadata-Version: 1.0\nName: x\nAuthor: " + c.author + "\n");
    EXPECT_EQ(d.Author, c.want);
  }
}

TEST(BaseDistribution, Failures) {
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"Metadata-Version: 2.5\nName: x\n", "header attributes for metadata version 2.5 not found"},
      {"Name: x\nVersion: 1\n", "header attributes for metadata version  not found"},
      {"Metadata-Version:\nName: x\n", "header attributes for metadata version  not found"},
      {"", "EOF"},
      {"Metadata-Version: 2.1\nName x\n", "malformed MIME header: missing colon: \"Name x\""},
  };
  for (const Case& c : cases) {
    BaseDistribution d;
    Error err = d.Parse(c.text);
    ASSERT_TRUE(err) << c.text;
    EXPECT_EQ(err.Message(), c.want);
  }
}

TEST(BaseDistribution, KeepsAVersionItAlreadyHolds) {
  BaseDistribution d;
  d.MetadataVersion = "1.0";
  ASSERT_FALSE(d.Parse("Metadata-Version: 2.1\nName: x\nRequires-Dist: a\n"));
  EXPECT_EQ(d.MetadataVersion, "1.0");
  EXPECT_TRUE(d.RequiresDist.empty());
}

TEST(BaseDistribution, MapFormOfAFreshRecord) {
  BaseDistribution d = Parsed("Metadata-Version: 1.0\nName: x\nVersion: 1\n");
  FieldMap map;
  d.AddToMap(map);
  EXPECT_EQ(map.size(), 30u);
  EXPECT_EQ(map.at("summary"), std::vector<std::string>{""});
  EXPECT_EQ(map.at("name"), std::vector<std::string>{"x"});
  EXPECT_FALSE(map.at("classifiers").has_value());
}

}  // namespace
}  // namespace qv::python
