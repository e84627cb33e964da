#include "commands/source_printers.h"

#include <algorithm>
#include <utility>

#include "commands/output.h"
#include "foundation/version/dotted/version.h"

namespace qv::commands {

using records::SourceRecord;

namespace {

// " - snapshot[ - Strict][ - No Archived]" for a source pinned to a snapshot; nothing otherwise.
std::string PinnedSuffix(const SourceRecord& s) {
  if (s.Snapshot.empty()) return "";
  std::string suffix = " - " + s.Snapshot;
  if (s.Strict && s.Type == source::kCuratedCRAN) suffix += " - Strict";
  if (s.NoArchived) suffix += " - No Archived";
  return suffix;
}

}  // namespace

sourceOutput sourceRecordToJSON(const SourceRecord& s) {
  sourceOutput o{s.Id, s.Name, s.Type.Name(), s.Snapshot, std::nullopt, std::nullopt};
  if (s.Type == source::kCuratedCRAN) o.Strict = s.Strict;
  if (s.Type == source::kCuratedCRAN || s.Type == source::kCRANSnapshot) o.NoArchived = s.NoArchived;
  return o;
}

Error PrintSourceInfo(std::ostream& out, const SourceRecord& s) {
  if (JSONOutput()) {
    sourceOutput o{s.Id, s.Name, s.Type.Name(), s.Snapshot, std::nullopt, std::nullopt};
    if (s.Strict) o.Strict = true;
    if (s.NoArchived) o.NoArchived = true;
    return PrintDocument(out, o);
  }
  return Print(out, "Source '" + s.Name + "':\n  Type:  " + s.Type.Name() + PinnedSuffix(s) + "\n");
}

Error PrintSources(std::ostream& out, const std::vector<SourceRecord>& sources) {
  if (JSONOutput()) {
    std::vector<sourceOutput> list;
    list.reserve(sources.size());
    for (const SourceRecord& s : sources) list.push_back(sourceRecordToJSON(s));
    return PrintDocument(out, list);
  }
  std::string text = "Sources:\n";
  for (const SourceRecord& s : sources) text += "--" + s.Name + " (" + s.Type.Name() + PinnedSuffix(s) + ")\n";
  return Print(out, text);
}

Error PrintRepoList(std::ostream& out, std::vector<SourceRecord> sources, const records::RepoRecord& repo) {
  const bool bioc = repo.Type == repo::kBioconductor;
  if (bioc) BiocSourceSlice{sources}.Sort();
  if (JSONOutput()) return PrintDocument(out, sources);
  if (Error err = Print(out, "Repository: " + repo.Name + "\nSources:\n")) return err;
  return bioc ? PrintBiocRepoVersions(out, sources) : PrintRepoSources(out, sources);
}

Error PrintRepoSources(std::ostream& out, const std::vector<SourceRecord>& sources) {
  std::string text;
  for (const SourceRecord& s : sources) {
    // Unlike the source lists, the switches show here whether or not a snapshot is set.
    std::string suffix;
    if (!s.Snapshot.empty()) suffix += " - " + s.Snapshot;
    if (s.Strict && s.Type == source::kCuratedCRAN) suffix += " - Strict";
    if (s.NoArchived) suffix += " - No Archived";
    if (!s.BiocVersion.empty()) suffix += " - " + s.BiocVersion;
    text += " - " + s.Name + " (" + s.Type.Name() + suffix + ")\n";
  }
  return Print(out, text);
}

Error PrintBiocRepoVersions(std::ostream& out, const std::vector<SourceRecord>& sources) {
  std::string text = " - bioconductor (Bioconductor)\n    - Available versions: ";
  for (size_t i = 0; i < sources.size(); ++i) text += (i ? ", " : "") + sources[i].BiocVersion;
  return Print(out, text + "\n");
}

void BiocSourceSlice::Sort() {
  // Each release is parsed once; an unreadable one stays the unset version, which orders lowest.
  std::vector<std::pair<version::dotted::Version, SourceRecord>> keyed;
  keyed.reserve(sources.size());
  for (SourceRecord& s : sources) {
    Result<version::dotted::Version> v = version::dotted::ParseNewVersion(s.BiocVersion);
    keyed.emplace_back(v ? *v : version::dotted::Version{}, std::move(s));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return version::dotted::CompareVersions(a.first, b.first) > 0;
  });
  for (size_t i = 0; i < keyed.size(); ++i) sources[i] = std::move(keyed[i].second);
}

}  // namespace qv::commands
