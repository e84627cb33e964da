// Reading the configuration file onto the key table, and the environment overrides.
#include "config/ini_reader.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "config/key_value_text.h"
#include "foundation/testing/temp_dir.h"

namespace qv::config {
namespace {

// A key's value in its text form; sub names a map section's subsection.
std::string Get(Configuration& c, std::string_view section, std::string_view sub, std::string_view key) {
  // A failed lookup gives a marker text instead of stopping the test, so a table row can expect
  // "<no subsection>" the way it expects a value.
  const SectionRow* s = FindSection(section);
  if (!s) return "<no section>";
  // Passing false looks the subsection up without creating it; otherwise Get itself would make the
  // record whose absence a test wants to see. A section that is not a map has a single record, and
  // sub is ignored for it.
  void* record = s->kind == SectionKind::kMap ? Subsection(c, *s, sub, false) : SectionRecord(c, *s);
  if (!record) return "<no subsection>";
  const KeyRow* k = FindKey(*s, key);
  if (!k) return "<no key>";
  return ToText(*k, record);
}

// Without env the file is read alone, so variables of the process running the tests cannot change
// a result. The prefix is passed without a trailing underscore, although the variables in the
// tables begin with "VANTOR_".
Error Read(Configuration& c, std::string_view text, const EnvMap& env = {}) {
  std::istringstream in{std::string(text)};
  return ReadWithMapInto(in, env, "VANTOR", c);
}

// The file side of a row varies case and dashes while the lookup side uses one spelling, so every
// row of a section must land in the same key. The last row also converts its number: 0x10 is
// hexadecimal and comes back as 16.
TEST(IniReader, NamesMatchIgnoringCaseWithDashForUnderscore) {
  struct Case {
    const char* file;
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"[SERVER]\ndatadir = /a\n", "Server", "DataDir", "/a"},
      {"[sErVeR]\nDATADIR = /b\n", "Server", "DataDir", "/b"},
      {"[Default_Builder]\nMaxJobConc = 4\n", "Default_Builder", "MaxJobConc", "4"},
      {"[default-Builder]\nmaxjobconc = 5\n", "Default_Builder", "MaxJobConc", "5"},
      {"[DEFAULT-BUILDER]\nMAXJOBCONC = 0x10\n", "Default_Builder", "MaxJobConc", "16"},
  };
  for (const auto& tc : cases) {
    // A new record for each row keeps a value set by one row from satisfying the next.
    Configuration c = NewDefaultConfiguration();
    Error err = Read(c, tc.file);
    EXPECT_FALSE(err) << tc.file << err.Message();
    EXPECT_EQ(Get(c, tc.section, "", tc.key), tc.want) << tc.file;
  }
}

// Every row puts something unknown before a valid DataDir = /x, so /x at the end shows that
// reading went past the warning. In the second row the unknown section is reported at its header
// and again at its key, which gives two lines and the plural heading. In the third, Server is
// known but takes no subsections, so the header alone is reported.
TEST(IniReader, WarningsNameWhatTheRecordLacksAndReadingGoesOn) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"[Server]\nNoSuchKey = 1\nDataDir = /x\n",
       "warning:\ncan't store data at section \"Server\", variable \"NoSuchKey\""},
      {"[Nowhere]\nk = v\n[Server]\nDataDir = /x\n",
       "warnings:\ncan't store data at section \"Nowhere\"\ncan't store data at section \"Nowhere\", variable \"k\""},
      {"[Server \"sub\"]\n[Server]\nDataDir = /x\n", "warning:\ncan't store data at section \"Server\", subsection \"sub\""},
      {"[S3Storage \"Cache\"]\nBukket = b\n[Server]\nDataDir = /x\n",
       "warning:\ncan't store data at section \"S3Storage\", subsection \"Cache\", variable \"Bukket\""},
  };
  for (const auto& tc : cases) {
    Configuration c = NewDefaultConfiguration();
    Error err = Read(c, tc.file);
    ASSERT_TRUE(err) << tc.file;
    EXPECT_EQ(err.Message(), tc.message);
    ASSERT_NE(AsIniProblems(err), nullptr);
    // A list with nothing but warnings still makes err true; the empty fatal member is what tells
    // it from a read that stopped.
    EXPECT_FALSE(AsIniProblems(err)->fatal);
    EXPECT_EQ(Get(c, "Server", "", "DataDir"), "/x") << "reading stopped at a warning: " << tc.file;
  }
}

