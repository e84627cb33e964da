// The source commands: create source, edit source, list sources, sync and list cran snapshots.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/shared_options.h"
#include "commands/source_commands.h"
#include "commands/source_printers.h"
#include "foundation/text/case.h"
#include "foundation/text/time_layout.h"
#include "foundation/util/join.h"

namespace qv::commands {

namespace {

constexpr std::string_view kDefaultInclude = "imports,depends,linking-to";

// The variables only these commands bind; those of the same meaning as a repository command's are in
// shared_options.h. sync's --source lives in the variable of --version, so that the later of the two
// on the command line wins.
struct SourceOptions {
  struct {
    std::string name, type, snapshot, include;
    bool strict = false, no_archived = false;
  } create;
  struct {
    std::string type;
  } list;
  struct {
    bool wait = false, no_wait = false, quiet = false;
    std::string type, version, full_path;
  } sync;
  struct {
    int64_t count = 0, page = 0;
  } cran;
};

SourceOptions& Options() {
  static SourceOptions o;
  return o;
}

Error RunCreateSource(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().create;
  if (o.name.empty()) return Error::New("To create please use the --name flag.");
  if (o.name.find(' ') != std::string::npos) return Error::New("Names cannot contain spaces.");

  source::SourceType kind = source::kLocal;
  if (!o.type.empty()) {
    const std::vector<std::string> offered = getSupportedTypes();
    if (std::find(offered.begin(), offered.end(), o.type) == offered.end())
      return Errorf("Source type must be one of {}.", util::OxfordCommaJoinOr(offered));
    Result<source::SourceType> found = source::GetSourceType(o.type);
    if (!found) return found.error();
    kind = *found;
  }
  const bool curated = kind == source::kCuratedCRAN;
  const bool snapshot_kind = curated || kind == source::kCRANSnapshot;
  if (!o.snapshot.empty() && !snapshot_kind)
    return Error::New("The --snapshot flag may only be used when creating curated-cran or cran-snapshot sources.");
  if (o.strict && !curated)
    return Error::New("The --strict flag may only be used when creating curated-cran sources.");
  if (o.no_archived && !snapshot_kind)
    return Error::New("The --no-archived flag may only be used with curated-CRAN or CRAN snapshot sources.");
  if (o.strict && o.no_archived) return Error::New("The --strict and --no-archived flags may not be used together.");
  if (cmd.Changed("include") && !curated)
    return Error::New("The --include flag may only be used when creating curated-CRAN sources.");

  Result<records::SourceRecord> created =
      (*client)->SourceCreate(Ctx(), o.name, kind, o.snapshot, o.strict, o.no_archived, o.include);
  if (!created)
    return SucceedOnExisting(Shared().succeed_on_existing, created.error(), cmd.Out(),
                             "Source '" + o.name + "' already exists.");
  // An answer without a record (JSON null) decodes to the empty record; the server numbers sources from 1.
  if (created->Id == 0) return Error::New("Unable to create source.");
  return PrintSourceInfo(cmd.Out(), *created);
}

Error RunEditSource(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const std::string& name = Shared().edit_name;
  const std::string& new_name = Shared().edit_new_name;
  if (name.empty()) return Error::New("To edit a source, please use the --name flag.");
  if (new_name.empty()) return Error::New("To edit a source, please use the --new-name flag.");
  // Looked up first, so that a missing source is reported before anything changes.
  if (auto existing = (*client)->SourceGetByName(Ctx(), name); !existing) return existing.error();
  if (Error err = (*client)->SourceRename(Ctx(), name, new_name)) return err;
  Result<records::SourceRecord> renamed = (*client)->SourceGetByName(Ctx(), new_name);
  if (!renamed) return renamed.error();
  if (renamed->Id == 0) return {};
  return PrintSourceInfo(cmd.Out(), *renamed);
}

Error RunListSources(cli::Command& cmd, const cli::Args&) {
  return ListSources(cmd.Out(), Shared().repo, Options().list.type);
}

Error RunSync(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().sync;
  // Both modes send the same requests: each stays open until the server has finished.
  if (o.wait && o.no_wait) return Error::New("Cannot use the --wait and --no-wait flags together.");
  const std::string type = text::ToLower(o.type);
  if (!o.version.empty() && type != "bioconductor")
    return Error::New("The --version flag may only be used when --type=bioconductor");

  auto started = [&](const Result<operations::SyncStartResult>& result, std::string_view what) -> Error {
    if (!result) return result.error();
    if (!result->Err.empty()) return Errorf("sync failed with: {}", result->Err);
    return Print(cmd.Out(), std::string(what) + " synchronization complete.\n");
  };
  operations::AdminClient& c = **client;
  if (type == "cran") return started(c.SourceSync(Ctx(), o.full_path), "CRAN");
  if (type == "pypi") return started(c.SourceSyncRSFPyPI(Ctx(), o.full_path), "PyPI");
  if (type == "bioconductor") return started(c.SourceSyncBioc(Ctx(), o.version, o.full_path), "Bioconductor");
  if (type == "openvsx") {
    if (Error err = c.SourceSyncOpenVSX(Ctx())) return err;
    return Print(cmd.Out(), "OpenVSX synchronization complete.\n");
  }
  if (type == "vulns") {  // accepted, though not offered
    if (Error err = c.SourceSyncVulns(Ctx())) return err;
    return Print(cmd.Out(), "Vulnerabilities synchronization complete.\n");
  }
  return Errorf("Sync type '{}' not recognized, valid types include: CRAN, PyPI, Bioconductor, OpenVSX\n", o.type);
}

Error RunListCran(cli::Command& cmd, const cli::Args& args) {
  const auto& o = Options().cran;
  return ListCranSnapshots(cmd.Out(), args, o.page, o.count, !cmd.Changed("page") && !cmd.Changed("count"));
}

// One line per example call, the second offering every type.
std::string getExample() {
  const std::string start = "  quvo create source --name=[source name]";
  std::string types;
  for (const std::string& t : getSupportedTypes()) types += (types.empty() ? "" : "|") + t;
  std::string out = start + "\n" + start + " --type=[" + types + "]\n";
  for (const char* rest : {"--type=curated-cran --snapshot=2017-11-07",
                           "--type=curated-cran --include=depends,imports,linking-to,suggests --snapshot=2017-11-07",
                           "--type=curated-cran --include=none --snapshot=2017-11-07",
                           "--type=cran-snapshot --snapshot=2020-07-09",
                           "--type=cran-snapshot --snapshot=2020-07-09 --no-archived", "--type=curated-pypi",
                           "--type=local-python", "--type=git-python", "--type=local-vsx", "--type=openvsx"})
    out += start + " " + rest + "\n";
  return out;
}

constexpr std::string_view kListSourcesExample =
    "  # Prerequisites: a local Python source subscribed by a Python repo named python\n"
    "  quvo create source --name=local-python --type=local-python\n"
    "  quvo create repo --name=python --type=python\n"
    "  quvo subscribe --source=local-python --repo=python\n"
    "\n"
    "  # List all sources\n"
    "  quvo list sources\n"
    "\n"
    "  # List the sources of the repo python\n"
    "  quvo list sources --repo=python\n"
    "\n"
    "  # List the sources of type local-python\n"
    "  quvo list sources --type=local-python\n"
    "\n"
    "  # List the sources of type local-vsx\n"
    "  quvo list sources --type=local-vsx\n";

constexpr std::string_view kSyncExample =
    "  # Sync CRAN and wait until done\n"
    "  quvo sync\n"
    "\n"
    "  # Start a CRAN sync without waiting\n"
    "  quvo sync --no-wait\n"
    "\n"
    "  # Sync Bioconductor, all versions or one\n"
    "  quvo sync --type=bioconductor\n"
    "  quvo sync --type=bioconductor --version=3.11\n"
    "\n"
    "  # Sync PyPI\n"
    "  quvo sync --type=pypi\n"
    "\n"
    "  # Sync OpenVSX\n"
    "  quvo sync --type=openvsx\n";

}  // namespace

std::vector<std::string> getSupportedTypes() {
  std::vector<std::string> out;
  for (const auto& [kind, abbreviation] : source::SourceAbbreviations().Entries())
    if (kind != source::kCRAN && kind != source::kBioconductor && kind != source::kPyPI) out.push_back(abbreviation);
  std::sort(out.begin(), out.end());
  return out;
}

std::string getTypeFlagUsage() {
  return "Optional. The type of source. Must be one of " + util::OxfordCommaJoinOr(getSupportedTypes()) +
         ". Defaults to 'local'.";
}

Error ListSources(std::ostream& out, const std::string& repo, const std::string& type) {
  auto client = Client();
  if (!client) return client.error();
  if (!repo.empty() && !type.empty()) return Error::New("Cannot use both the --repo and --type flag at the same time.");
  operations::AdminClient& c = **client;
  if (!type.empty()) {
    Result<operations::SourceListResponse> listed = c.SourceListByType(Ctx(), type);
    if (!listed) return listed.error();
    if (listed->Sources.empty()) return Errorf("Unable to locate any sources of type '{}'.", type);
    return PrintSources(out, listed->Sources);
  }
  if (!repo.empty()) {
    Result<records::RepoRecord> found = c.RepoGetByName(Ctx(), repo);
    if (!found) return found.error();
    Result<std::vector<records::SourceRecord>> subscribed = c.RepoSourceList(Ctx(), repo);
    if (!subscribed) return subscribed.error();
    if (found->Id == 0) return {};
    return PrintRepoList(out, std::move(*subscribed), *found);
  }
  Result<operations::SourceListResponse> listed = c.SourceList(Ctx());
  if (!listed) return listed.error();
  return PrintSources(out, listed->Sources);
}

Error ListCranSnapshots(std::ostream& out, const cli::Args& args, int64_t page, int64_t count, bool defaults) {
  if (page < 1 || count < 1) return Error::New("The --page and --count flags need to be greater than or equal to 1.");
  auto client = Client();
  if (!client) return client.error();
  if (args.empty() || args[0] != "snapshots")
    return Error::New("The 'list cran' command requires a subcommand of 'snapshots'.");
  Result<std::vector<records::MacroAudit>> snapshots =
      (*client)->SourceTransactionList(Ctx(), "ignored", "cran", page, count);
  if (!snapshots) {
    if (snapshots.error().Message() == "result set does not exist")
      return Error::New("no snapshots available; you may need to run the sync command.");
    return snapshots.error();
  }
  if (JSONOutput()) return PrintJSON(out, *snapshots);
  std::string text;
  for (const records::MacroAudit& s : *snapshots) {
    if (s.PublishedTo.Valid)
      text += text::FormatTime(s.PublishedTo.Time.UTC(), text::kDateOnly) + "\n";
    else
      text += std::to_string(s.MacroTransactionRecord.Id) + "\n";
  }
  if (defaults)
    text += "\nOnly showing " + std::to_string(count) +
            " snapshots, for more snapshots use the --count and --page flags.\n";
  return Print(out, text);
}

void RegisterSourceCommands(CommandTree& tree) {
  SourceOptions& o = Options();

  cli::Command& create = tree.At("create source");
  create.run = RunCreateSource;
  create.example = getExample();
  cli::FlagSet& cf = create.Flags();
  cf.String(&o.create.name, "name", 0, "", "The name of the source.");
  cf.String(&o.create.type, "type", 0, "", getTypeFlagUsage());
  cf.String(&o.create.snapshot, "snapshot", 0, "",
            "The initial CRAN snapshot to use for curated-cran sources. Provide either a transaction id or a snapshot "
            "date in yyyy-mm-dd format.");
  cf.Bool(&Shared().succeed_on_existing, "succeed-on-existing", 0, false,
          "Do not return an error if source already exists");
  cf.Bool(&o.create.strict, "strict", 0, false,
          "When true, uses strict mode for curated-CRAN creation. May not be used with the --no-archived flag.");
  cf.Bool(&o.create.no_archived, "no-archived", 0, false,
          "When true, creates a curated-CRAN or CRAN snapshot source that does not support serving archived "
          "packages. May not be used with the --strict flag.");
  cf.String(&o.create.include, "include", 0, std::string(kDefaultInclude),
            "A comma-separated list of dependency types to include in the curated-CRAN source. Only valid for "
            "curated-CRAN sources. Valid values include 'imports', 'depends', 'linking-to', 'suggests', 'none', and "
            "'all'.");

  cli::Command& edit = tree.At("edit source");
  edit.run = RunEditSource;
  edit.example = "  quvo edit source --name=[source name] --new-name=[new source name]\n";
  edit.Flags().String(&Shared().edit_name, "name", 0, "", "The name of the existing source.");
  edit.Flags().String(&Shared().edit_new_name, "new-name", 0, "", "The new name of the source.");

  cli::Command& list = tree.At("list sources");
  list.run = RunListSources;
  list.example = std::string(kListSourcesExample);
  list.Flags().String(&Shared().repo, "repo", 0, "", "The name of the repo.");
  list.Flags().String(&o.list.type, "type", 0, "", "The source type to filter by.");

  cli::Command& sync = tree.At("sync");
  sync.run = RunSync;
  sync.long_help =
      "Command to initiate an ad-hoc sync of managed sources such as Bioconductor, CRAN, OpenVSX, or PyPI.";
  sync.example = std::string(kSyncExample);
  cli::FlagSet& sf = sync.Flags();
  sf.Bool(&o.sync.wait, "wait", 0, false, "Block until done syncing (default).");
  sf.Bool(&o.sync.no_wait, "no-wait", 0, false, "Run the sync without waiting.");
  sf.String(&o.sync.type, "type", 0, "CRAN",
            "Select which source to sync to. Must be either 'CRAN', 'PyPI', 'Bioconductor', or 'OpenVSX'.");
  sf.String(&o.sync.version, "source", 0, "",
            "The Bioconductor source name. Optional for syncing a specific Bioconductor source.");
  sf.String(&o.sync.version, "version", 0, "",
            "The Bioconductor version. Optional for syncing a specific Bioconductor version.");
  sf.Bool(&o.sync.quiet, "quiet", 0, false,
          "Do not show the progress bar while waiting on sync (applies only to PyPI).");
  sf.String(&o.sync.full_path, "full-path", 0, "", "The full path to the RSF file to sync.");
  sync.MarkHidden("source");
  sync.MarkDeprecated("source", "the --version flag is now used to specify the Bioconductor version.");
  sync.MarkHidden("full-path");

  cli::Command& cran = tree.At("list cran");
  cran.run = RunListCran;
  cran.example = "  quvo list cran snapshots --count=100 --page=1\n    - List available CRAN snapshots\n";
  cran.Flags().Int64(&o.cran.count, "count", 0, 100, "The number of CRAN snapshots to list per page.");
  cran.Flags().Int64(&o.cran.page, "page", 0, 1, "The page or offset to use.");
}

}  // namespace qv::commands
