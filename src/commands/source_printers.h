// The printers of sources, shared by the source commands and the repository commands: one source, a
// list of sources, and the sources a repository subscribes to, as human text or (with
// --output-format=json) as JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "domain/records/source_records.h"
#include "foundation/errors.h"
#include "foundation/json/record.h"

namespace qv::commands {

// The JSON form of one source in command output.
struct sourceOutput {
  std::uint64_t Id = 0;
  std::string Name;
  std::string Type;  // the display name of the kind
  std::string Snapshot;
  std::optional<bool> Strict;
  std::optional<bool> NoArchived;

  QV_RECORD(sourceOutput, QV_FIELD(Id, "id", "-"), QV_FIELD(Name, "name", "-"), QV_FIELD(Type, "type", "-"),
            QV_FIELD(Snapshot, "snapshot,omitempty", "-"), QV_FIELD(Strict, "strict,omitempty", "-"),
            QV_FIELD(NoArchived, "no_archived,omitempty", "-"))
};

// The form used in lists: strict is shown, true or false, for every curated CRAN source and
// no_archived for every curated CRAN and CRAN snapshot source.
sourceOutput sourceRecordToJSON(const records::SourceRecord& s);

// The printers report only a failed write. A JSON document that cannot be encoded is replaced by the
// encoding error's text.
Error PrintSourceInfo(std::ostream& out, const records::SourceRecord& s);
Error PrintSources(std::ostream& out, const std::vector<records::SourceRecord>& sources);
// The sources of a repository; a Bioconductor repository's are sorted newest release first.
Error PrintRepoList(std::ostream& out, std::vector<records::SourceRecord> sources, const records::RepoRecord& repo);
// Human text only.
Error PrintRepoSources(std::ostream& out, const std::vector<records::SourceRecord>& sources);
Error PrintBiocRepoVersions(std::ostream& out, const std::vector<records::SourceRecord>& sources);

// Orders a Bioconductor repository's sources by release, newest first; a source whose release is
// missing or unreadable counts as the oldest.
struct BiocSourceSlice {
  std::vector<records::SourceRecord>& sources;
  void Sort();
};

}  // namespace qv::commands
