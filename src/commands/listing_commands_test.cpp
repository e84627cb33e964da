/*
 * Pins the usage texts built from distribution rows and both output forms of
 * PrintSystemRequirements. Row and Package build small inputs, and Printed runs the printer under
 * a named format and returns what it wrote. Whole strings are compared, so order, blank lines and
 * punctuation all matter. The case over the built-in distributions reads the process's own list,
 * so its expected texts have to change together with that list.
 */
#include "commands/listing_commands.h"

#include <sstream>

#include <gtest/gtest.h>

#include "commands/process.h"
#include "commands/printed_output_test_support.h"

namespace qv::commands {
namespace {

using sysreqs::ExtraCommand;
using sysreqs::RepoSystemReqs;
using sysreqs::RepoSystemReqsResult;

// The defaults describe a row that is visible and has system requirements, so a case passes a flag
// only where it departs from that.
distros::Distro Row(std::string distribution, std::string release, bool sysreqs = true, bool hidden = false) {
  distros::Distro d;
  // Built before the two moves below, which may leave the arguments empty.
  d.Name = distribution + release;
  d.Distribution = std::move(distribution);
  d.Release = std::move(release);
  d.SysReqsEnabled = sysreqs;
  d.Hidden = hidden;
  return d;
}

TEST(DistroUsage, QuotedFormsInByteOrder) {
  // Each case holds just the part of the texts that varies. The last one, with no rows, fixes what
  // remains when both lists are empty.
  const struct {
    std::vector<distros::Distro> rows;
    std::string distribution, release;
  } cases[] = {
      {{Row("ubuntu", "24.04"), Row("redhat", "9"), Row("redhat", "10"), Row("redhat", "8")},
       "One of 'redhat' or 'ubuntu'.", "'10', '8', or '9' for 'redhat'; '24.04' for 'ubuntu'."},
      // Hidden rows and rows without system requirements offer nothing.
      {{Row("sle", "15.6"), Row("sle", "12", false), Row("debian", "11", true, true), Row("debian", "12")},
       "One of 'debian' or 'sle'.", "'12' for 'debian'; '15.6' for 'sle'."},
      // The quote sorts before letters, so a name that extends another comes after it.
      {{Row("rocky", "9"), Row("rockylinux", "9"), Row("a", "1")}, "One of 'a', 'rocky', or 'rockylinux'.",
       "'1' for 'a'; '9' for 'rocky'; '9' for 'rockylinux'."},
      {{}, "One of .", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distribution);
    DistroUsage u = distroUsageOf(c.rows);
    // The constant opening sentences are added here, so a change of their wording touches these
    // two lines and the built-in case below.
    EXPECT_EQ(u.distribution, "The OS distribution for system requirements. " + c.distribution);
    EXPECT_EQ(u.release, "The OS release for system requirements. " + c.release);
  }
}

TEST(DistroUsage, BuiltInDistributions) {
  DistroUsage u = getDistroUsage();
  EXPECT_EQ(u.distribution,
            "The OS distribution for system requirements. One of 'centos', 'debian', 'opensuse', 'redhat', "
            "'rockylinux', 'sle', or 'ubuntu'.");
  // Covers the joining by list length: one release stands alone ('7'), two take "or" without a
  // comma ('12' or '13'), and four take commas with one before the "or". The order '10', '7', '8',
  // '9' again shows sorting by text.
  EXPECT_EQ(u.release,
            "The OS release for system requirements. '7' for 'centos'; '12' or '13' for 'debian'; '15.6' for "
            "'opensuse'; '10', '7', '8', or '9' for 'redhat'; '10' or '9' for 'rockylinux'; '15.6' for 'sle'; "
            "'22.04' or '24.04' for 'ubuntu'.");
}

std::string Printed(const std::string& format, const RepoSystemReqsResult& result) {
  // Sets the format for the call below, since PrintSystemRequirements takes no format argument.
  Format f(format);
  std::ostringstream out;
  EXPECT_FALSE(PrintSystemRequirements(result, out));
  return out.str();
}

RepoSystemReqs Package(std::string name, sysreqs::SystemReqs reqs) { return {std::move(name), std::move(reqs)}; }

// The braces follow the member order of the structs, which differs from the printed order. In a
// package they hold system packages, install scripts, commands before and commands after; in an
// ExtraCommand the script comes first and the command second. So {"pre.sh", "apt-get update"}
// prints "apt-get update" and then "pre.sh".
TEST(PrintSystemRequirements, HumanCommandsInInstallOrder) {
  const struct {
    std::string name;
    RepoSystemReqsResult result;
    std::string out;
  } cases[] = {
      {"none", {}, "# System Requirements\n"},
      {"only system packages",
       {json::List<RepoSystemReqs>{Package("xml2", {{"libxml2-dev"}, {}, {}, {}})}},
       "# System Requirements\n\n# xml2 requirements:\n"},
      {"every kind, empty texts skipped",
       {json::List<RepoSystemReqs>{
           Package("curl",
                   {{"libcurl4-openssl-dev"},
                    {"apt-get install -y libcurl4-openssl-dev", ""},
                    {ExtraCommand{"pre.sh", "apt-get update"}, ExtraCommand{"", "add-apt-repository x"}},
                    {ExtraCommand{"post.sh", ""}}}),
           Package("rJava", {{}, {}, {}, {ExtraCommand{"", "R CMD javareconf"}}})}},
       "# System Requirements\n"
       "\n# curl requirements:\napt-get update\npre.sh\nadd-apt-repository x\n"
       "apt-get install -y libcurl4-openssl-dev\npost.sh\n"
       "\n# rJava requirements:\nR CMD javareconf\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Printed("human", c.result), c.out);
  }
}

TEST(PrintSystemRequirements, JSONIsTheListAlone) {
  // A list that was not filled is null and an explicitly empty one is [], and the printer must
  // keep them apart.
  EXPECT_EQ(Printed("json", {}), "null\n");
  EXPECT_EQ(Printed("json", {json::List<RepoSystemReqs>::Empty()}), "[]\n");
  // Package a has no system packages and no commands after, and the keys for these are absent from
  // the output, as is the empty script of its one command. Package b has nothing at all, yet keeps
  // its "requirements" key with an empty object.
  RepoSystemReqsResult one{json::List<RepoSystemReqs>{
      Package("a", {{}, {"s<1>"}, {ExtraCommand{"", "c"}}, {}}), Package("b", {})}};
  EXPECT_EQ(Printed("json", one),
            "[\n"
            "  {\n"
            "    \"name\": \"a\",\n"
            "    \"requirements\": {\n"
            "      \"install_scripts\": [\n"
            "        \"s\\u003c1\\u003e\"\n"
            "      ],\n"
            "      \"pre_install\": [\n"
            "        {\n"
            "          \"command\": \"c\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  },\n"
            "  {\n"
            "    \"name\": \"b\",\n"
            "    \"requirements\": {}\n"
            "  }\n"
            "]\n");
}

}  // namespace
}  // namespace qv::commands
