// The listing commands: list requirements, list distributions and list license-types.
#include "commands/listing_commands.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/shared_options.h"
#include "commands/shared_values.h"
#include "kinds/repo/repo_type.h"
#include "domain/licenses/license_types.h"
#include "formats/distros/binary_flavours.h"
#include "foundation/text/strings.h"
#include "foundation/util/join.h"

namespace qv::commands {

namespace {

// The variables only these commands bind; --repo is the listings' shared one.
struct ListingOptions {
  struct {
    std::string packages, distribution, release, version;
  } requirements;
  struct {
    bool current = false;
  } licenses;
};

// One instance serves the whole process. RegisterListingCommands hands out the addresses of its
// fields to the flags and the run functions read them after parsing, so the object has to stay at
// one place for as long as the command tree is used.
ListingOptions& Options() {
  static ListingOptions o;
  return o;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

Error RunListRequirements(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().requirements;
  return ListRequirements(cmd, **client, Shared().repo, o.packages, o.distribution, o.release, o.version);
}

Error RunListDistributions(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  return ListDistributions(cmd, **client);
}

Error RunListLicenseTypes(cli::Command& cmd, const cli::Args&) {
  return ListLicenseTypes(cmd.Out(), Options().licenses.current);
}

constexpr std::string_view kRequirementsExample =
    "  quvo list requirements --repo=[repo name] --packages=[comma-separated package names] "
    "--distribution=[distribution] --release=[release]\n"
    "    - List system requirements for a repo and a list of packages\n";

constexpr std::string_view kLicenseTypesLong =
    "Command to list package license types for package blocking. A license type is either a non-deprecated "
    "identifier from the SPDX License List or 'Unknown' for a license that is not found in that list. See "
    "https://spdx.org/licenses/ for the identifiers in detail.";

constexpr std::string_view kLicenseTypesExample =
    "  quvo list license-types\n"
    "    - List all license types\n"
    "  quvo list license-types --current\n"
    "    - List only the license types used by packages\n";

}  // namespace

// Groups the releases by distribution, then builds both texts in one pass over the map, so that
// distributions come in the same order in each. Rows redhat 9, redhat 10 and ubuntu 24.04 give
// "One of 'redhat' or 'ubuntu'." and "'10' or '9' for 'redhat'; '24.04' for 'ubuntu'."
DistroUsage distroUsageOf(const std::vector<distros::Distro>& rows) {
  // Keyed by the quoted name, so that the map's byte order is the order of the quoted forms.
  std::map<std::string, std::vector<std::string>> releases;
  // The map entry is created by the first row that passes the test, so a distribution with no
  // usable row is not named at all and no name ends up with an empty release list.
  for (const distros::Distro& d : rows)
    if (!d.Hidden && d.SysReqsEnabled) releases[Quoted(d.Distribution)].push_back(Quoted(d.Release));
  std::vector<std::string> names, parts;
  for (auto& [name, quoted] : releases) {
    // This compares text, not numbers: '10' comes before '8' because the character 1 sorts before
    // 8.
    std::sort(quoted.begin(), quoted.end());
    names.push_back(name);
    parts.push_back(util::OxfordCommaJoinOr(quoted) + " for " + name);
  }
  return {"The OS distribution for system requirements. One of " + util::OxfordCommaJoinOr(names) + ".",
          "The OS release for system requirements. " + text::Join(parts, "; ") + "."};
}

DistroUsage getDistroUsage() { return distroUsageOf(Distros()->All()); }

// Works in two requests: the first looks up the repository, the second asks for the requirements.
// The whole repository is chosen only when packages is exactly "*"; any other text is split at
// commas, so "curl,xml2" asks for two names and a star inside a longer list is sent as one of the
// names.
Error ListRequirements(cli::Command& cmd, operations::AdminClient& client, const std::string& repo,
                       const std::string& packages, const std::string& distribution, const std::string& release,
                       const std::string& bioc_version) {
  // These checks come before the requests below, and the first missing option is the one reported.
  if (repo.empty()) return Error::New("The list requirements command requires the --repo flag.");
  if (packages.empty()) return Error::New("The list requirements command requires the --packages flag.");
  if (distribution.empty()) return Error::New("The list requirements command requires the --distribution flag.");
  if (release.empty()) return Error::New("The list requirements command requires the --release flag.");
  // The record is needed for its type, which decides whether a version is required. A failed
  // lookup ends the command with the lookup's own error.
  Result<records::RepoRecord> found = client.RepoGetByName(Ctx(), repo);
  if (!found) return found.error();
  // Other repository types may leave the version empty; if one is given, it is still passed on
  // with the request.
  if (found->Type == repo::kBioconductor && bioc_version.empty())
    return Error::New("You must provide a --version for Bioconductor repos.");
  // The distribution and release go as given: the server knows which it serves.
  Result<sysreqs::RepoSystemReqsResult> result =
      packages == "*" ? client.RepoSysreqsAll(Ctx(), repo, distribution, release, bioc_version)
                      : client.RepoSysreqs(Ctx(), repo, text::Split(packages, ","), distribution, release, bioc_version);
  if (!result) return result.error();
  return PrintSystemRequirements(*result, cmd.Out());
}

Error PrintSystemRequirements(const sysreqs::RepoSystemReqsResult& result, std::ostream& out) {
  if (JSONOutput()) return PrintDocument(out, result.Requirements);
  std::string text = "# System Requirements\n";
  // An extra command may fill just one of its two texts, so empty strings are dropped here;
  // otherwise each would leave a blank line in the output.
  auto line = [&text](const std::string& s) {
    if (!s.empty()) text += s + "\n";
  };
  for (const sysreqs::RepoSystemReqs& p : result.Requirements) {
    // The heading is written before the commands are looked at, so a package without commands
    // still shows up by name.
    text += "\n# " + p.PackageName + " requirements:\n";
    const sysreqs::SystemReqs& r = p.Requirements;
    // The three loops keep the order in which the steps are to run: before, install, after. Within
    // one entry the command precedes its script, so an entry with command "apt-get update" and
    // script "pre.sh" prints those two lines in that order before the next entry starts.
    for (const sysreqs::ExtraCommand& c : r.PreCommands) line(c.Command), line(c.Script);
    for (const std::string& s : r.InstallScripts) line(s);
    for (const sysreqs::ExtraCommand& c : r.PostCommands) line(c.Command), line(c.Script);
  }
  return Print(out, text);
}

Error ListDistributions(cli::Command& cmd, operations::AdminClient& client) {
  Result<operations::Status> status = client.Status(Ctx());
  if (!status) return status.error();
  // The JSON test comes before the test for an empty list, so the sentence about no distributions
  // cannot end up in JSON output. The two forms reduce the same status list through different
  // functions, so a change to one does not carry over to the other.
  if (JSONOutput()) return PrintJSON(cmd.Out(), distros::UniqueBinaryDistros(status->BinaryDistros.items()));
  const std::vector<std::string> names = distros::UniqueDistroBinaryUrl(status->BinaryDistros.items());
  if (names.empty()) return Print(cmd.Out(), "No binary distributions available.\n");
  // The separator carries the indentation of the second and later names; the first gets its own
  // from the heading text.
  return Print(cmd.Out(), "Binary distributions:\n  " + text::Join(names, "\n  ") + "\n");
}

Error ListLicenseTypes(std::ostream& out, bool current) {
  const std::vector<std::string> types = current ? licenses::ListCurrentLicenseTypes() : licenses::ListAllLicenseTypes();
  if (JSONOutput()) return PrintJSON(out, types);
  std::string text;
  // Every line ends in a newline, the last one too, and an empty list gives empty text.
  for (const std::string& t : types) text += t + "\n";
  return Print(out, text);
}

// Binds each command's run function, help and flags to its node in the tree. The flags keep
// pointers into Options() and Shared(), which is how the parsed values reach the run functions
// without being passed as arguments.
void RegisterListingCommands(CommandTree& tree) {
  ListingOptions& o = Options();

  cli::Command& req = tree.At("list requirements");
  req.run = RunListRequirements;
  req.example = std::string(kRequirementsExample);
  cli::FlagSet& rf = req.Flags();
  rf.String(&Shared().repo, "repo", 0, "", "The name of the repo.");
  rf.String(&o.requirements.packages, "packages", 0, "",
            "A comma-separated list of package names for system requirements. Use '*' to list all requirements, but "
            "be aware that this could take a while to generate.");
  // The distributions list is built only when help or completion shows these texts.
  rf.String(&o.requirements.distribution, "distribution", 0, "", "")
      .SetUsageSource([] { return getDistroUsage().distribution; });
  // The fixed usage text is left empty because the callback supplies it. Each callback builds both
  // texts and keeps the one it needs.
  rf.String(&o.requirements.release, "release", 0, "", "").SetUsageSource([] { return getDistroUsage().release; });
  rf.String(&o.requirements.version, "version", 0, "", "The Bioconductor version to use. For Bioconductor repos only.");

  cli::Command& dist = tree.At("list distributions");
  dist.run = RunListDistributions;
  dist.example = "  quvo list distributions\n    - List available distributions for binaries\n";

  cli::Command& lic = tree.At("list license-types");
  lic.run = RunListLicenseTypes;
  lic.long_help = std::string(kLicenseTypesLong);
  lic.example = std::string(kLicenseTypesExample);
  lic.Flags().Bool(&o.licenses.current, "current", 0, false, "List only current license types used by packages");
}

}  // namespace qv::commands