// Covers values that do not convert, and keys written without "=" whose type needs a value. The
// last row collects a warning for [Nowhere] before the bad MaxJobConc, yet the text puts the fatal
// error first and the warning after it.
TEST(IniReader, ValuesThatDoNotConvertStopTheReading) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"[Server]\nUseFIPSEncryption = maybe\n",
       "fatal:\nfailed to parse bool `maybe` at section \"Server\", variable \"UseFIPSEncryption\""},
      {"[Server]\nPackageCacheSize = 12kb\n",
       "fatal:\nfailed to parse \"12kb\" as int: extra characters \"kb\" at section \"Server\", variable "
       "\"PackageCacheSize\""},
      {"[Server]\nPackageCacheSize\n",
       "fatal:\nblank value not supported for type at section \"Server\", variable \"PackageCacheSize\""},
      {"[Server]\nDataDir\n", "fatal:\nblank value not supported for type at section \"Server\", variable \"DataDir\""},
      {"[Nowhere]\n[Builder \"b1\"]\nMaxJobConc = many\n",
       "fatal:\nfailed to parse \"many\" as int: expected integer at section \"Builder\", subsection \"b1\", variable "
       "\"MaxJobConc\"\nwarning:\ncan't store data at section \"Nowhere\""},
  };
  for (const auto& tc : cases) {
    Configuration c = NewDefaultConfiguration();
    // The row is wrapped between a key that must be kept and one that must not be reached. Listen
    // becomes :1 before the error and Address is still empty after it. The variable asks for :2,
    // so finding :1 also shows that a fatal error ends the read before the override pass.
    const std::string file = std::string("[HTTP]\nListen = :1\n") + tc.file + "[Server]\nAddress = later\n";
    Error err = Read(c, file, {{"VANTOR_HTTP_LISTEN", ":2"}});
    ASSERT_TRUE(err) << tc.file;
    EXPECT_EQ(err.Message(), tc.message);
    ASSERT_NE(AsIniProblems(err), nullptr);
    EXPECT_TRUE(AsIniProblems(err)->fatal);
    EXPECT_EQ(Get(c, "HTTP", "", "Listen"), ":1") << "keys before the error stay, overrides are not applied";
    EXPECT_EQ(Get(c, "Server", "", "Address"), "") << "reading stopped";
  }
}

// A syntax error comes from the parser, before items are matched to keys, so it has no "fatal:"
// heading and is not a problem list. Code that handles read errors must therefore expect
// AsIniProblems to give nullptr for an error that is real.
TEST(IniReader, SyntaxErrorsAreReturnedAsTheyAre) {
  Configuration c = NewDefaultConfiguration();
  // The C++ literal puts a\qb between the quotes in the file, and \q is not among the escapes the
  // value parser accepts.
  Error err = Read(c, "[Server]\nDataDir = \"a\\qb\"\n");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "bad config line 2: unknown escape sequence \"\\q\"");
  EXPECT_EQ(AsIniProblems(err), nullptr);
}

