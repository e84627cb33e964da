// The update command: a dry run or a commit of a curated PyPI, curated CRAN or CRAN snapshot update,
// reported as aligned text, JSON or a CSV file.
#include "commands/update_command.h"

#include <cerrno>
#include <sstream>

#include "client/operations/admin_client.h"
#include "commands/output.h"
#include "commands/package_options.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/shared_functions.h"
#include "commands/shared_values.h"
#include "formats/requirements/combine.h"
#include "foundation/csv/writer.h"
#include "foundation/text/column_writer.h"
#include "platform/files.h"

namespace qv::commands {

using platform::OpenFlags;

using operations::CRANSnapshotRSFUpdateResponse;
using operations::CuratedCRANRSFUpdateResponse;
using operations::CuratedPyPIUpdateResponse;
using operations::PackageRelease;

namespace {

// The client's error text that handleCuratedPyPI and handleCuratedCRANRSF replace with a message
// of their own. They compare the whole text, so a single changed character here would let the raw
// error through to the user.
constexpr std::string_view kNothingFound = "Nothing found to update";

// Holds the flag that this command keeps for itself; its other flags are stored in
// PackageOptions().
struct UpdateOptions {
  std::string file_in;
};

// The object is created on the first call and lives until the program ends, so the pointer to
// file_in that RegisterUpdateCommand gives to the flag set is still valid when a handler reads the
// value.
UpdateOptions& Options() {
  static UpdateOptions o;
  return o;
}

// One package of the PyPI report's JSON form; only the name and versions carry anything.
struct packageRelease {
  std::string Name;
  json::List<std::string> Versions;
  std::string Action;
  bool NeedsCompilation = false;
  bool Dependency = false;

  QV_RECORD(packageRelease, QV_FIELD(Name, "name", "-"), QV_FIELD(Versions, "versions", "-"),
            QV_FIELD(Action, "action", "-"), QV_FIELD(NeedsCompilation, "needs_compilation", "-"),
            QV_FIELD(Dependency, "dependency", "-"))
};

// Wraps the list so that the JSON report is an object with a "packages" key and not a bare array.
struct curatedPyPIPackages {
  json::List<packageRelease> Packages;

  QV_RECORD(curatedPyPIPackages, QV_FIELD(Packages, "packages", "-"))
};

// The same outer shape for curated CRAN, but the entries are the client's own PackageRelease
// records, so action, compilation and dependency values pass through from the answer.
struct curatedCRANPackages {
  json::List<PackageRelease> Packages;

