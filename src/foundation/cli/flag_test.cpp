#include "foundation/cli/flag.h"

#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/cli/strconv.h"

namespace qv::cli {
namespace {

// A small option set of every kind, fresh per case.
struct Options {
  bool verbose = false, quiet = false, all = false;
  int64_t count = 0;
  int64_t offset = 0;
  uint64_t id = 0;
  double ratio = 0;
  std::string output, name;
  std::vector<std::string> nodes;
  FlagSet set;

  Options() {
    set.Bool(&verbose, "verbose", 'v', false, "");
    set.Bool(&quiet, "quiet", 'q', false, "");
    set.Bool(&all, "all", 'a', true, "");
    set.Int(&count, "count", 'n', 100, "");
    set.Int64(&offset, "offset", 0, 0, "");
    set.Uint64(&id, "transaction-id", 0, 0, "");
    set.Float64(&ratio, "ratio", 0, 0.5, "");
    set.String(&output, "output-format", 'o', "human", "");
    set.String(&name, "name", 0, "", "");
    set.StringList(&nodes, "nodes", 0, {"default"}, "");
  }
  std::vector<Flag*> View() {
    std::vector<Flag*> v;
    for (auto& f : set.flags()) v.push_back(f.get());
    return v;
  }
};

struct ParseCase {
  std::vector<std::string> args;
  std::string error;                  // empty: success
  std::vector<std::string> positional;
  std::function<void(const Options&)> check;
};

TEST(ParseFlags, Forms) {
  const std::vector<ParseCase> cases = {
      {{"--verbose"}, "", {}, [](auto& o) { EXPECT_TRUE(o.verbose); }},
      {{"--name=x", "--count", "7"}, "", {}, [](auto& o) { EXPECT_EQ(o.name, "x"); EXPECT_EQ(o.count, 7); }},
      {{"--name", "-x"}, "", {}, [](auto& o) { EXPECT_EQ(o.name, "-x"); }},
      {{"--name", "--"}, "", {}, [](auto& o) { EXPECT_EQ(o.name, "--"); }},
      {{"--name="}, "", {}, [](auto& o) { EXPECT_EQ(o.name, ""); }},
      {{"--name=a=b"}, "", {}, [](auto& o) { EXPECT_EQ(o.name, "a=b"); }},
      // A switch never takes the next word.
      {{"--verbose", "false"}, "", {"false"}, [](auto& o) { EXPECT_TRUE(o.verbose); }},
      {{"--all=false", "--verbose=true"}, "", {}, [](auto& o) { EXPECT_FALSE(o.all); EXPECT_TRUE(o.verbose); }},
      {{"--all=0"}, "", {}, [](auto& o) { EXPECT_FALSE(o.all); }},
      {{"-vq"}, "", {}, [](auto& o) { EXPECT_TRUE(o.verbose); EXPECT_TRUE(o.quiet); }},
      {{"-vqojson"}, "", {}, [](auto& o) { EXPECT_TRUE(o.quiet); EXPECT_EQ(o.output, "json"); }},
      {{"-vo", "json"}, "", {}, [](auto& o) { EXPECT_EQ(o.output, "json"); }},
      {{"-o=json"}, "", {}, [](auto& o) { EXPECT_EQ(o.output, "json"); }},
      {{"-o", "-v"}, "", {}, [](auto& o) { EXPECT_EQ(o.output, "-v"); EXPECT_FALSE(o.verbose); }},
      {{"-a=false"}, "", {}, [](auto& o) { EXPECT_FALSE(o.all); }},
      {{"-n8"}, "", {}, [](auto& o) { EXPECT_EQ(o.count, 8); }},
      // "int" options are 64-bit.
      {{"--count=3000000000"}, "", {}, [](auto& o) { EXPECT_EQ(o.count, 3000000000); }},
      {{"-n", "-9223372036854775808"}, "", {}, [](auto& o) { EXPECT_EQ(o.count, INT64_MIN); }},
      // Positionals may come between options; "-" alone is a positional; "--" ends the options.
      {{"one", "--verbose", "two", "-", "--", "--quiet", "-v"}, "", {"one", "two", "-", "--quiet", "-v"},
       [](auto& o) { EXPECT_TRUE(o.verbose); EXPECT_FALSE(o.quiet); }},
      {{"--count=0x1f", "--offset=-9_000", "--transaction-id=0b101"}, "", {},
       [](auto& o) { EXPECT_EQ(o.count, 31); EXPECT_EQ(o.offset, -9000); EXPECT_EQ(o.id, 5u); }},
      {{"--ratio=1e3"}, "", {}, [](auto& o) { EXPECT_EQ(o.ratio, 1000); }},
      {{"--transaction-id=18446744073709551615"}, "", {}, [](auto& o) { EXPECT_EQ(o.id, UINT64_MAX); }},
      // Lists: the first occurrence replaces the default, later ones append; values split like CSV.
      {{"--nodes=a,b", "--nodes", "c", "--nodes=\"d,e\""}, "", {},
       [](auto& o) { EXPECT_EQ(o.nodes, (std::vector<std::string>{"a", "b", "c", "d,e"})); }},
      {{}, "", {}, [](auto& o) { EXPECT_EQ(o.nodes, std::vector<std::string>{"default"}); EXPECT_EQ(o.count, 100); }},
      {{"--nodes="}, "", {}, [](auto& o) { EXPECT_TRUE(o.nodes.empty()); }},
      // Errors.
      {{"--bogus"}, "unknown flag: --bogus", {}, nullptr},
      {{"--bogus=1"}, "unknown flag: --bogus", {}, nullptr},
      {{"-vx"}, "unknown shorthand flag: 'x' in -vx", {}, nullptr},
      {{"--name"}, "flag needs an argument: --name", {}, nullptr},
      {{"-o"}, "flag needs an argument: 'o' in -o", {}, nullptr},
      {{"---x"}, "bad flag syntax: ---x", {}, nullptr},
      {{"--=x"}, "bad flag syntax: --=x", {}, nullptr},
      {{"--count=abc"},
       "invalid argument \"abc\" for \"-n, --count\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax", {},
       nullptr},
      {{"--count=9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"-n, --count\" flag: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range",
       {}, nullptr},
      // A non-ASCII letter is shown whole.
      {{"-v\xc3\xa9"}, "unknown shorthand flag: '\xc3\xa9' in -v\xc3\xa9", {}, nullptr},
      {{"-\xe2\x82\xac"}, "unknown shorthand flag: '\xe2\x82\xac' in -\xe2\x82\xac", {}, nullptr},
      {{"--transaction-id=-1"},
       "invalid argument \"-1\" for \"--transaction-id\" flag: strconv.ParseUint: parsing \"-1\": invalid syntax", {},
       nullptr},
      {{"--all=yes"}, "invalid argument \"yes\" for \"-a, --all\" flag: strconv.ParseBool: parsing \"yes\": invalid "
                      "syntax",
       {}, nullptr},
      {{"--ratio=x1"},
       "invalid argument \"x1\" for \"--ratio\" flag: strconv.ParseFloat: parsing \"x1\": invalid syntax", {},
       nullptr},
      {{"--nodes=a\"b"},
       "invalid argument \"a\"b\" for \"--nodes\" flag: parse error on line 1, column 2: bare \" in non-quoted field",
       {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Options o;
    std::ostringstream err;
    auto got = ParseFlags(o.View(), c.args, err);
    if (!c.error.empty()) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().Message(), c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().Message();
    EXPECT_EQ(*got, c.positional);
    if (c.check) c.check(o);
  }
}

TEST(ParseFlags, ChangedOnlyForGivenOptions) {
  Options o;
  std::ostringstream err;
  ASSERT_TRUE(ParseFlags(o.View(), {"--count=100", "-v"}, err).ok());
  EXPECT_TRUE(o.set.Lookup("count")->changed());  // given, even with the default value
  EXPECT_TRUE(o.set.Lookup("verbose")->changed());
  EXPECT_FALSE(o.set.Lookup("quiet")->changed());
  EXPECT_FALSE(o.set.Lookup("name")->changed());
}

TEST(ParseFlags, SharedVariableLastGivenWins) {
  std::string version;
  FlagSet set;
  set.String(&version, "version", 0, "", "");
  Flag& source = set.String(&version, "source", 0, "", "");
  source.deprecated = "use --version.";
  std::vector<Flag*> view{set.flags()[0].get(), set.flags()[1].get()};
  for (auto [args, want] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--version=3.11", "--source=3.12"}, "3.12"}, {{"--source=3.12", "--version=3.11"}, "3.11"}}) {
    std::ostringstream err;
    ASSERT_TRUE(ParseFlags(view, args, err).ok());
    EXPECT_EQ(version, want);
    EXPECT_EQ(err.str(), "Flag --source has been deprecated, use --version.\n");
  }
}

TEST(Flag, UsageSourceRunsOnFirstAskOnly) {
  std::string release;
  FlagSet set;
  Flag& f = set.String(&release, "release", 0, "", "placeholder");
  int made = 0;
  f.SetUsageSource([&made] { return "made " + std::to_string(++made); });
  std::ostringstream err;
  ASSERT_TRUE(ParseFlags({&f}, {"--release=7"}, err));
  EXPECT_EQ(made, 0);  // parsing does not need the text
  EXPECT_EQ(f.usage(), "made 1");
  EXPECT_EQ(f.usage(), "made 1");
}

TEST(Strconv, EdgeForms) {
  EXPECT_EQ(*ParseInt64("0o17"), 15);
  EXPECT_EQ(*ParseInt64("017"), 15);
  EXPECT_EQ(*ParseInt64("-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(ParseInt64("9223372036854775808").error().Message(),
            "strconv.ParseInt: parsing \"9223372036854775808\": value out of range");
  EXPECT_FALSE(ParseInt64("1__0").ok());
  EXPECT_FALSE(ParseInt64("_1").ok());
  EXPECT_FALSE(ParseInt64("").ok());
  EXPECT_FALSE(ParseInt64("08").ok());
  EXPECT_FALSE(ParseUint64("+1").ok());
  EXPECT_EQ(*ParseFloat64("-Inf"), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(*ParseFloat64("NaN")));
  EXPECT_EQ(*ParseFloat64("0x1p-2"), 0.25);
  EXPECT_EQ(*ParseFloat64("1_000.5"), 1000.5);
  EXPECT_FALSE(ParseFloat64(" 1").ok());
  EXPECT_FALSE(ParseFloat64("0x1.8").ok());
  EXPECT_FALSE(ParseFloat64("1e").ok());
  EXPECT_EQ(ParseFloat64("1e400").error().Message(), "strconv.ParseFloat: parsing \"1e400\": value out of range");
}

// Callers tell a value too large from one badly written by the error's kind, not by its words.
TEST(Strconv, OutOfRangeIsAKind) {
  EXPECT_TRUE(IsOutOfRange(ParseInt64("9223372036854775808").error()));
  EXPECT_TRUE(IsOutOfRange(ParseUint64("18446744073709551616").error()));
  EXPECT_TRUE(IsOutOfRange(Wrap(ParseFloat64("1e400").error(), "reading")));
  EXPECT_FALSE(IsOutOfRange(ParseInt64("12x").error()));
  EXPECT_FALSE(IsOutOfRange(ParseFloat64("1e").error()));
  EXPECT_FALSE(IsOutOfRange(Error::New("strconv.ParseInt: parsing \"9\": value out of range")));
}

}  // namespace
}  // namespace qv::cli