TEST(IniReader, ListsBooleansAndQuotedValues) {
  Configuration c = NewDefaultConfiguration();
  // Repeating a key appends to its list, and a key without "=" clears what was gathered: 3.18 is
  // added, dropped by the bare EnabledVersions, and 3.20 is then the only item. For a boolean the
  // bare key means true instead.
  Error err = Read(c,
                   "[Server]\nCustomHeader = X-A: 1\nCustomHeader = \"X-B: 2 ; not a comment\"\n"
                   "UseFIPSEncryption\n[Bioconductor]\nEnabledVersions = 3.18\nEnabledVersions\n"
                   "EnabledVersions = 3.20\n[EvictionPolicy \"cran\"]\nExceptions = \"^\\\\d+$\"\n");
  ASSERT_FALSE(err) << err.Message();
  // The quotes keep the semicolon from starting a comment, so the second header arrives whole.
  // ToText joins list items with a comma and no blank.
  EXPECT_EQ(Get(c, "Server", "", "CustomHeader"), "X-A: 1,X-B: 2 ; not a comment");
  EXPECT_EQ(Get(c, "Server", "", "UseFIPSEncryption"), "true");
  EXPECT_EQ(Get(c, "Bioconductor", "", "EnabledVersions"), "3.20") << "a key without a value empties a list";
  // Two levels of escaping are undone here: the C++ literal writes \\d into the file, and the
  // parser turns that into \d.
  EXPECT_EQ(Get(c, "EvictionPolicy", "cran", "Exceptions"), "^\\d+$");
}

TEST(IniReader, NewSubsectionsStartAsCopiesOfTheirTemplate) {
  Configuration c = NewDefaultConfiguration();
  // Taken before the read, because "default" must keep this value even though the template's
  // MaxJobConc changes to 7.
  const std::string before = Get(c, "Builder", "default", "MaxJobConc");
  // [Default_Builder] supplies the starting values of Builder subsections that do not exist yet.
  // "nightly" copies MaxJobConc 7 and then replaces the output directory; "empty" copies both
  // values and changes nothing.
  Error err = Read(c,
                   "[Default_Builder]\nMaxJobConc = 7\nDefaultOutputDir = /out\n"
                   "[Builder \"nightly\"]\nDefaultOutputDir = /nightly\n"
                   "[Builder \"default\"]\nDefaultOutputDir = /d\n"
                   "[Builder \"empty\"]\n"
                   "[S3Storage \"cache\"]\nBucket = b\n[S3Storage]\nBucket = unnamed\n");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Get(c, "Builder", "nightly", "MaxJobConc"), "7");
  EXPECT_EQ(Get(c, "Builder", "nightly", "DefaultOutputDir"), "/nightly");
  EXPECT_EQ(Get(c, "Builder", "empty", "DefaultOutputDir"), "/out") << "a header alone creates the subsection";
  EXPECT_EQ(Get(c, "Builder", "default", "MaxJobConc"), before) << "an existing subsection is filled in place";
  EXPECT_EQ(Get(c, "Builder", "default", "DefaultOutputDir"), "/d");
  EXPECT_EQ(Get(c, "S3Storage", "cache", "Bucket"), "b");
  // The subsection was made with Bucket alone, so its Region is still the empty starting value.
  EXPECT_EQ(Get(c, "S3Storage", "cache", "Region"), "");
  // A map section's header without quotes fills the entry whose name is empty, separate from
  // "cache".
  EXPECT_EQ(Get(c, "S3Storage", "", "Bucket"), "unnamed");
}