  QV_RECORD(curatedCRANPackages, QV_FIELD(Packages, "packages", "-"))
};

// The package names of an answer in report order.
std::vector<std::string> PackageNames(const json::Map<json::List<std::string>>& packages) {
  // The lists are copied into plain vectors to get the map that is handed to sortedKeys. Callers
  // look the returned names up in the original map and dereference find() without a check, which
  // holds because the names come from that same map.
  std::map<std::string, std::vector<std::string>> plain;
  for (const auto& [name, versions] : packages) plain[name] = versions.items();
  return sortedKeys(plain);
}

// Joins the versions for one table or CSV cell: "1.0" and "1.1" give "1.0, 1.1". An empty list
// gives "archived" for the CRAN reports, which pass true, and an empty cell for the PyPI table,
// which passes false.
std::string Versions(const json::List<std::string>& versions, bool archived_when_empty) {
  if (versions.empty() && archived_when_empty) return "archived";
  std::string out;
  for (size_t i = 0; i < versions.size(); ++i) out += (i ? ", " : "") + versions[i];
  return out;
}

// Puts the three lists of the answer into one, additions first, then updates, then deletions. The
// CSV file, the table and the JSON report all take their row order from here, and an empty result
// is how they recognise that nothing changed.
std::vector<PackageRelease> Changes(const CuratedCRANRSFUpdateResponse& a) {
  std::vector<PackageRelease> out;
  for (const auto* list : {&a.Added, &a.Updated, &a.Deleted}) out.insert(out.end(), list->begin(), list->end());
  return out;
}

// Spells out both flags because RunUpdate refuses --commit without --snapshot. Callers pass the
// snapshot from the answer, so after a dry run at the default "latest" the user is told the
// snapshot that the answer names. With "2024-01-02" the line asks for --commit and
// --snapshot=2024-01-02.
std::string DryRunLine(std::string_view what, const std::string& snapshot) {
  return std::string(what) + ", execute this command again with the --commit and --snapshot=" + snapshot +
         " flags to update the source with the new set of packages.\n";
}

// Creates the CSV file, prints the confirmation, writes the records, the result message and the
// dry-run line, in that order.
Error WriteCSVReport(std::ostream& out, bool commit, const std::string& path,
                     const std::vector<std::vector<std::string>>& records, const std::string& result_message,
                     bool dry_run, const std::string& snapshot) {
  // Opening comes before any output, so a path that cannot be opened gives an error and no
  // confirmation. An existing file is emptied first, and the process umask still narrows the 0666
  // mode.
  Result<int> opened =
      platform::OpenFile(path, OpenFlags::kReadWrite | OpenFlags::kCreate | OpenFlags::kTruncate, 0666);
  if (!opened) return Errorf("error opening '{}' for CSV output: {}", path, opened.error().Message());
  const int fd = *opened;
  std::string text = commit ? "Successfully updated source. The packages for this update are listed in " + path + ".\n"
                            : "Created a file named " + path + " that lists the packages for this action.\n";
  // A failed print is kept in err and not returned at once, so the records still reach the file
  // and the descriptor is still closed below.
  Error err = Print(out, text);
  // The whole CSV text is built in memory first, because the writer needs a stream while the file
  // is a plain descriptor.
  std::ostringstream csv_text;
  csv::Writer writer(csv_text);
  IgnoreError(writer.WriteAll(records), "write errors of the records are not reported");
  const std::string data = csv_text.str();
  // One write may take fewer bytes than offered, so the loop goes on from where it stopped: if 60
  // of 100 bytes are taken, the next call offers the 40 from offset 60. A failed write or one of
  // zero bytes ends the loop, which could otherwise spin forever.
  for (size_t done = 0; done < data.size();) {
    Result<std::size_t> n = platform::Write(fd, data.data() + done, data.size() - done, path);
    if (!n || *n == 0) break;
    done += *n;
  }
  // From here on a line is printed only if the earlier prints succeeded, so the first print error
  // is the one returned.
  if (!err && !result_message.empty()) err = Print(out, result_message + "\n");
  if (!err && dry_run) err = Print(out, DryRunLine("If the CSV data looks correct", snapshot));
  IgnoreError(platform::Close(fd, path), "the report's own lines are not checked either");
  return err;
}

// The snapshot and the requirements file are checked before the client is called, so bad input
// never starts an update. The request is a dry run unless --commit was given.
Error handleCuratedPyPI(operations::AdminClient& client, const std::string& source, cli::Command& cmd,
                        const std::string& snapshot) {
  const PackageCommandOptions& o = PackageOptions();
  if (Error err = validateSnapshot(snapshot)) return err;
  const std::string& file = Options().file_in;
  if (file.empty()) return Error::New("The --file-in flag is required for a curated-pypi source.");
  Result<std::string> requirements = requirements::Combine(Ctx(), file);
  if (!requirements) return requirements.error();
  Result<CuratedPyPIUpdateResponse> answer = client.CuratedPyPIUpdate(Ctx(), source, *requirements, snapshot,
                                                                      !o.commit);
  if (!answer) {
    // Other errors pass through unchanged. The nothing-found case is reworded to name the file and
    // snapshot, and on a commit it adds that the source was not updated.
    if (answer.error().Message() != kNothingFound) return answer.error();
    if (o.commit)
      return Errorf("No packages were found for the requirements in '{}' at snapshot '{}'. The '{}' source has not "
                    "been updated.",
                    file, snapshot, source);
    return Errorf("No packages were found for the requirements in '{}' at snapshot '{}'.", file, snapshot);
  }
  // A CSV path takes the place of the printed report. RunUpdate has already refused it together
  // with JSON output, so the two cannot compete here.
  if (!o.csv_out.empty()) return CSVCuratedPyPIUpdateConfirmation(cmd.Out(), o.commit, o.csv_out, *answer);
  // Passes the answer's snapshot and not the requested one, so the heading shows what the answer
  // names even when the request said "latest".
  return PrintCuratedPyPIUpdateConfirmation(cmd.Out(), o.commit, file, source, answer->Snapshot, *answer);
}

// Works like handleCuratedPyPI, except that the requirements file is optional. Without one, empty
// requirements are sent, which is the "move to the latest snapshot without changing the packages"
// case of the command's examples.
Error handleCuratedCRANRSF(operations::AdminClient& client, const std::string& source, cli::Command& cmd,
                           const std::string& snapshot) {
  const PackageCommandOptions& o = PackageOptions();
  if (Error err = validateSnapshot(snapshot)) return err;
  const std::string& file = Options().file_in;
  std::string requirements;
  if (!file.empty()) {
    Result<std::string> combined = requirements::Combine(Ctx(), file);
    if (!combined) return combined.error();
    requirements = std::move(*combined);
  }
  Result<CuratedCRANRSFUpdateResponse> answer =
      client.CuratedCRANUpdateRSF(Ctx(), source, requirements, snapshot, !o.commit, false);
  if (!answer) {
    if (answer.error().Message() != kNothingFound) return answer.error();
    if (o.commit) return Errorf("No packages were found to update. The '{}' source has not been updated.", source);
    return Error::New("No packages were found to update.");
  }
  if (!o.csv_out.empty()) return CSVCuratedCranRSFUpdateConfirmation(cmd.Out(), o.commit, o.csv_out, *answer);
  return PrintCuratedCRANUpdateConfirmation(cmd.Out(), o.commit, file, source, answer->Snapshot, *answer);
}

// Needs no requirements file, since the whole source moves to a snapshot. Client errors are
// returned as they are, without the rewording that the two curated handlers do.
Error handleCRANSnapshotRSF(operations::AdminClient& client, const std::string& source, cli::Command& cmd,
                            const std::string& snapshot) {
  if (Error err = validateSnapshot(snapshot)) return err;
  Result<CRANSnapshotRSFUpdateResponse> answer =
      client.CRANSnapshotUpdateRSF(Ctx(), source, snapshot, !PackageOptions().commit);
  if (!answer) return answer.error();
  return PrintCranSnapshotRSFUpdateConfirmation(cmd.Out(), source, *answer);
}

// Checks the flags, looks the source up by name and lets the type of the stored source, not a
// flag, choose the handler. The handlers validate the snapshot text themselves, so a malformed
// date is reported only after the lookup has succeeded.
Error RunUpdate(cli::Command& cmd, const cli::Args&) {
  const PackageCommandOptions& o = PackageOptions();
  // Compares with "human", so any other output format is refused along with --csv-out. This comes
  // first and needs no client.
  if (!o.csv_out.empty() && Globals().output_format != "human")
    return Error::New("Cannot use --output-format=json and --csv-out at the same time.");
  auto client = Client();
  if (!client) return client.error();
  if (o.source.empty()) return Error::New("The --source flag is required.");
  // A copy, so that the default filled in below does not end up in the shared options.
  std::string snapshot = o.snapshot;
  if (snapshot.empty()) {
    // A commit has to name its snapshot, while a dry run falls back to "latest". Giving
    // --snapshot=latest explicitly passes this check and validateSnapshot as well.
    if (o.commit) return Error::New("The --snapshot flag is required when using the --commit flag.");
    snapshot = "latest";
  }
  Result<records::SourceRecord> source = (*client)->SourceGetByName(Ctx(), o.source);
  if (!source) return source.error();
  if (source->Type == source::kCuratedCRAN) return handleCuratedCRANRSF(**client, source->Name, cmd, snapshot);
  if (source->Type == source::kCRANSnapshot) return handleCRANSnapshotRSF(**client, source->Name, cmd, snapshot);
  if (source->Type == source::kCuratedPyPI) return handleCuratedPyPI(**client, source->Name, cmd, snapshot);
  return Error::New("The update command is only valid for curated-cran, curated-pypi, and cran-snapshot sources.");
}

// The flags named here have to match the ones set up in RegisterUpdateCommand, since nothing ties
// this text to them.
constexpr std::string_view kExample =
    "  # Curated CRAN: a dry run at the latest snapshot, a dry run at a snapshot, and a commit\n"
    "  quvo update --source=curated-cran --file-in=requirements.txt\n"
    "  quvo update --source=curated-cran --file-in=requirements.txt --snapshot=2024-01-02\n"
    "  quvo update --source=curated-cran --file-in=requirements.txt --snapshot=2024-01-02 --commit\n"
    "\n"
    "  # Curated CRAN: move to the latest snapshot without changing the packages\n"
    "  quvo update --source=curated-cran\n"
    "  quvo update --source=curated-cran --snapshot=2024-01-02 --commit\n"
    "\n"
    "  # Curated PyPI: a dry run at the latest snapshot, a dry run at a snapshot, and a commit\n"
    "  quvo update --source=curated-pypi --file-in=requirements.txt\n"
    "  quvo update --source=curated-pypi --file-in=requirements.txt --snapshot=2024-01-02\n"
    "  quvo update --source=curated-pypi --file-in=requirements.txt --snapshot=2024-01-02 --commit\n"
    "\n"
    "  # CRAN snapshot: a dry run, a dry run at a snapshot, and a commit\n"
    "  quvo update --source=cran-snapshot\n"
    "  quvo update --source=cran-snapshot --snapshot=2024-01-02\n"
    "  quvo update --source=cran-snapshot --snapshot=2024-01-02 --commit\n";

}  // namespace

// Accepts the word "latest", which RunUpdate fills in for a dry run, or a value that fits the date
// pattern as a whole; a date inside a longer text does not pass. An empty Error means the value is
// fine.
Error validateSnapshot(const std::string& snapshot) {
  if (snapshot == "latest" || RE2::FullMatch(snapshot, SnapshotDatePattern())) return {};
  return Error::New("The --snapshot value must be a date in 'YYYY-mm-dd' format.");
}

// A sparse answer gives one column with a row per package. Otherwise there is a row per version,
// so a package with versions 1.0 and 1.1 fills two rows, where the printed table joins them in one
// cell.
Error CSVCuratedPyPIUpdateConfirmation(std::ostream& out, bool commit, const std::string& path,
                                       const CuratedPyPIUpdateResponse& answer) {
  std::vector<std::vector<std::string>> records;
  if (answer.Sparse) {
    records.push_back({"Name"});
    for (const std::string& name : PackageNames(answer.Packages)) records.push_back({name});
  } else {
    records.push_back({"Name", "Version"});
    for (const std::string& name : PackageNames(answer.Packages))
      for (const std::string& v : answer.Packages.find(name)->second) records.push_back({name, v});
  }
  return WriteCSVReport(out, commit, path, records, answer.ResultMessage, answer.DryRun, answer.Snapshot);
}

Error CSVCuratedCranRSFUpdateConfirmation(std::ostream& out, bool commit, const std::string& path,
                                          const CuratedCRANRSFUpdateResponse& answer) {
  std::vector<PackageRelease> changes = Changes(answer);
  // Returns ahead of WriteCSVReport, so without changes no file is created or truncated.
  if (changes.empty()) return {};
  std::vector<std::vector<std::string>> records = {{"Name", "Version", "Action", "Needs Compilation", "Dependency"}};
  // Unlike the PyPI file, this one has a single row per package entry, with its versions joined in
  // one cell.
  for (const PackageRelease& r : changes)
    records.push_back({r.Name, Versions(r.Versions, true), r.Action, r.NeedsCompilation,
                       r.Dependency ? "true" : "false"});
  return WriteCSVReport(out, commit, path, records, answer.ResultMessage, answer.DryRun, answer.Snapshot);
}

// Prints a heading, a version table if there is detail to show, and a closing text. Verbose mode
// or an answer that is not sparse counts as detailed; otherwise the heading gives just the number
// of packages.
Error PrintCuratedPyPIUpdateConfirmation(std::ostream& out, bool commit, const std::string& file,
                                         const std::string& source, const std::string& snapshot,
                                         const CuratedPyPIUpdateResponse& answer) {
  const std::vector<std::string> names = PackageNames(answer.Packages);
  // JSON output returns here, before the heading, result message and dry-run hint, so that the
  // output stays a single parseable document.
  if (JSONOutput()) {
    curatedPyPIPackages doc;
    for (const std::string& name : names) {
      packageRelease release;
      release.Name = name;
      release.Versions = answer.Packages.find(name)->second;
      doc.Packages.push_back(std::move(release));
    }
    return PrintJSON(out, doc);
  }
  const bool detailed = Verbose() || !answer.Sparse;
  const std::string count = std::to_string(names.size());
  std::string heading;
  // Commit and detail choose one of four headings. A sparse commit of three packages without -v,
  // for example, says "with 3 packages from" the file, and a detailed one announces the list that
  // follows.
  if (commit && detailed)
    heading = "\nSuccessfully updated source '" + source + "' at PyPI snapshot date '" + snapshot +
              "' with the following packages from '" + file + "':\n\n";
  else if (commit)
    heading = "\nSuccessfully updated source '" + source + "' at PyPI snapshot date '" + snapshot + "' with " + count +
              " packages from '" + file + "'\n\n";
  else if (detailed)
    heading = "\nPackages from '" + file + "' to update source '" + source + "' at PyPI snapshot date '" + snapshot +
              "':\n\n";
  else
    heading = "\n" + count + " packages will be added from '" + file + "' to source '" + source +
              "' at PyPI snapshot date '" + snapshot + "'.\n\n";
  if (Error err = Print(out, heading)) return err;
  if (detailed) {
    // Cells are separated by tabs and rows end with a newline. Flush has to come before the
    // closing text, so that the table is out by then and its write error is seen.
    text::ColumnWriter table(out);
    table.Write("Name\tVersion\n");
    for (const std::string& name : names)
      table.Write(name + "\t" + Versions(answer.Packages.find(name)->second, false) + "\n");
    if (Error err = table.Flush()) return err;
  }
  std::string tail;
  if (!answer.ResultMessage.empty()) tail += answer.ResultMessage + "\n";
  // The hint depends on the commit flag here, while the CSV reports go by the DryRun value of the
  // answer.
  if (!commit) {
    tail += "\n" + DryRunLine("If the output above looks correct", answer.Snapshot);
    if (!detailed)
      tail += "\nPackage details are not included. To see the list of packages, execute this command again with the "
              "-v flag or the --csv-out flag.\n";
  }
  return Print(out, tail);
}

// Prints the changes as one table or as JSON, with a heading that names the requirements file if
// there was one. The result message and the dry-run hint follow the text form, also when nothing
// was changed.
Error PrintCuratedCRANUpdateConfirmation(std::ostream& out, bool commit, const std::string& file,
                                         const std::string& source, const std::string& snapshot,
                                         const CuratedCRANRSFUpdateResponse& answer) {
  std::vector<PackageRelease> changes = Changes(answer);
  if (changes.empty()) {
    if (Error err = Print(out, "No packages were changed.\n")) return err;
  } else {
    // The list may be moved from because this branch returns; the table below still finds it
    // intact.
    if (JSONOutput()) return PrintJSON(out, curatedCRANPackages{json::List<PackageRelease>(std::move(changes))});
    // Empty without a file, so the heading reads "Packages to update source ..." and not "Packages
    // from '' to update source ...".
    const std::string from = file.empty() ? "" : " from '" + file + "'";
    std::string heading = commit ? "\nSuccessfully updated source '" + source + "' at CRAN snapshot date '" +
                                       snapshot + "' with the following packages" + from + ":\n\n"
                                 : "\nPackages" + from + " to update source '" + source + "' at CRAN snapshot date '" +
                                       snapshot + "':\n\n";
    if (Error err = Print(out, heading)) return err;
    text::ColumnWriter table(out);
    table.Write("Name\tVersion\tAction\tNeeds Compilation\tDependency\n");
    for (const PackageRelease& r : changes)
      table.Write(r.Name + "\t" + Versions(r.Versions, true) + "\t" + r.Action + "\t" + r.NeedsCompilation + "\t" +
                  (r.Dependency ? "true" : "false") + "\n");
    if (Error err = table.Flush()) return err;
  }
  std::string tail;
  if (!answer.ResultMessage.empty()) tail += answer.ResultMessage + "\n";
  if (!commit) tail += "\n" + DryRunLine("If the output above looks correct", answer.Snapshot);
  return Print(out, tail);
}

Error PrintCranSnapshotRSFUpdateConfirmation(std::ostream& out, const std::string& source,
                                             const CRANSnapshotRSFUpdateResponse& answer) {
  std::string text;
  if (!answer.ResultMessage.empty()) text += answer.ResultMessage + "\n";
  // The hint to commit needs both a dry run and an available update, and it names the snapshot
  // from the answer, ready to be pasted into the next command.
  if (answer.DryRun && answer.CranUpdateAvailable)
    text += "To complete this operation, execute this command with these flags: '--snapshot=" + answer.Snapshot +
            " --commit'.\n";
  else
    text += "Successfully updated source '" + source + "' to CRAN snapshot date '" + answer.Snapshot + "'.\n";
  return Print(out, text);
}

// Connects the command to RunUpdate and binds its flags. The flag set keeps pointers into the
// objects behind PackageOptions() and Options(), and the handlers read the parsed values from
// those same objects, so nothing is passed along explicitly.
void RegisterUpdateCommand(CommandTree& tree) {
  PackageCommandOptions& o = PackageOptions();
  cli::Command& update = tree.At("update");
  update.run = RunUpdate;
  update.example = std::string(kExample);
  cli::FlagSet& f = update.Flags();
  f.String(&o.source, "source", 0, "", "The name of a curated-cran, curated-pypi, or cran-snapshot source.");
  // The empty default matters: RunUpdate takes an empty snapshot as not given, which means
  // "latest" for a dry run and an error for a commit.
  f.String(&o.snapshot, "snapshot", 0, "",
           "The snapshot date used to locate the packages to update. Optional for dry runs.");
  f.String(&Options().file_in, "file-in", 0, "",
           "The path to a file containing the packages to import. The file format is a requirements.txt file.");
  f.Bool(&o.commit, "commit", 0, false, "Commit the updates. If unset, the command will perform a dry run.");
  f.String(&o.csv_out, "csv-out", 0, "", "Output the package list to a CSV file.");
  f.String(&o.transaction_id, "transaction-id", 0, "", "The transaction used to locate the packages to update.");
  update.MarkHidden("transaction-id");
}

}  // namespace qv::commands
