// The printers of repositories and package listings: one repository with its sources, a list of
// repositories, everything the server holds at once (list), and the packages or editor extensions of
// a repository or a source, as human text or (with --output-format=json) as JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "client/operations/package_types.h"
#include "commands/source_printers.h"
#include "domain/records/source_records.h"
#include "foundation/errors.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"

namespace qv::commands {

// A repository with its subscribed sources; Sources stays absent (null) when no list was read.
struct RepoWithSources {
  records::RepoRecord Repo;
  json::List<records::SourceRecord> Sources;

  QV_RECORD(RepoWithSources, QV_FIELD(Repo, "repo", "-"), QV_FIELD(Sources, "sources", "-"))
};

// One repository in the JSON form of list.
struct repoOutput {
  std::string Name;
  std::string Description;
  std::string Type;  // the display name of the kind
  bool Hidden = false;
  bool Auth = false;
  json::List<sourceOutput> Sources;  // null for a repository without sources

  QV_RECORD(repoOutput, QV_FIELD(Name, "name", "-"), QV_FIELD(Description, "description,omitempty", "-"),
            QV_FIELD(Type, "type", "-"), QV_FIELD(Hidden, "hidden", "-"), QV_FIELD(Auth, "auth", "-"),
            QV_FIELD(Sources, "sources", "-"))
};

// The JSON form of list: every repository, then the sources no repository subscribes to.
struct listOutput {
  std::vector<repoOutput> Repos;
  std::vector<sourceOutput> UnsubscribedSources;

  QV_RECORD(listOutput, QV_FIELD(Repos, "repos", "-"), QV_FIELD(UnsubscribedSources, "unsubscribed_sources", "-"))
};

// One listed package or extension; the repository and the source listings write the same fields.
struct repoPackageOutput {
  std::uint64_t Id = 0;
  std::string Name;
  std::string Namespace;
  std::string DisplayName;
  std::string Version;  // written even when empty, as it is for every extension

  QV_RECORD(repoPackageOutput, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name", "-"),
            QV_FIELD(Namespace, "namespace,omitempty", "-"), QV_FIELD(DisplayName, "display_name,omitempty", "-"),
            QV_FIELD(Version, "version", "-"))
};
using sourcePackageOutput = repoPackageOutput;

// " (Hidden)", " (Authenticated)", " (Hidden, Authenticated)" or "".
std::string RepoFlagSuffix(const records::RepoRecord& r);
// " - " and the description when it is set and not empty, else "".
std::string RepoDescriptionSuffix(const records::RepoRecord& r);
// " - " and the kind's display name, "" for an unknown kind.
std::string RepoKindSuffix(const records::RepoRecord& r);

// These printers report only a failed write; a JSON document that cannot be encoded is replaced by
// the encoding error's text.
// sources: nullptr when none were read (JSON "sources": null; human text shows no source lines, as
// for an empty list). A Bioconductor repository's releases are shown in the order given.
Error PrintRepoInfo(std::ostream& out, const records::RepoRecord& repo,
                    const std::vector<records::SourceRecord>* sources);
Error PrintRepos(std::ostream& out, const std::vector<records::RepoRecord>& repos);
// all: every source of the server, in its order; repos: every repository with its sources.
Error PrintEverythingList(std::ostream& out, const std::vector<records::SourceRecord>& all,
                          const std::vector<RepoWithSources>& repos);
Error PrintEverythingListJSON(std::ostream& out, const std::vector<records::SourceRecord>& all,
                              const std::vector<RepoWithSources>& repos);

// A repository's listings return "unable to print packages: " and the cause when printing fails.
Error PrintRepoPackages(std::ostream& out, const std::vector<operations::Package>& packages);
Error PrintRepoVSXPackages(std::ostream& out, const std::vector<operations::VSXExtension>& extensions);
// A source's listings report nothing, not even a failed write.
void PrintSourcePackages(std::ostream& out, const std::vector<operations::Package>& packages);
void PrintSourceVSXPackages(std::ostream& out, const std::vector<operations::VSXExtension>& extensions);

}  // namespace qv::commands