// One table of environments: each row is a file, the variables and the values that result.
TEST(IniReader, EnvironmentOverrides) {
  // One expected value, in the terms of Get: sub is empty for a plain section, and value may be
  // one of Get's marker texts.
  struct Want {
    const char* section;
    const char* sub;
    const char* key;
    const char* value;
  };
  struct Case {
    const char* name;
    const char* file;
    EnvMap env;
    std::vector<Want> want;
    // Null means the read must succeed, "*" accepts any error whatever its text, and anything else
    // must equal the message exactly.
    const char* error = nullptr;
  };
  // Subsection names keep their case inside a variable, so cache and CACHE are two entries, while
  // the other parts must be upper case. A named subsection is created on demand, but the unnamed
  // one is overridden just when the file made it. VANTOR_BUILDER_nightly_MAXJOBCONC sorts before
  // the template's variable, yet "nightly" still gets /t, so the template must be overridden
  // first. Lists split at commas and keep blanks, whereas booleans drop blanks and case before
  // matching: "Sure Thing" is reported as `surething`.
  const Case cases[] = {
      {"plain key", "", {{"VANTOR_SERVER_DATADIR", "/srv/data"}}, {{"Server", "", "DataDir", "/srv/data"}}},
      {"names are upper case", "", {{"vantor_server_datadir", "/x"}, {"VANTOR_Server_DataDir", "/y"}},
       {{"Server", "", "DataDir", "/var/lib/dravik"}}},
      {"lists append split items", "[Server]\nCustomHeader = X-0: 0\n",
       {{"VANTOR_SERVER_CUSTOMHEADER", "X-A: 1,X-B: 2"}, {"VANTOR_SERVER_CUSTOMHEADERS", "X-C: 3"}},
       {{"Server", "", "CustomHeader", "X-0: 0,X-A: 1,X-B: 2"}}},
      {"list items keep their blanks", "", {{"VANTOR_BIOCONDUCTOR_ENABLEDVERSIONS", "3.18, 3.19"}},
       {{"Bioconductor", "", "EnabledVersions", "3.18, 3.19"}}},
      {"booleans ignore blanks", "", {{"VANTOR_SERVER_USEFIPSENCRYPTION", " Yes "}},
       {{"Server", "", "UseFIPSEncryption", "true"}}},
      {"hexadecimal integers", "", {{"VANTOR_SERVER_PACKAGECACHESIZE", "0x4000"}},
       {{"Server", "", "PackageCacheSize", "16384"}}},
      {"negative hexadecimal", "", {{"VANTOR_DEFAULT_BUILDER_MAXJOBCONC", "-0x2"}},
       {{"Default_Builder", "", "MaxJobConc", "-2"}}},
      {"durations", "", {{"VANTOR_SERVER_READTIMEOUT", "2m"}}, {{"Server", "", "ReadTimeout", "2m0s"}}},
      {"subsection as written", "[S3Storage \"cache\"]\nRegion = r\n",
       {{"VANTOR_S3STORAGE_cache_BUCKET", "b1"}, {"VANTOR_S3STORAGE_CACHE_BUCKET", "b2"}},
       {{"S3Storage", "cache", "Bucket", "b1"},
        {"S3Storage", "cache", "Region", "r"},
        {"S3Storage", "CACHE", "Bucket", "b2"},
        {"S3Storage", "CACHE", "Region", ""}}},
      {"new subsection from the overridden template", "",
       {{"VANTOR_BUILDER_nightly_MAXJOBCONC", "5"}, {"VANTOR_DEFAULT_BUILDER_DEFAULTOUTPUTDIR", "/t"}},
       {{"Builder", "nightly", "MaxJobConc", "5"}, {"Builder", "nightly", "DefaultOutputDir", "/t"}}},
      {"unnamed subsection present", "[S3Storage]\nRegion = r\n", {{"VANTOR_S3STORAGE_BUCKET", "b"}},
       {{"S3Storage", "", "Bucket", "b"}}},
      {"unnamed subsection absent", "", {{"VANTOR_S3STORAGE_BUCKET", "b"}}, {{"S3Storage", "", "Bucket", "<no subsection>"}}},
      {"template-made policy", "", {{"VANTOR_EVICTIONPOLICY_cran_EXCEPTIONS", "^a,^b"}},
       {{"EvictionPolicy", "cran", "Exceptions", "^a,^b"}}},
      {"embedded keys have no variable", "",
       {{"VANTOR_OPENIDCONNECT_ISSUER", "https://i"}, {"VANTOR_OPENIDCONNECT_CLIENTID", "cid"}},
       {{"OpenIDConnect", "", "Issuer", ""}, {"OpenIDConnect", "", "ClientId", "cid"}}},
      {"warnings with overrides", "[HTTP]\nNope = 1\n", {{"VANTOR_HTTP_LISTEN", ":8080"}},
       {{"HTTP", "", "Listen", ":8080"}}, "warning:\ncan't store data at section \"HTTP\", variable \"Nope\""},
      {"duration without unit", "", {{"VANTOR_SERVER_READTIMEOUT", "2"}}, {}, "*"},
      {"bad boolean", "", {{"VANTOR_SERVER_USEFIPSENCRYPTION", "Sure Thing"}}, {},
       "failed to parse bool `surething`"},
      {"bad integer", "", {{"VANTOR_SERVER_PACKAGECACHESIZE", " 12 MB "}}, {},
       "failed to parse \"12 MB\" as int: extra characters \"MB\""},
      {"compound record", "", {{"VANTOR_OPENIDCONNECT_BASEOPENIDCONNECTCONFIG", "x"}}, {}, "unsupported type: struct"},
  };
  for (const auto& tc : cases) {
    // Names the row in a failure, since all rows share the same checks.
    SCOPED_TRACE(tc.name);
    Configuration c = NewDefaultConfiguration();
    Error err = Read(c, tc.file, tc.env);
    if (!tc.error) {
      EXPECT_FALSE(err) << err.Message();
    } else if (std::string_view(tc.error) == "*") {
      EXPECT_TRUE(err);
    } else {
      // An override that fails is returned bare, without the "fatal:" heading or the section and
      // variable that a bad file value carries. The row with an unknown file key does give the
      // list, because its override succeeded.
      EXPECT_EQ(err.Message(), tc.error);
    }
    // Runs for rows with an error too: a warning must not keep the Listen override from being
    // applied.
    for (const auto& w : tc.want) EXPECT_EQ(Get(c, w.section, w.sub, w.key), w.value) << w.section << "." << w.key;
  }
}

