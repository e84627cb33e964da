// The printers of git builders and their builds: the builder listing, the build listing (whose JSON
// form is one compact line), the answer of a waited-for build with its check that every expected
// build was recorded, and the server error text that edit git-builder shows.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "client/operations/git_token_types.h"
#include "domain/git/run_records.h"
#include "foundation/errors.h"
#include "foundation/json/list.h"
#include "foundation/json/record.h"

namespace qv::commands {

// One builder as the JSON listing shows it.
struct GitBuilderOutput {
  std::string Name;
  std::string SourceName;
  std::string Url;
  std::string Type;  // the trigger's text
  std::string Credential;
  std::string SubDir;
  std::string Ref;
  std::uint64_t RecurseSubmodules = 0;
  std::uint64_t CloneDepth = 0;

  QV_RECORD(GitBuilderOutput, QV_FIELD(Name, "name", "-"), QV_FIELD(SourceName, "source_name", "-"),
            QV_FIELD(Url, "url", "-"), QV_FIELD(Type, "type", "-"), QV_FIELD(Credential, "credential", "-"),
            QV_FIELD(SubDir, "sub_dir", "-"), QV_FIELD(Ref, "ref", "-"),
            QV_FIELD(RecurseSubmodules, "recurse_submodules,omitempty", "-"),
            QV_FIELD(CloneDepth, "clone_depth,omitempty", "-"))
};

// The builds of one builder, as the build listing prints them.
struct GitBuildRun {
  json::List<git::GitBuilderRunRecordWithVersion> Records;
  operations::GitBuilderWithSource Builder;

  QV_RECORD(GitBuildRun, QV_FIELD(Records, "git_build_runs", "-"), QV_FIELD(Builder, "git_builder", "-"))
};

// The printers report only a failed write (and an encoding error of the JSON forms).
Error PrintGitBuilders(std::ostream& out, const std::vector<operations::GitBuilderWithSource>& builders);

// latest_only adds the hints on paging and on the logs command after each run, unless all is set.
Error PrintGitBuilderRunRecords(std::ostream& out, const json::List<GitBuildRun>& runs, bool latest_only, bool all);

// Fails when a candidate of the answer has no run record of its SHA, naming every such candidate.
Error ValidateGitCandidates(const operations::GitBuilderCreateResponse& answer,
                            const std::vector<git::GitBuilderRunRecordWithVersion>& records);

// The builds that a waited-for create or run produced, on out; the candidate check; then the notes
// on err.
Error PrintGitBuilderRunWaitResponse(std::ostream& out, std::ostream& err,
                                     const operations::GitBuilderCreateResponse& answer,
                                     std::vector<git::GitBuilderRunRecordWithVersion> records,
                                     const std::string& source);

// The server's message as edit git-builder reports it: without verbose, the message is cut before
// the git command output the server appends to it.
std::string GitBuilderEditFailure(const std::string& message, bool verbose);

}  // namespace qv::commands
