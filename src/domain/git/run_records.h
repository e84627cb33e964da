// One build run of a git builder (with its output streams, or with the version it built), and a tag
// that a builder built into a package.
#pragma once

#include <cstdint>
#include <string>

#include "domain/records/null_types.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"
#include "foundation/version/dotted/version.h"

namespace qv::git {

// One build run of a git builder: the commit or tag built, when, and what came of it.
struct GitBuilderRunRecord {
  uint64_t MacroId = 0;
  uint64_t JobId = 0;
  records::NullInt64 PackageId;  // unset when nothing was built
  uint64_t BuilderId = 0;
  records::NullString Url;  // the repository address at build time
  std::string Sha;
  records::NullString Tag;  // unset for a commit build
  time::Time Time;
  bool Failure = false;
  std::string Address;  // the address of the candidate the run built

  QV_RECORD(GitBuilderRunRecord,
            QV_FIELD(MacroId, "macro_id", "macro_id"),
            QV_FIELD(JobId, "job_id", "job_id"),
            QV_FIELD(PackageId, "package_id", "package_id"),
            QV_FIELD(BuilderId, "git_builder_id", "git_builder_id"),
            QV_FIELD(Url, "url", "url"),
            QV_FIELD(Sha, "sha", "sha"),
            QV_FIELD(Tag, "tag", "tag"),
            QV_FIELD(Time, "time", "time"),
            QV_FIELD(Failure, "failure", "failure"),
            QV_FIELD(Address, "address", "address"))
};

// Sent by the server only.
struct GitBuilderRunRecordWithOutput {
  GitBuilderRunRecord Run;
  std::string StdOut;
  std::string StdErr;
  std::string OtherError;

  QV_RECORD(GitBuilderRunRecordWithOutput,
            QV_EMBED(Run),
            QV_FIELD(StdOut, "", ""),
            QV_FIELD(StdErr, "", ""),
            QV_FIELD(OtherError, "", ""))
};

struct GitBuilderRunRecordWithVersion {
  GitBuilderRunRecord Run;
  version::dotted::Version PackageVersion;

  QV_RECORD(GitBuilderRunRecordWithVersion,
            QV_EMBED(Run),
            QV_FIELD(PackageVersion, "version", "version"))
};

// A tag that a builder built into a package.
struct GitTagRecord {
  uint64_t PackageId = 0;
  uint64_t GitBuilderId = 0;
  std::string TagName;
  std::string TagSha;

  QV_RECORD(GitTagRecord,
            QV_FIELD(PackageId, "package_id", "package_id"),
            QV_FIELD(GitBuilderId, "git_builder_id", "git_builder_id"),
            QV_FIELD(TagName, "tag_name", "tag_name"),
            QV_FIELD(TagSha, "tag_sha", "tag_sha"))
};

}  // namespace qv::git
