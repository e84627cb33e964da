// The repository and subscription commands: create repo, edit repo, list repos, subscribe,
// unsubscribe, reorder, list packages, list bioconductor versions, list, info and ashes.
#include "commands/repo_commands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/repo_printers.h"
#include "commands/shared_options.h"
#include "commands/source_printers.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"

namespace qv::commands {

namespace {

using records::RepoRecord;
using records::SourceRecord;

// The variables only these commands bind, one per meaning; --repo (and create repo's --name),
// edit's --name and --new-name and --succeed-on-existing are in shared_options.h.
struct RepoOptions {
  std::string source;       // --source: list repos, subscribe, unsubscribe, list packages, info
  std::string version;      // --version: the Bioconductor release of subscribe and list packages
  std::string description;  // --description of create repo and edit repo
  // False here can mean "not given" or "given as false"; RequestedAuth tells the two apart, so
  // handlers read the setting through it.
  bool authenticated = false;
  std::string type;  // create repo
  // Read by RunEditRepo alone. The value of hide counts only when the flag was given; otherwise
  // the repository keeps its current visibility.
  struct {
    bool clear_description = false, hide = false;
  } edit;
  std::vector<std::string> sources;  // reorder
  // The zeros are only the state before registration: the flags of list packages bring in 100 for
  // count and 1 for page, and ListPackages refuses anything below 1.
  struct {
    std::string search;
    int64_t count = 0, page = 0;
  } packages;
  std::string package;  // ashes
};

// The one instance for the process. RegisterRepoCommands gives the flags pointers to its fields
// and the handlers read them later, so it has to outlive both; a static does.
RepoOptions& Options() {
  static RepoOptions o;
  return o;
}

constexpr std::string_view kAuthenticatedVSXWarning =
    "Warning: VS Code-based editors (Tessary, VS Code) do not support authenticated extensions galleries. Users "
    "will not be able to install extensions from this repository using standard editor workflows. Consider using "
    "network-level controls (firewall, VPN) instead.\n";

// --authenticated as the request carries it: absent unless the command line gave it, so that the
// server keeps (or chooses) the setting.
std::optional<bool> RequestedAuth(const cli::Command& cmd) {
  // Without the flag the result is empty, with --authenticated=false it holds false, and with
  // --authenticated it holds true. Returning the plain bool would turn an edit that never mentions
  // the flag into a request to switch authentication off.
  if (!cmd.Changed("authenticated")) return std::nullopt;
  return Options().authenticated;
}

// Looks at the command line and not at the stored setting: editing the description of a VSX repo
// that already requires authentication prints nothing. The text goes to the command's error
// stream, which keeps it out of the printed record.
void WarnIfAuthenticatedVSX(const cli::Command& cmd, repo::RepoType kind) {
  if (kind == repo::kVSX && RequestedAuth(cmd).value_or(false)) cmd.Err() << kAuthenticatedVSXWarning;
}

// Checks the name and type locally, sends one create request and prints the record the server
// returns. A failed create goes to SucceedOnExisting together with the flag and the text to show,
// and its result becomes the result of the command.
Error RunCreateRepo(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  // The --name flag of create repo is bound to the same variable as --repo of the other commands;
  // edit repo uses edit_name instead.
  const std::string& name = Shared().repo;
  if (name.empty()) return Error::New("To create please use the --name flag.");
  if (name.find(' ') != std::string::npos) return Error::New("Names cannot contain spaces.");

  // Lower case makes "Python" and "PYTHON" choose the same kind. An empty type is the flag's
  // default and means R, so leaving --type out and giving --type=r send the same request.
  const std::string type = text::ToLower(Options().type);
  // Has no initial value: each branch below either sets it or returns, and a new branch must do
  // the same before the create call reads it.
  repo::RepoType kind;
  if (type.empty() || type == "r") kind = repo::kR;
  else if (type == "python") kind = repo::kPython;
  else if (type == "bioconductor") kind = repo::kBioconductor;
  else if (type == "vsx") kind = repo::kVSX;
  else return Error::New("Repository type must be one of 'r', 'bioconductor', 'python', or 'vsx'.");

  Result<RepoRecord> created = (*client)->RepoCreate(Ctx(), name, Options().description, kind, RequestedAuth(cmd));
  if (!created)
    return SucceedOnExisting(Shared().succeed_on_existing, created.error(), cmd.Out(),
                             "Repo '" + name + "' already exists.");
  // Runs after the server has accepted the repo, so a refused create gives no warning about a
  // repository that was not made.
  WarnIfAuthenticatedVSX(cmd, kind);
  // A null source list prints the repo alone; RunInfo passes the list it has fetched.
  return PrintRepoInfo(cmd.Out(), *created, nullptr);
}

// Reads the record, overlays the given options, sends the result back and reads the record again
// for printing. Name, description and visibility are sent in full each time, while authentication
// is sent only when given.
Error RunEditRepo(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const RepoOptions& o = Options();
  const std::string& name = Shared().edit_name;
  const std::string& new_name_option = Shared().edit_new_name;
  if (name.empty()) return Error::New("To edit a repo, please use the --name flag.");
  // Tests the text, not whether the flag was given, so --description="" counts as absent: by
  // itself it keeps the old description, and beside --clear-description it is no conflict.
  // Emptying the text therefore takes --clear-description.
  if (!o.description.empty() && o.edit.clear_description)
    return Error::New("Cannot use both the --description and --clear-description flags when updating a repo.");
  // Looked up first: a missing repository is reported before anything changes, and what the
  // options leave alone is sent back as it is.
  Result<RepoRecord> current = (*client)->RepoGetByName(Ctx(), name);
  if (!current) return current.error();

  // Without --new-name the current name is sent as the new one, which leaves the name as it was.
  const std::string new_name = new_name_option.empty() ? current->Name : new_name_option;
  std::string description;
  // With --clear-description the string stays empty and that is what is sent. Otherwise a given
  // text wins, and without one the stored text is sent back; dropping that fallback would erase
  // the description on an edit that only sets --hide.
  if (!o.edit.clear_description) description = o.description.empty() ? current->Description.String : o.description;
  // Goes by whether the flag was given, because false is a real request: --hide=false shows a
  // hidden repo, while no flag keeps it hidden.
  const bool hidden = cmd.Changed("hide") ? o.edit.hide : current->Hidden;
  // The first name finds the repository and the second is the one it gets, so the two must not be
  // swapped.
  if (Error err = (*client)->RepoEdit(Ctx(), name, new_name, description, hidden, RequestedAuth(cmd))) return err;
  // The kind comes from the record read before the edit; the edit request carries no type.
  WarnIfAuthenticatedVSX(cmd, current->Type);

  // RepoEdit returns only an error, so the record to print is fetched again, under the new name,
  // since after a rename the old one no longer names this repository.
  Result<RepoRecord> edited = (*client)->RepoGetByName(Ctx(), new_name);
  if (!edited) return edited.error();
  // A record with id 0 is taken as nothing to show: the edit has succeeded and the command ends
  // without output.
  if (edited->Id == 0) return {};
  return PrintRepoInfo(cmd.Out(), *edited, nullptr);
}

Error RunListRepos(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const std::string& source = Options().source;
  // The filter is left to the server: an empty --source asks for the whole list, a given one for
  // the repos holding that source.
  Result<std::vector<RepoRecord>> repos = source.empty() ? (*client)->RepoList(Ctx())
                                                         : (*client)->RepoGetBySourceName(Ctx(), source);
  if (!repos) return repos.error();
  // No match is an error only when a source was named. An unfiltered empty list goes on to
  // PrintRepos and is a normal result.
  if (!source.empty() && repos->empty())
    return Errorf("Unable to locate any repos containing the source '{}'.", source);
  return PrintRepos(cmd.Out(), *repos);
}

// Checks the flags before it asks for the client, so a missing --source is reported even where no
// connection can be set up; RunUnsubscribe and RunReorder do it the other way round.
Error RunSubscribe(cli::Command& cmd, const cli::Args&) {
  const RepoOptions& o = Options();
  const std::string& repo_name = Shared().repo;
  if (o.source.empty() || repo_name.empty()) return Error::New("To subscribe use the --source and --repo flags.");
  auto client = Client();
  if (!client) return client.error();
  operations::AdminClient& c = **client;

  // CRAN and the release-named Bioconductor sources are the server's own and need no lookup.
  if (o.source != "cran" && !source::MatchBiocSourceName(o.source)) {
    // Fetched for its type, which decides whether --version is needed, and to report an unknown
    // source before the repository is touched.
    Result<SourceRecord> found = c.SourceGetByName(Ctx(), o.source);
    if (!found) return found.error();
    // Reached only for looked-up sources; for the names that skip the lookup, an empty version
    // goes to the server as it is.
    if ((found->Type == source::kBioconductor || found->Type == source::kBioconductorInternal) && o.version.empty())
      return Error::New("The --version flag is required for Bioconductor sources.");
  }
  Result<RepoRecord> repo = c.RepoGetByName(Ctx(), repo_name);
  if (!repo) return repo.error();
  // Refused here by the repository's type, before the append is sent.
  if (repo->Type == repo::kBioconductor) return Error::New("Bioconductor repos cannot subscribe to sources.");

  Result<RepoRecord> appended = c.RepoAppendSource(Ctx(), repo_name, o.source, o.version);
  // As in RunCreateRepo, the failed request and the flag are handed over together, and nothing
  // further is printed here.
  if (!appended)
    return SucceedOnExisting(Shared().succeed_on_existing, appended.error(), cmd.Out(), "Subscription already exists.");
  // Read after the append so that the printed list includes the new subscription.
  Result<std::vector<SourceRecord>> sources = c.RepoSourceList(Ctx(), repo_name);
  if (!sources) return sources.error();
  // Without a repo id or any sources there is no list to print, and the command still succeeds.
  if (appended->Id == 0 || sources->empty()) return {};
  return PrintRepoList(cmd.Out(), std::move(*sources), *appended);
}

// Confirms that the repository and the source both exist, and that the repository is not a
// Bioconductor one, before it sends the removal. A wrong name is thus reported as such and not as
// a failed removal.
Error RunUnsubscribe(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  operations::AdminClient& c = **client;
  const std::string& source = Options().source;
  const std::string& repo_name = Shared().repo;
  if (source.empty() || repo_name.empty()) return Error::New("To unsubscribe use the --source and --repo flags.");
  Result<RepoRecord> repo = c.RepoGetByName(Ctx(), repo_name);
  if (!repo) return repo.error();
  if (repo->Type == repo::kBioconductor) return Error::New("Bioconductor repos cannot unsubscribe from sources.");
  // Only the error matters; the record is dropped, because the removal goes by name.
  if (auto found = c.SourceGetByName(Ctx(), source); !found) return found.error();
  if (Error err = c.RepoRemoveSource(Ctx(), repo_name, source)) return err;
  return Print(cmd.Out(), "Unsubscribed source '" + source + "' from repo '" + repo_name + "'.\n");
}

// Turns the given names into source ids, sends the ids as the new order in one request, then
// prints the list as the server now has it.
Error RunReorder(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  operations::AdminClient& c = **client;
  const std::string& repo_name = Shared().repo;
  const std::vector<std::string>& names = Options().sources;
  // A single name gives no order to set, so two is the least that is accepted.
  if (repo_name.empty() || names.size() < 2)
    return Error::New(
        "To reorder subscriptions, use the --repo and --sources flags and include at least two sources.");
  Result<RepoRecord> repo = c.RepoGetByName(Ctx(), repo_name);
  if (!repo) return repo.error();
  // Every source is found before the order changes.
  std::vector<std::uint64_t> ids;
  // The ids keep the order of the flag, and that order is the request. Names are trimmed because a
  // list such as "cran, local" leaves a space before the second one, and the lookup would then
  // search for " local".
  for (const std::string& name : names) {
    Result<SourceRecord> found = c.SourceGetByName(Ctx(), std::string(text::TrimSpace(name)));
    if (!found) return found.error();
    ids.push_back(found->Id);
  }
  // One call carries the whole order, so an unknown name in the loop above returns with the old
  // order still in place.
  if (Error err = c.RepoReorderSources(Ctx(), repo_name, ids)) return err;
  Result<std::vector<SourceRecord>> sources = c.RepoSourceList(Ctx(), repo_name);
  if (!sources) return sources.error();
  // Uses the record read before the change; only the source list is fetched again.
  if (repo->Id == 0) return {};
  return PrintRepoList(cmd.Out(), std::move(*sources), *repo);
}

// Copies the options into a query and leaves the work and the checks to ListPackages.
Error RunListPackages(cli::Command& cmd, const cli::Args&) {
  const RepoOptions& o = Options();
  // The fields are filled by position, with page before count; both are integers, so a swap would
  // compile and go unnoticed. The last field is true only if neither flag was given: --count=100
  // makes it false although 100 is the default.
  PackageQuery q{Shared().repo, o.source, o.packages.search, o.version, o.packages.page, o.packages.count,
                 !cmd.Changed("page") && !cmd.Changed("count")};
  return ListPackages(cmd.Out(), q);
}

// The arguments are passed on because ListBiocVersions itself checks for the word "versions".
Error RunListBioconductor(cli::Command& cmd, const cli::Args& args) { return ListBiocVersions(cmd.Out(), args); }

// Needs exactly one of --source and --repo. Both together are refused first, each one alone
// returns from its own branch, and falling through to the end means that neither was given.
Error RunInfo(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  operations::AdminClient& c = **client;
  const std::string& source = Options().source;
  const std::string& repo_name = Shared().repo;
  if (!source.empty() && !repo_name.empty())
    return Error::New("The info command cannot use both the --source and --repo flag.");
  if (!source.empty()) {
    Result<SourceRecord> found = c.SourceGetByName(Ctx(), source);
    if (!found) return found.error();
    return PrintSourceInfo(cmd.Out(), *found);
  }
  if (!repo_name.empty()) {
    Result<RepoRecord> repo = c.RepoGetByName(Ctx(), repo_name);
    if (!repo) return repo.error();
    Result<std::vector<SourceRecord>> sources = c.RepoSourceList(Ctx(), repo_name);
    if (!sources) return sources.error();
    // The pointer refers to the local result and holds only for the duration of this call.
    return PrintRepoInfo(cmd.Out(), *repo, &*sources);
  }
  return Error::New("The info command requires either the --source or --repo flag.");
}

// Does not test its flags for being empty, since registration marks both --repo and --package as
// required.
Error RunAshes(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const std::string& repo_name = Shared().repo;
  // Looks the repository up only to report a missing one before the costly request; the record
  // itself is not used.
  if (auto repo = (*client)->RepoGetByName(Ctx(), repo_name); !repo) return repo.error();
  Result<std::map<std::string, std::vector<std::string>>> ashes =
      (*client)->RepoAllBinaryASHes(Ctx(), repo_name, Options().package);
  if (!ashes) return ashes.error();
  // Always JSON, and without a final line feed.
  Result<std::string> text = json::MarshalIndent(*ashes, "", "  ");
  if (!text) return text.error();
  return Print(cmd.Out(), *text);
}

// Puts the same start before each ending, one line per example. The empty ending gives the
// shortest form, the bare command with its name.
std::string CreateRepoExample() {
  const std::string start = "  quvo create repo --name=[repo name]";
  std::string out;
  for (const char* rest : {" --description=[text]", "", " --authenticated=true",
                           " --type=bioconductor --description=[text]", " --type=python --description=[text]",
                           " --type=vsx --description=[text]"})
    out += start + rest + "\n";
  return out;
}

// Both authentication and hiding are shown with true and false, since RunEditRepo treats false as
// a change of its own and not as an absent flag.
std::string EditRepoExample() {
  const std::string start = "  quvo edit repo --name=[repo name]";
  std::string out;
  for (const char* rest : {" --new-name=[new repo name] --description=[text]", " --clear-description",
                           " --hide=true", " --authenticated=true", " --authenticated=false", " --hide=false"})
    out += start + rest + "\n";
  return out;
}

constexpr std::string_view kListReposExample =
    "  # Prerequisites: a local Python source subscribed by a Python repo named python\n"
    "  quvo create source --name=local-python --type=local-python\n"
    "  quvo create repo --name=python --type=python\n"
    "  quvo subscribe --source=local-python --repo=python\n"
    "\n"
    "  # List all repos\n"
    "  quvo list repos\n"
    "\n"
    "  # List the repos that subscribe to the source local-python\n"
    "  quvo list repos --source=local-python\n";

constexpr std::string_view kReorderExample =
    "  quvo reorder --repo=[repo name] --sources=[source name],[source name]\n"
    "  quvo reorder --repo=[repo name] --sources=[source name] --sources=[source name]\n";

// The Bioconductor examples carry --version because ListPackages refuses a repo or source of that
// type without one.
constexpr std::string_view kListPackagesExample =
    "  # List the packages of a repo whose names contain a search string\n"
    "  quvo list packages --repo=[repo name] --search=[search string]\n"
    "\n"
    "  # List the packages of a Bioconductor repo for one release\n"
    "  quvo list packages --repo=[repo name] --version=3.11\n"
    "\n"
    "  # List the packages of a source whose names contain a search string\n"
    "  quvo list packages --source=[source name] --search=[search string]\n"
    "\n"
    "  # List the packages of the Bioconductor source for one release\n"
    "  quvo list packages --source=bioconductor --version=3.20\n"
    "\n"
    "  # List the VS Code extensions of the VSX repo openvsx\n"
    "  quvo list packages --repo=openvsx --search=python\n"
    "\n"
    "  # List the VS Code extensions of the Open VSX source openvsx\n"
    "  quvo list packages --source=openvsx --search=python\n"
    "\n"
    "  # List the VS Code extensions of a local VSX source\n"
    "  quvo list packages --source=[source name] --search=debugger\n";

}  // namespace

// Lists one page of a source's or a repository's packages. The record is looked up first because
// its type picks the request and the printer: VSX kinds have their own pair, and the rest share
// the package one. Hints for the reader may follow the list.
Error ListPackages(std::ostream& out, const PackageQuery& q) {
  // Tested before the client is built, so a bad page or count needs no connection. It also ensures
  // that the count is positive when it is cast to size_t at the end.
  if (q.page < 1 || q.count < 1)
    return Error::New("The --page and --count flags need to be greater than or equal to 1.");
  auto client = Client();
  if (!client) return client.error();
  operations::AdminClient& c = **client;
  if (!q.source.empty() && !q.repo.empty())
    return Error::New("The list packages command cannot use both the --source and --repo flag.");

  // The number of entries on this page, not the total; each branch sets it for the hints at the
  // end.
  size_t listed = 0;
  if (!q.source.empty()) {
    Result<SourceRecord> source = c.SourceGetByName(Ctx(), q.source);
    if (!source) return source.error();
    if (source->Type == source::kBioconductor && q.version.empty())
      return Error::New("You must provide a --version for the Bioconductor source.");
    // The extension request has no version parameter, so a --version given for these sources has
    // no effect.
    if (source->Type == source::kLocalVSX || source->Type == source::kOpenVSX) {
      auto extensions = c.SourceVSXPackageList(Ctx(), q.source, "", q.search, q.page, q.count);
      if (!extensions) return extensions.error();
      PrintSourceVSXPackages(out, *extensions);
      listed = extensions->size();
    } else {
      auto packages = c.SourcePackageList(Ctx(), q.source, "", q.search, q.version, q.page, q.count);
      if (!packages) return packages.error();
      PrintSourcePackages(out, *packages);
      listed = packages->size();
    }
  } else if (q.repo.empty()) {
    // Both names are empty here; the case of both being given has already returned.
    return Error::New("The list packages command requires either the --source or --repo flag.");
  } else {
    Result<RepoRecord> repo = c.RepoGetByName(Ctx(), q.repo);
    if (!repo) return repo.error();
    // Follows the lookup because the need for a version depends on the repository's type, not on
    // its name.
    if (repo->Type == repo::kBioconductor && q.version.empty())
      return Error::New("You must provide a --version for Bioconductor repos.");
    if (repo->Type == repo::kVSX) {
      auto extensions = c.RepoVSXPackageList(Ctx(), q.repo, "", q.search, q.page, q.count);
      if (!extensions) return extensions.error();
      if (Error err = PrintRepoVSXPackages(out, *extensions)) return err;
      listed = extensions->size();
    } else {
      auto packages = c.RepoPackageList(Ctx(), q.repo, "", q.search, q.version, q.page, q.count);
      if (!packages) return packages.error();
      if (Error err = PrintRepoPackages(out, *packages)) return err;
      listed = packages->size();
    }
  }

  // The hints are for a plain listing only. In JSON output an extra sentence would break the
  // document, and a caller who gave --page or --count gets just the list.
  if (!q.defaults || JSONOutput()) return {};
  if (listed == 0) return Print(out, "No packages found.\n");
  // A full page is the only sign that more may follow. With the default count of 100, 99 entries
  // print no hint and 100 do, even if there are exactly 100 in all.
  if (listed == static_cast<size_t>(q.count))
    return Print(out, "Only showing " + std::to_string(listed) +
                          " packages, for more packages use the --count and --page flags.\n");
  return {};
}

// Prints the release versions the server knows, as a JSON array of strings or as one version per
// line under a heading. With no releases the text form is the heading alone.
Error ListBiocVersions(std::ostream& out, const cli::Args& args) {
  auto client = Client();
  if (!client) return client.error();
  // The size test must come first, as args[0] does not exist without arguments. Only the first
  // argument is compared here.
  if (args.empty() || args[0] != "versions")
    return Error::New("The 'list bioconductor' command requires a subcommand of 'versions'.");
  Result<std::vector<bioconductor::BioconductorVersion>> releases = (*client)->BiocVersions(Ctx());
  if (!releases) return releases.error();
  std::vector<std::string> versions;
  versions.reserve(releases->size());
  for (const bioconductor::BioconductorVersion& r : *releases) versions.push_back(r.Version);
  if (JSONOutput()) return PrintJSON(out, versions);
  std::string text = "Available Bioconductor versions:\n";
  for (const std::string& v : versions) text += v + "\n";
  return Print(out, text);
}

// Serves the bare "list". All data is collected before the first byte is printed, so a request
// that fails midway leaves no partial listing.
Error ListEverything(cli::Command& cmd, const cli::Args& args) {
  // Any argument gets the help text and a successful end, without a client being needed.
  if (!args.empty()) return Print(cmd.Out(), cmd.HelpString());
  auto client = Client();
  if (!client) return client.error();
  operations::AdminClient& c = **client;
  Result<operations::SourceListResponse> sources = c.SourceList(Ctx());
  if (!sources) return sources.error();
  Result<std::vector<RepoRecord>> repos = c.RepoList(Ctx());
  if (!repos) return repos.error();
  std::vector<RepoWithSources> everything;
  everything.reserve(repos->size());
  for (const RepoRecord& r : *repos) {
    // One request for each repository on top of the two above: three repos make five requests in
    // all. One failure ends the whole command.
    Result<std::vector<SourceRecord>> subscribed = c.RepoSourceList(Ctx(), r.Name);
    if (!subscribed) return subscribed.error();
    // Takes a copy of the repo record but moves the sources, which are not used again in this
    // pass.
    everything.push_back(RepoWithSources{r, json::List<SourceRecord>(std::move(*subscribed))});
  }
  if (JSONOutput()) return PrintEverythingListJSON(cmd.Out(), sources->Sources, everything);
  return PrintEverythingList(cmd.Out(), sources->Sources, everything);
}

// Connects each command to its handler and its flags to the fields of Options() and Shared().
// Several commands bind the same field, which works because one command runs per process; the
// flag's own default and help text are set per command.
void RegisterRepoCommands(CommandTree& tree) {
  RepoOptions& o = Options();
  SharedOptions& shared = Shared();

  cli::Command& create = tree.At("create repo");
  create.run = RunCreateRepo;
  create.example = CreateRepoExample();
  cli::FlagSet& cf = create.Flags();
  // Stored in the shared repo field, where RunCreateRepo reads it; binding another field would
  // leave the name empty there.
  cf.String(&shared.repo, "name", 0, "", "The name of the repo or source.");
  cf.String(&o.description, "description", 0, "", "Description text. Optional.");
  // The default is the empty string; RunCreateRepo turns it into R.
  cf.String(&o.type, "type", 0, "",
            "Optional. The type of repository. Must be one of 'r', 'bioconductor', 'python', or 'vsx'. Defaults to "
            "'r'.");
  cf.Bool(&shared.succeed_on_existing, "succeed-on-existing", 0, false,
          "Do not return an error if repo already exists");
  cf.Bool(&o.authenticated, "authenticated", 0, false, "Require authentication for this repo.");

  cli::Command& edit = tree.At("edit repo");
  edit.run = RunEditRepo;
  edit.example = EditRepoExample();
  cli::FlagSet& ef = edit.Flags();
  // Edit has its own name fields, apart from the one that create and --repo use.
  ef.String(&shared.edit_name, "name", 0, "", "The name of the existing repo.");
  ef.String(&shared.edit_new_name, "new-name", 0, "", "The new name of the repo.");
  ef.String(&o.description, "description", 0, "", "Description text for the repo.");
  ef.Bool(&o.edit.clear_description, "clear-description", 0, false, "Clear the repo description text.");
  // The false given here does not mean "show": RunEditRepo reads the value only if the flag
  // appears on the command line.
  ef.Bool(&o.edit.hide, "hide", 0, false, "Hide the repo from the user interface.");
  ef.Bool(&o.authenticated, "authenticated", 0, false, "Require authentication for this repo.");

  cli::Command& repos = tree.At("list repos");
  repos.run = RunListRepos;
  repos.example = std::string(kListReposExample);
  repos.Flags().String(&o.source, "source", 0, "",
                       "The source to filter by. Will return all repos containing the source.");

  cli::Command& subscribe = tree.At("subscribe");
  subscribe.run = RunSubscribe;
  subscribe.example = "  quvo subscribe --source=[source name] --repo=[repo name]\n";
  cli::FlagSet& sf = subscribe.Flags();
  sf.String(&o.source, "source", 0, "", "The name of the source.");
  sf.String(&shared.repo, "repo", 0, "", "The name of the repo.");
  sf.String(&o.version, "version", 0, "", "The Bioconductor version to use.");
  sf.Bool(&shared.succeed_on_existing, "succeed-on-existing", 0, false,
          "Do not return an error if subscription already exists.");

  cli::Command& unsubscribe = tree.At("unsubscribe");
  unsubscribe.run = RunUnsubscribe;
  unsubscribe.example = "  quvo unsubscribe --source=[source name] --repo=[repo name]\n";
  unsubscribe.Flags().String(&o.source, "source", 0, "", "The name of the source.");
  unsubscribe.Flags().String(&shared.repo, "repo", 0, "", "The name of the repo.");

  cli::Command& reorder = tree.At("reorder");
  reorder.run = RunReorder;
  reorder.example = std::string(kReorderExample);
  reorder.Flags().String(&shared.repo, "repo", 0, "", "The name of the repo.");
  // Names can come comma-separated or by repeating the flag, as the examples show; RunReorder
  // trims them and relies on their order.
  reorder.Flags().StringList(&o.sources, "sources", 0, {}, "The names of the sources.");

  cli::Command& packages = tree.At("list packages");
  packages.run = RunListPackages;
  packages.example = std::string(kListPackagesExample);
  cli::FlagSet& pf = packages.Flags();
  pf.String(&shared.repo, "repo", 0, "", "The name of the repo for package listing.");
  pf.String(&o.source, "source", 0, "", "The name of the source for package listing.");
  pf.String(&o.packages.search, "search", 0, "", "The search string of a package name to list.");
  // This default and the one for page satisfy the lower bound in ListPackages; an explicit 0 does
  // not and is refused there.
  pf.Int64(&o.packages.count, "count", 0, 100, "The number of packages to list per page.");
  pf.Int64(&o.packages.page, "page", 0, 1, "The page or offset to use.");
  pf.String(&o.version, "version", 0, "",
            "The Bioconductor version to use. For Bioconductor repos and sources only.");

  cli::Command& bioc = tree.At("list bioconductor");
  bioc.run = RunListBioconductor;
  bioc.example = "  quvo list bioconductor versions\n    - List available Bioconductor versions\n";

  // "list" is a command of its own as well as the parent of the listings, so it needs a handler
  // for use without a subcommand.
  cli::Command& list = tree.At("list");
  list.run = ListEverything;
  list.example = "  quvo list\n  quvo list sources\n  quvo list packages\n";

  cli::Command& info = tree.At("info");
  info.run = RunInfo;
  info.example = "  quvo info --source=[source name]\n  quvo info --repo=[repo name]\n";
  info.Flags().String(&o.source, "source", 0, "", "The name of the source.");
  info.Flags().String(&shared.repo, "repo", 0, "", "The name of the repo.");

  // The lookup works whether or not ashes is enabled, because the tree keeps a detached record
  // when it is not.
  cli::Command& ashes = tree.At("ashes");
  ashes.run = RunAshes;
  ashes.long_help =
      "Command to enumerate ASH values for a package. This command will generate many package graphs and will "
      "consume considerable time and resources.";
  ashes.example = "  quvo ashes --repo=cran --package=plumber\n";
  ashes.Flags().String(&shared.repo, "repo", 0, "", "The name of the repo to use.");
  ashes.Flags().String(&o.package, "package", 0, "", "The name of the package to use.");
  // The only flags here that are marked as required; the other handlers test for empty values and
  // return their own messages.
  ashes.MarkRequired("repo");
  ashes.MarkRequired("package");
}

}  // namespace qv::commands
