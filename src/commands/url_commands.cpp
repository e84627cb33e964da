#include "commands/url_commands.h"

#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/url_printers.h"
#include "kinds/repo/repo_type.h"
#include "kinds/source/source_type.h"
#include "domain/pins/err_std.h"
#include "domain/pins/patterns.h"
#include "foundation/text/strings.h"
#include "foundation/text/time_layout.h"

namespace qv::commands {

namespace {

struct UrlOptions {
  struct {
    std::string repo, date;
    std::vector<std::string> snapshots;
    bool lock = false, no_alias = false;
  } create;
  struct {
    std::string url;
  } explain;
};

UrlOptions& Options() {
  static UrlOptions o;
  return o;
}

constexpr std::string_view kSnapshotRules =
    "Snapshots follow these rules:\n\n"
    "- Sources other than bioconductor sources should provide both components, 'source:snapshot'\n"
    "- EXCEPTION: if --date flag is provided, you may omit the :snapshot component. In this case, providing\n"
    "  --snapshot=sourcename flags can be used to reorder sources in the output.\n"
    "- Bioconductor source snapshots may provide a snapshot id as an integer. Date aliases are not\n"
    "  valid for Bioconductor sources.\n";

// The repository the request names and its Bioconductor version. "name@1.2" names the Bioconductor
// repository "name" at that version; when "name" is no Bioconductor repository, the whole text is
// taken as a repository's name.
Error ResolveRepo(operations::AdminClient& client, const std::string& given, std::string& name,
                  std::string& bioc_version) {
  std::string base, version;
  if (!RE2::FullMatch(given, pins::RepoWithVersionPattern(), &base, &version)) {
    if (auto found = client.RepoGetByName(Ctx(), given); !found) return found.error();
    name = given;
    return {};
  }
  if (auto found = client.RepoGetByName(Ctx(), base); found && found->Type == repo::kBioconductor) {
    name = base;
    bioc_version = version;
    return {};
  }
  if (auto found = client.RepoGetByName(Ctx(), given); !found) return found.error();
  name = given;
  return {};
}

Error RunUrlCreate(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const auto& o = Options().create;
  operations::CreateUrlPayload payload;
  if (!o.date.empty()) {
    Result<time::Time> date = text::ParseTime(text::kDateOnly, o.date);
    if (!date)
      return pins::ErrStd("URL contains invalid date value or format '%s'; YYYY-MM-DD required", {o.date}).AsError();
    payload.Snapshot = *date;
  }
  if (o.repo.empty()) return pins::ErrStd("repo value required").AsError();
  if (Error err = ResolveRepo(**client, o.repo, payload.Repo, payload.BiocVersion)) return err;
  Result<pins::SourceTxPins> pinned = snapshotPins(o.snapshots, payload.Snapshot.has_value());
  if (!pinned) return pinned.error();
  payload.Pins = std::move(*pinned);
  payload.Locked = o.lock;
  Result<operations::CreateUrlResult> created = (*client)->UrlCreate(Ctx(), payload, o.no_alias);
  if (!created) return created.error();
  return PrintUrlCreated(cmd.Out(), *created);
}

Error RunUrlExplain(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const std::string& url = Options().explain.url;
  Result<pins::SourceTxPins> pinned = (*client)->UrlDecode(Ctx(), url);
  if (!pinned) return pinned.error();
  return PrintUrlExplained(cmd.Out(), url, *pinned);
}

constexpr std::string_view kCreateExample =
    "  # A URL identifier for the repo all as it was on a date\n"
    "  quvo url create --repo=all --date=2024-06-10\n"
    "\n"
    "  # Pin the repo cran to a CRAN snapshot date and to a transaction of a local source\n"
    "  quvo url create --repo=cran --date= --snapshot=cran:2024-06-10 --snapshot=local:15\n"
    "\n"
    "  # A locked URL identifier for the repo all on a date, with both pins\n"
    "  quvo url create --repo=all --date=2024-06-10 --snapshot=cran:2024-06-10 --snapshot=local:15 --lock\n"
    "\n"
    "  # The repo cran on a date, with its CRAN source pinned to an earlier day\n"
    "  quvo url create --repo=cran --date=2024-06-10 --snapshot=cran:2024-06-03\n";

constexpr std::string_view kExplainExample =
    "  # Explain a URL identifier made of a date and pinned sources\n"
    "  quvo url explain --url=2024-06-10+MToxNSwyOjEwNQ\n";

}  // namespace

Result<pins::SourceTxPins> snapshotPins(const std::vector<std::string>& values, bool have_date) {
  pins::SourceTxPins out;
  for (const std::string& value : values) {
    const std::vector<std::string> parts = text::Split(value, ":");
    pins::SourceTxPin pin;
    if (parts.size() == 1 && (have_date || source::MatchBiocSourceName(parts[0]))) {
      pin.Source = parts[0];
    } else if (parts.size() == 2 && !parts[1].empty()) {
      pin.Source = parts[0];
      pin.Macro = parts[1];
    } else {
      return Error::New("The --snapshot value '" + value + "' is invalid. " + std::string(kSnapshotRules));
    }
    out.push_back(std::move(pin));
  }
  return out;
}

void RegisterUrlCommands(CommandTree& tree) {
  UrlOptions& o = Options();

  cli::Command& create = tree.At("url create");
  create.run = RunUrlCreate;
  create.example = std::string(kCreateExample);
  cli::FlagSet& cf = create.Flags();
  cf.String(&o.create.repo, "repo", 0, "",
            "The name of the repo. For Bioconductor repos, specify the Bioconductor version with an '@' symbol, "
            "e.g. 'bioconductor@3.19'.");
  cf.Bool(&o.create.lock, "lock", 0, false, "Generate a locked URL identifier.");
  cf.StringList(&o.create.snapshots, "snapshot", 0, {},
                "The snapshots to use in 'source:snapshot' format. You can specify more than one --snapshot flag. "
                "Supports both the YYYY-MM-DD format (for mirrored sources) or transaction IDs. Either --date or "
                "--snapshot (or both) must be specified.");
  cf.String(&o.create.date, "date", 0, "",
            "The date for the URL in YYYY-MM-DD format. Either --date or --snapshot (or both) must be specified.");
  cf.Bool(&o.create.no_alias, "no-alias", 0, false, "Generate a URL without using a shortened alias.");
  create.MarkRequired("repo");
  create.MarkRequired("date");

  cli::Command& explain = tree.At("url explain");
  explain.run = RunUrlExplain;
  explain.example = std::string(kExplainExample);
  explain.Flags().String(&o.explain.url, "url", 0, "", "URL to explain");
  explain.MarkRequired("url");
}

}  // namespace qv::commands
