/*
 * Turns builders and their run records into text or, when JSON output is on, into a document. The
 * build listing is the common core: it serves the list command directly, and the answer to a
 * waited-for build wraps its records into a one-entry list and goes through the same printer. That
 * answer is then checked against the expected candidates before the closing notes are written.
 * Text is gathered in a string and written in one call, and a failed write is returned to the
 * caller.
 */
#include "commands/git_builder_printers.h"

#include <fmt/format.h>

#include <algorithm>

#include "commands/output.h"
#include "foundation/text/time_layout.h"

namespace qv::commands {

using git::GitBuilderRunRecordWithVersion;
using operations::GitBuilderWithSource;

namespace {

// As the date command prints a time, in the zone the server wrote it in.
constexpr std::string_view kUnixDate = "Mon Jan 2 15:04:05 MST 2006";
// The marker where GitBuilderEditFailure cuts. It must match the server's wording exactly,
// including case, or the message is shown whole.
constexpr std::string_view kFullCommandOutput = "Full command output:";

bool Tags(const git::GitBuilderRecord& b) { return b.BuildTriggerType == git::kTriggerTags; }

// Formats one run record as indented lines. The builder is needed besides the record because its
// trigger decides whether a tag or a branch is shown.
std::string RecordText(const GitBuilderRunRecordWithVersion& rec, const git::GitBuilderRecord& builder) {
  const git::GitBuilderRunRecord& r = rec.Run;
  std::string text = fmt::format("    Transaction ID: {}\n", r.MacroId);
  if (r.Url.Valid && !r.Url.String.empty()) text += "    Repository: " + r.Url.String + "\n";
  text += "    SHA: " + r.Sha + "\n";
  // The tag comes from the run itself, but the branch is the builder's configured Ref, since no
  // branch is read from the record.
  text += Tags(builder) ? "    Tag: " + r.Tag.String + "\n" : "    Branch: " + builder.Ref + "\n";
  text += "    Package Version: " + rec.PackageVersion.String() + "\n";
  text += std::string("    Status: ") + (r.Failure ? "failed" : "succeeded") + "\n";
  text += "    Time: " + text::FormatTime(r.Time, kUnixDate) + "\n";
  return text;
}

}  // namespace

Error PrintGitBuilders(std::ostream& out, const std::vector<GitBuilderWithSource>& builders) {
  if (JSONOutput()) {
    std::vector<GitBuilderOutput> list;
    list.reserve(builders.size());
    for (const GitBuilderWithSource& b : builders) {
      const git::GitBuilderRecord& r = b.GitBuilderRecord;
      list.push_back({r.Name, b.SourceName, r.Url, std::string(r.BuildTriggerType.String()), b.CredentialName, r.SubDir,
                      r.Ref, r.RecurseSubmodules, r.CloneDepth});
    }
    return PrintDocument(out, list);
  }
  std::string text = "Git Builders:\n";
  for (const GitBuilderWithSource& b : builders) {
    const git::GitBuilderRecord& r = b.GitBuilderRecord;
    // Only a commits builder gets a branch line, and an empty directory gives no line at all. Both
    // strings carry their own line break, so an absent one leaves no gap in the text. The JSON
    // form above fills in both fields regardless.
    const std::string branch = r.BuildTriggerType == git::kTriggerCommits ? "    Branch: " + r.Ref + "\n" : "";
    const std::string dir = r.SubDir.empty() ? "" : "    Directory: " + r.SubDir + "\n";
    text += fmt::format(
        "- {}\n    Source: {}\n    URL: {}\n    Trigger: {}\n{}    Credential Name: {}\n    Recurse Submodules: {}\n"
        "    Clone Depth: {}\n{}",
        r.Name, b.SourceName, r.Url, r.BuildTriggerType.String(), branch, b.CredentialName, r.RecurseSubmodules,
        r.CloneDepth, dir);
  }
  return Print(out, text);
}

Error PrintGitBuilderRunRecords(std::ostream& out, const json::List<GitBuildRun>& runs, bool latest_only, bool all) {
  if (JSONOutput()) {
    Result<std::string> doc = json::Marshal(runs);
    return Print(out, (doc ? *doc : doc.error().Message()) + "\n");
  }
  if (runs.empty()) return Print(out, "No builds found.\n");
  std::string text = "Git Builds:\n";
  for (const GitBuildRun& run : runs) {
    const git::GitBuilderRecord& b = run.Builder.GitBuilderRecord;
    text += "- " + b.Name + " (Trigger Type: " + std::string(b.BuildTriggerType.String()) + ")\n";
    for (const GitBuilderRunRecordWithVersion& rec : run.Records) {
      text += RecordText(rec, b);
      // The line follows each record, the last one included, so two records give two lines and a
      // single record gives none.
      if (run.Records.size() > 1) text += "--------\n";
    }
    if (latest_only && !all) {
      // The fallback to 0 keeps back() from being called on an empty list, which happens for a
      // builder that has no builds yet.
      const std::uint64_t last = run.Records.empty() ? 0 : run.Records.items().back().Run.MacroId;
      text += "Only showing latest build, for more builds use the --count and --page flags\n";
      text += fmt::format("For more information run: quvo logs --transaction-id={}\n", last);
    }
  }
  return Print(out, text);
}

// Compares by commit SHA alone, so two candidates that share a SHA are both satisfied by one
// record. Whether a build failed plays no part: a failed run that was recorded counts as located.
Error ValidateGitCandidates(const operations::GitBuilderCreateResponse& answer,
                            const std::vector<GitBuilderRunRecordWithVersion>& records) {
  std::vector<std::string> missing;
  for (const auto& [key, candidate] : answer.Candidates) {
    const std::string& sha = candidate.Sha;
    const bool recorded = std::any_of(records.begin(), records.end(),
                                      [&](const GitBuilderRunRecordWithVersion& r) { return r.Run.Sha == sha; });
    if (recorded) continue;
    const std::string& ref = Tags(answer.GitBuilder) ? candidate.Tag.Raw() : answer.GitBuilder.Ref;
    missing.push_back(ref + " (" + candidate.Sha + ")");
  }
  if (missing.empty()) return {};
  // Sorting makes the error text independent of the order in which the candidates are iterated.
  std::sort(missing.begin(), missing.end());
  return Errorf(
      "Could not locate expected builds: {}. Please inspect the server log for errors. Enable git debug logging for "
      "additional log messages.",
      fmt::join(missing, ", "));
}

Error PrintGitBuilderRunWaitResponse(std::ostream& out, std::ostream& err,
                                     const operations::GitBuilderCreateResponse& answer,
                                     std::vector<GitBuilderRunRecordWithVersion> records, const std::string& source) {
  json::List<GitBuildRun> runs;
  // The records are copied here, not moved, because the candidate check below still needs them.
  runs.push_back(GitBuildRun{json::List<GitBuilderRunRecordWithVersion>(records),
                             GitBuilderWithSource{answer.GitBuilder, source, ""}});
  // Printing comes before the check, so the builds that were recorded are shown even when others
  // are missing. If the check fails, the notes are left out.
  if (Error e = PrintGitBuilderRunRecords(out, runs, false, false)) return e;
  if (Error e = ValidateGitCandidates(answer, records)) return e;
  std::string notes;
  // As many candidates as the limit allows suggests that more tags may be waiting. With a limit of
  // 4, the note appears for 4 candidates and not for 3.
  if (Tags(answer.GitBuilder) && std::int64_t(answer.Candidates.size()) == answer.Concurrency)
    notes += fmt::format(
        "\nThe Vantor server is limited to {} builds at a time. Any remaining tags will be built on a schedule. "
        "Please refer to the Admin Guide for more information.\n",
        answer.Concurrency);
  notes += "\nTo view the logs of a particular build, run:\nquvo logs --transaction-id=[Transaction ID]\n";
  return Print(err, notes);
}

std::string GitBuilderEditFailure(const std::string& message, bool verbose) {
  if (verbose) return message;
  // Without the marker, find returns npos and substr keeps the whole message. With it, 'Clone
  // failed. Full command output: ...' becomes 'Clone failed. ', with the trailing space kept.
  return message.substr(0, message.find(kFullCommandOutput));
}

}  // namespace qv::commands