// Overrides are applied one by one and are not undone when a later one fails, so the record is
// left partly overridden.
TEST(IniReader, FailedOverrideKeepsEarlierOnes) {
  Configuration c = NewDefaultConfiguration();
  // In the map VANTOR_HTTP_LISTEN sorts before both Server variables, yet Listen keeps its
  // default. The order of application therefore does not come from the sorted variable names:
  // Server is handled first, DataDir succeeds, ReadTimeout fails, and HTTP is not reached.
  Error err = Read(c, "", {{"VANTOR_SERVER_DATADIR", "/d"}, {"VANTOR_HTTP_LISTEN", ":9"}, {"VANTOR_SERVER_READTIMEOUT", "x"}});
  ASSERT_TRUE(err);
  EXPECT_EQ(Get(c, "Server", "", "DataDir"), "/d");
  EXPECT_EQ(Get(c, "HTTP", "", "Listen"), ":4242") << "sections after the failure are not applied";
}

TEST(IniReader, FieldToEnvVar) {
  const SectionRow* s = FindSection("Server");
  ASSERT_NE(s, nullptr);
  // The result is the key's part alone; the prefix and the section name are not in it.
  EXPECT_EQ(FieldToEnvVar(*FindKey(*s, "CustomHeader")), "CUSTOMHEADER");
}

