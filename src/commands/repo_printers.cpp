/*
 * Turns repository, source and package records into human text or JSON on a stream. JSONOutput()
 * picks the form, except for the everything listing, which has one function per form for its
 * caller to choose between. Repository lines are built from shared suffix helpers, and the package
 * listings share one template that takes a record converter and a line converter. Data flows one
 * way, from const records through local copies to the print calls, and no state is kept here
 * between calls.
 */
#include "commands/repo_printers.h"

#include <set>
#include <utility>

#include "commands/output.h"

namespace qv::commands {

using records::RepoRecord;
using records::SourceRecord;

namespace {

// Fixes the order name, description, kind, flags, so a full record reads "both - d - R (Hidden,
// Authenticated)".
std::string RepoLine(const RepoRecord& r) {
  return r.Name + RepoDescriptionSuffix(r) + RepoKindSuffix(r) + RepoFlagSuffix(r);
}

// The suffix of a source no repository subscribes to: PrintRepoSources's without the release.
std::string UnsubscribedSuffix(const SourceRecord& s) {
  std::string suffix;
  if (!s.Snapshot.empty()) suffix += " - " + s.Snapshot;
  // A strict flag on a source of another type is left out of the text.
  if (s.Strict && s.Type == source::kCuratedCRAN) suffix += " - Strict";
  if (s.NoArchived) suffix += " - No Archived";
  return suffix;
}

std::string Parenthesised(const std::string& text) { return text.empty() ? "" : " (" + text + ")"; }

std::string VSXDisplayName(const operations::VSXExtension& e) {
  const records::NullString& d = e.VSXExtensionRecord.DisplayName;
  return d.Valid ? d.String : "";
}

// The fields are filled by position and swapped strings would still compile, so the order must
// follow repoPackageOutput. The namespace is left empty here, which omits it from the JSON.
repoPackageOutput PackageOutput(const operations::Package& p) {
  return repoPackageOutput{p.Id, p.Name, "", p.DisplayName, p.Version};
}

repoPackageOutput ExtensionOutput(const operations::VSXExtension& e) {
  const packages::VSXExtensionRecord& r = e.VSXExtensionRecord;
  return repoPackageOutput{r.Id, r.Name, r.Namespace, VSXDisplayName(e), ""};
}

// The package listings' two forms: a JSON list of records, or "Packages:" and one line per element.
template <class T, class ToRecord, class ToLine>
Error PrintListing(std::ostream& out, const std::vector<T>& items, ToRecord to_record, ToLine to_line,
                   bool encoding_failure_in_place) {
  if (JSONOutput()) {
    std::vector<repoPackageOutput> list;
    list.reserve(items.size());
    for (const T& item : items) list.push_back(to_record(item));
    // The source listings pass true and get an encoding error's text in place of the list; the
    // repository listings pass false so that the error can be returned.
    if (encoding_failure_in_place) return PrintDocument(out, list);
    return PrintJSON(out, list);
  }
  // The heading is printed for an empty list too, and the whole text goes out in one call.
  std::string text = "Packages:\n";
  for (const T& item : items) text += "--" + to_line(item) + "\n";
  return Print(out, text);
}

// An extension with an empty display name shows its bare name; the version is not used as a
// fallback.
std::string RepoPackageLine(const operations::Package& p) {
  return p.Name + Parenthesised(p.RepoType == repo::kVSX ? p.DisplayName : p.Version);
}

std::string SourcePackageLine(const operations::Package& p) { return p.Name + Parenthesised(p.Version); }

std::string ExtensionLine(const operations::VSXExtension& e) {
  return e.VSXExtensionRecord.Namespace + "." + e.VSXExtensionRecord.Name + Parenthesised(VSXDisplayName(e));
}

}  // namespace

// Both flags are tested first, since either single test would also match a record that has both.
std::string RepoFlagSuffix(const RepoRecord& r) {
  if (r.Hidden && r.Auth) return " (Hidden, Authenticated)";
  if (r.Hidden) return " (Hidden)";
  if (r.Auth) return " (Authenticated)";
  return "";
}

std::string RepoDescriptionSuffix(const RepoRecord& r) {
  return r.Description.Valid && !r.Description.String.empty() ? " - " + r.Description.String : "";
}

std::string RepoKindSuffix(const RepoRecord& r) {
  const std::string kind = r.Type.String();
  return kind.empty() ? "" : " - " + kind;
}

Error PrintRepoInfo(std::ostream& out, const RepoRecord& repo, const std::vector<SourceRecord>* sources) {
  if (JSONOutput()) {
    // Sources starts as null and is replaced only when a list was read, so JSON tells an unread
    // list (null) from an empty one ([]).
    RepoWithSources doc{repo, {}};
    if (sources) doc.Sources = json::List<SourceRecord>(*sources);
    return PrintDocument(out, doc);
  }
  if (Error err = Print(out, "Repository: " + RepoLine(repo) + "\n")) return err;
  if (!sources || sources->empty()) return {};
  if (Error err = Print(out, " Sources:\n")) return err;
  // Nothing is sorted here: the releases keep the caller's order, unlike in PrintEverythingList.
  return repo.Type == repo::kBioconductor ? PrintBiocRepoVersions(out, *sources) : PrintRepoSources(out, *sources);
}

Error PrintRepos(std::ostream& out, const std::vector<RepoRecord>& repos) {
  if (JSONOutput()) return PrintDocument(out, repos);
  // Written a block at a time: a long listing's text is then never held whole beside its records.
  constexpr size_t kBlock = 64 << 10;
  std::string text = "Repositories:\n";
  for (const RepoRecord& r : repos) {
    text += "--" + RepoLine(r) + "\n";
    // kBlock is 64 * 1024 = 65536 bytes. The size is checked after a complete line is added, so a
    // block ends at a line end and may run over by part of one line.
    if (text.size() < kBlock) continue;
    if (Error err = Print(out, text)) return err;
    text.clear();
  }
  // Writes what is left after the last full block; for an empty list that is just the heading.
  return Print(out, text);
}

Error PrintEverythingList(std::ostream& out, const std::vector<SourceRecord>& all,
                          const std::vector<RepoWithSources>& repos) {
  // Gathers source ids while the repositories are printed, so that the later pass over all can
  // pick out the rest. A source in two repositories is shown under both.
  std::set<std::uint64_t> subscribed;
  for (const RepoWithSources& r : repos) {
    if (Error err = Print(out, RepoLine(r.Repo) + "\n")) return err;
    std::vector<SourceRecord> sources = r.Sources.items();
    for (const SourceRecord& s : sources) subscribed.insert(s.Id);
    Error err;
    if (r.Repo.Type == repo::kBioconductor) {
      // Puts 3.18 before 3.9. It must come before printing, which keeps the order given, and it
      // reorders just the local copy of the list.
      BiocSourceSlice{sources}.Sort();
      err = PrintBiocRepoVersions(out, sources);
    } else {
      err = PrintRepoSources(out, sources);
    }
    if (err) return err;
  }
  std::string text;
  for (const SourceRecord& s : all) {
    if (subscribed.count(s.Id)) continue;
    // The heading waits for the first unsubscribed source; without one the text stays empty and no
    // heading appears.
    if (text.empty()) text = "No Subscriptions\n";
    text += " - " + s.Name + " (" + s.Type.Name() + UnsubscribedSuffix(s) + ")\n";
  }
  return Print(out, text);
}

Error PrintEverythingListJSON(std::ostream& out, const std::vector<SourceRecord>& all,
                              const std::vector<RepoWithSources>& repos) {
  listOutput doc;
  std::set<std::uint64_t> subscribed;
  for (const RepoWithSources& r : repos) {
    repoOutput o{r.Repo.Name, r.Repo.Description.Valid ? r.Repo.Description.String : "", r.Repo.Type.String(),
                 r.Repo.Hidden, r.Repo.Auth, {}};
    std::vector<SourceRecord> sources = r.Sources.items();
    const bool bioc = r.Repo.Type == repo::kBioconductor;
    if (bioc) BiocSourceSlice{sources}.Sort();
    // A repository without sources gets no push_back, so its Sources stays null in the JSON even
    // when an empty list was read.
    for (const SourceRecord& s : sources) {
      subscribed.insert(s.Id);
      sourceOutput so = sourceRecordToJSON(s);
      // A Bioconductor repository's sources are told apart by their releases.
      if (bioc && !s.BiocVersion.empty()) so.Name += " " + s.BiocVersion;
      o.Sources.push_back(std::move(so));
    }
    doc.Repos.push_back(std::move(o));
  }
  // Must follow the loop above, which completes the subscribed set. The order of all is kept.
  for (const SourceRecord& s : all)
    if (!subscribed.count(s.Id)) doc.UnsubscribedSources.push_back(sourceRecordToJSON(s));
  return PrintDocument(out, doc);
}

Error PrintRepoPackages(std::ostream& out, const std::vector<operations::Package>& packages) {
  return Wrap(PrintListing(out, packages, PackageOutput, RepoPackageLine, false), "unable to print packages");
}

Error PrintRepoVSXPackages(std::ostream& out, const std::vector<operations::VSXExtension>& extensions) {
  return Wrap(PrintListing(out, extensions, ExtensionOutput, ExtensionLine, false), "unable to print packages");
}

// The source listings fail no command: an encoding failure is printed in the document's place, and a
// failed write leaves nothing more to tell.
constexpr std::string_view kListingNeverFails = "a source listing fails no command";

void PrintSourcePackages(std::ostream& out, const std::vector<operations::Package>& packages) {
  IgnoreError(PrintListing(out, packages, PackageOutput, SourcePackageLine, true), kListingNeverFails);
}

void PrintSourceVSXPackages(std::ostream& out, const std::vector<operations::VSXExtension>& extensions) {
  IgnoreError(PrintListing(out, extensions, ExtensionOutput, ExtensionLine, true), kListingNeverFails);
}

}  // namespace qv::commands
