#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kinds/repo/repo_type.h"
#include "kinds/source/source_type.h"
#include "foundation/json/json.h"

namespace qv {
namespace {

TEST(RepoTypeJSON, WritesTheQuotedName) {
  struct Case {
    int number;
    const char* json;
  };
  const std::vector<Case> cases = {
      {0, R"("R")"}, {1, R"("Python")"}, {2, R"("Bioconductor")"}, {3, R"("VSX")"}, {4, R"("")"}, {-1, R"("")"},
  };
  for (const auto& c : cases) {
    auto got = json::Marshal(repo::RepoType(static_cast<int16_t>(c.number)));
    ASSERT_TRUE(got.ok()) << c.number;
    EXPECT_EQ(*got, c.json) << c.number;
  }
}

TEST(RepoTypeJSON, ReadsTheNamesInAnyCase) {
  struct Case {
    const char* json;
    int want;
  };
  const std::vector<Case> cases = {
      {R"("R")", 0},      {R"("r")", 0},           {R"("Python")", 1},        {R"("pYTHON")", 1},
      {R"("Bioconductor")", 2}, {R"("BIOCONDUCTOR")", 2}, {R"("bioconductor")", 2}, {R"("VSX")", 3},
      {R"("vsx")", 3},
      // Dotted capital I lower-cases to i.
      {"\"B\xc4\xb0OCONDUCTOR\"", 2},
  };
  for (const auto& c : cases) {
    repo::RepoType t(-5);
    Error err = json::Unmarshal(c.json, t);
    EXPECT_FALSE(err) << c.json << ": " << fmt::to_string(err);
    EXPECT_EQ(t, c.want) << c.json;
  }
}

TEST(RepoTypeJSON, RefusesEverythingElseWithTheRawValue) {
  // The raw JSON is compared, so an escaped letter does not match even where it decodes to one.
  for (const char* raw : {"2", "0", "null", "true", R"("")", R"("pypi")", R"(" r")", R"("b\u0069oconductor")",
                          R"(["R"])", R"({"type":"R"})", "1.0"}) {
    repo::RepoType t(3);
    Error err = json::Unmarshal(raw, t);
    ASSERT_TRUE(err) << raw;
    EXPECT_EQ(err.Message(), std::string("could not unmarshal RepoType value: ") + raw);
    EXPECT_EQ(t, 3) << raw;
  }
}

// The kinds inside records: the repository kind as a name by default, or as a number where a field
// says so; the source kind always as a number.
struct KindsRecord {
  repo::RepoType Type{};
  repo::RepoType Number{};
  repo::RepoType Omitted{};
  source::SourceType Source{};
  source::SourceType OmittedSource{};
  QV_RECORD(KindsRecord,
            QV_FIELD(Type, "type", "type"),
            QV_FIELD_AS(Number, repo::RepoTypeNumber, "number", "-"),
            QV_FIELD(Omitted, "omitted,omitempty", "-"),
            QV_FIELD(Source, "source", "source"),
            QV_FIELD(OmittedSource, "omitted_source,omitempty", "-"))
};

TEST(KindsJSON, RecordFieldsChooseTheirForm) {
  KindsRecord r;
  r.Type = repo::kBioconductor;
  r.Number = repo::kVSX;
  r.Source = source::kOpenVSX;
  auto got = json::Marshal(r);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, R"({"type":"Bioconductor","number":3,"source":13})");

  r.Omitted = repo::kPython;
  r.OmittedSource = source::kGit;
  got = json::Marshal(r);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, R"({"type":"Bioconductor","number":3,"omitted":"Python","source":13,"omitted_source":3})");

  KindsRecord back;
  ASSERT_FALSE(json::Unmarshal(*got, back));
  EXPECT_EQ(back.Type, 2);
  EXPECT_EQ(back.Number, 3);
  EXPECT_EQ(back.Omitted, 1);
  EXPECT_EQ(back.Source, 13);
  EXPECT_EQ(back.OmittedSource, 3);
}

TEST(KindsJSON, RecordReadErrors) {
  struct Case {
    const char* json;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"type":2})", "could not unmarshal RepoType value: 2"},
      {R"({"type":null})", "could not unmarshal RepoType value: null"},
      {R"({"number":"VSX"})",
       "json: cannot unmarshal string into Go struct field KindsRecord.number of type int16"},
      {R"({"source":"cran"})",
       "json: cannot unmarshal string into Go struct field KindsRecord.source of type source.SourceType"},
      {R"({"source":40000})",
       "json: cannot unmarshal number 40000 into Go struct field KindsRecord.source of type source.SourceType"},
  };
  for (const auto& c : cases) {
    KindsRecord r;
    Error err = json::Unmarshal(c.json, r);
    ASSERT_TRUE(err) << c.json;
    EXPECT_EQ(err.Message(), c.error) << c.json;
  }
  // A null number is left as it was, as for any integer.
  KindsRecord r;
  r.Source = source::kPyPI;
  r.Number = repo::kPython;
  EXPECT_FALSE(json::Unmarshal(R"({"source":null,"number":null})", r));
  EXPECT_EQ(r.Source, 9);
  EXPECT_EQ(r.Number, 1);
}

TEST(SourceTypeJSON, PlainNumberBothWays) {
  for (int n : {0, 7, 13, 99, -1}) {
    auto got = json::Marshal(source::SourceType(static_cast<int16_t>(n)));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, std::to_string(n));
    source::SourceType back;
    ASSERT_FALSE(json::Unmarshal(*got, back));
    EXPECT_EQ(back, n);
  }
}

}  // namespace
}  // namespace qv