TEST(IniReader, FileByteOrderMark) {
  const testing::TempDir tmp;
  const std::filesystem::path dir = tmp.path();
  struct Case {
    const char* content;
    const char* datadir;
    bool ok;
  } cases[] = {
      {"\xEF\xBB\xBF[Server]\nDataDir = /bom\n", "/bom", true},
      {"[Server]\nDataDir = /plain\n", "/plain", true},
      {"x\n", "/var/lib/dravik", true},  // two bytes: consumed before the reader sees them
  };
  for (const auto& tc : cases) {
    const auto path = (dir / "f.ini").string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the file is read. Truncating matters because all rows reuse one path, and binary mode keeps
    // the bytes as given.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << tc.content;
    Configuration c = NewDefaultConfiguration();
    // This entry point uses the environment of the process, unlike Read above, so a
    // VANTOR_SERVER_DATADIR set where the tests run would change the result.
    Error err = ReadFileWithEnvInto(sync::Background(), path, "VANTOR", c);
    EXPECT_EQ(!err, tc.ok) << err.Message();
    EXPECT_EQ(Get(c, "Server", "", "DataDir"), tc.datadir);
  }
  Configuration c = NewDefaultConfiguration();
  Error err = ReadFileWithEnvInto(sync::Background(), (dir / "missing.ini").string(), "VANTOR", c);
  EXPECT_EQ(err.Message(), "open " + (dir / "missing.ini").string() + ": no such file or directory");
  Configuration d = NewDefaultConfiguration();
  // A directory gets as far as reading, hence "read" in the message where the missing file has
  // "open".
  EXPECT_EQ(ReadFileWithEnvInto(sync::Background(), dir.string(), "VANTOR", d).Message(), "read " + dir.string() + ": is a directory");
}

// Integers accept surrounding blanks, a sign and a 0x prefix, and an error quotes just the first
// extra word: "12 abc def" reports "abc". The two uint32 rows sit on either side of the limit,
// 4294967295 being accepted and 4294967296 refused.
TEST(KeyValueText, NumberAndBooleanFailures) {
  struct Case {
    const char* text;
    const char* type;  // "int", "uint32", "float64", "bool"
    const char* want;  // the value, or the error text
  } cases[] = {
      {"42", "int", "42"},
      {" -17 ", "int", "-17"},
      {"+5", "int", "5"},
      {"0x1F", "int", "31"},
      {"-0x10", "int", "-16"},
      {"0x", "int", "failed to parse \"0x\" as int: strconv.ParseInt: parsing \"0x\": invalid syntax"},
      {"", "int", "failed to parse \"\" as int: unexpected EOF"},
      {"abc", "int", "failed to parse \"abc\" as int: expected integer"},
      {"12 abc def", "int", "failed to parse \"12 abc def\" as int: extra characters \"abc\""},
      {"99999999999999999999", "int",
       "failed to parse \"99999999999999999999\" as int: strconv.ParseInt: parsing \"99999999999999999999\": value "
       "out of range"},
      {"4294967296", "uint32", "failed to parse \"4294967296\" as uint32: unsigned integer overflow on token 4294967296"},
      {"-1", "uint32", "failed to parse \"-1\" as uint32: expected integer"},
      {"4294967295", "uint32", "4294967295"},
      {"1.5", "float64", "1.5"},
      {"2e3", "float64", "2000"},
      {"1.5x", "float64", "failed to parse \"1.5x\" as float64: extra characters \"x\""},
      {"x", "float64", "failed to parse \"x\" as float64: strconv.ParseFloat: parsing \"\": invalid syntax"},
      {"On", "bool", "true"},
      {"NO", "bool", "false"},
      {"Maybe", "bool", "failed to parse bool `maybe`"},
  };
  for (const auto& tc : cases) {
    // Copied to a string so that the comparisons below look at the characters and not at pointers.
    const std::string type = tc.type;
    std::string got;
    if (type == "bool") {
      // Value and error text both go into one string, so a single comparison covers success and
      // failure and an unexpected error shows its message.
      auto r = ParseConfigBool(tc.text);
      got = r ? (*r ? "true" : "false") : r.error().Message();
    } else if (type == "float64") {
      auto r = ParseConfigFloat(tc.text);
      got = r ? fmt::format("{}", *r) : r.error().Message();
    } else {
      // The name appears in the error text, while the two bounds set the accepted range, so they
      // have to be changed together.
      auto r = type == "int" ? ParseConfigInt(tc.text, "int", INT64_MIN, INT64_MAX)
                             : ParseConfigInt(tc.text, "uint32", 0, UINT32_MAX);
      got = r ? fmt::format("{}", *r) : r.error().Message();
    }
    EXPECT_EQ(got, tc.want) << tc.type << " " << tc.text;
  }
}

}  // namespace
}  // namespace qv::config
