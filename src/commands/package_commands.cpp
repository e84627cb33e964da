// The package commands: add (package files, Python distributions, editor extensions, or additions
// to a curated CRAN source), add binary, archive, remove and evict.
#include "commands/package_commands.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "client/client_error.h"
#include "client/operations/admin_client.h"
#include "client/operations/package_files.h"
#include "commands/output.h"
#include "commands/package_options.h"
#include "commands/process.h"
#include "commands/registration.h"
#include "commands/shared_options.h"
#include "commands/shared_values.h"
#include "commands/update_command.h"
#include "formats/python/package_files.h"
#include "formats/requirements/parse_line.h"
#include "formats/requirements/sanitize.h"
#include "foundation/csv/reader.h"
#include "foundation/io/read_file.h"
#include "foundation/path/host_path.h"
#include "foundation/path/parse_path.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "platform/files.h"

namespace qv::commands {

using platform::OpenFlags;

namespace {

// The variables only these commands bind; add and update share theirs in package_options.h.
struct PackageOptionsOfAdd {
  // One object backs the flags of several commands: path, file_in and replace serve both add and
  // add binary, and name serves both archive and remove.
  std::string path, file_in, distribution, special_path;
  std::vector<std::string> packages;
  bool replace = false, include_suggests = false;
  std::string name, comment, evict_type;
};

// A function-local static is made on first use and lives until exit, so the member addresses given
// to the flags at registration are still valid when a command runs.
PackageOptionsOfAdd& Options() {
  static PackageOptionsOfAdd o;
  return o;
}

// Accepts decimal digits whose value fits in 64 bits, with no sign, blank or empty text. The limit
// of 20 is the length of 18446744073709551615; a larger number of the same length, such as
// 99999999999999999999, passes the digit test and is caught by the conversion.
bool IsUnsigned(const std::string& s) {
  if (s.empty() || s.size() > 20 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  // strtoull sets errno on overflow but does not clear it on success, so a value left by an
  // earlier call would make a good number look too large.
  errno = 0;
  std::strtoull(s.c_str(), nullptr, 10);
  return errno == 0;
}

// A ClientError with this code anywhere in the chain.
const client::ClientError* WithCode(const Error& err, int code) {
  const client::ClientError* ce = client::FindClientError(err);
  return ce && ce->Code == code ? ce : nullptr;
}

// Gathers the package names, settles snapshot and commit, tries the CSV path and only then sends
// the update, so a wrong flag or an unreadable list ends the command before the source can change.
// Without a commit the request is a dry run that reports what would be added.
Error CuratedAddition(cli::Command& cmd, operations::AdminClient& client, const std::string& source) {
  PackageCommandOptions& shared = PackageOptions();
  PackageOptionsOfAdd& o = Options();
  std::vector<std::string> packages = o.packages;
  if (!packages.empty() && !o.file_in.empty())
    return Error::New("You may not provide the --packages and --file-in flags together.");
  if (!o.file_in.empty()) {
    Result<std::vector<std::string>> listed = ReadPackageList(o.file_in);
    if (!listed) return listed.error();
    packages = std::move(*listed);
  }
  // Reached with an empty list only when neither flag named a package, because ReadPackageList
  // fails on a file without records.
  if (packages.empty())
    return Error::New("Please provide at least one packages using the --packages flag or the --file-in flag.");
  // An empty snapshot passes here, since a dry run may go without one. Otherwise a number such as
  // 417 is taken as an ID and anything else must match the date pattern.
  if (!shared.snapshot.empty() && !IsUnsigned(shared.snapshot) &&
      !RE2::FullMatch(shared.snapshot, SnapshotDatePattern()))
    return Error::New("The --snapshot value must be a date in 'YYYY-mm-dd' format, or a numeric value.");
  bool commit = shared.commit;
  std::string snapshot = shared.snapshot;
  // The deprecated flag implies a commit and overrides --snapshot: --transaction-id=12 with
  // --snapshot=2024-01-02 commits at snapshot 12, even without --commit.
  if (!shared.transaction_id.empty()) {
    if (!IsUnsigned(shared.transaction_id))
      return Error::New("When providing a deprecated --transaction-id, please provide a numeric value.");
    commit = true;
    snapshot = shared.transaction_id;
  }
  // Tested after the transaction id has been applied, so that flag alone satisfies the rule.
  if (commit && snapshot.empty()) return Error::New("Please provide a --snapshot value when using the --commit flag.");
  const std::string& csv_out = shared.csv_out;
  if (!csv_out.empty()) {
    // Opening the report file before the request makes an unwritable path fail while nothing has
    // been committed. Truncation empties an existing file at this point, before the answer is
    // known.
    Result<int> fd =
        platform::OpenFile(csv_out, OpenFlags::kReadWrite | OpenFlags::kCreate | OpenFlags::kTruncate, 0666);
    if (!fd) return fd.error();
    IgnoreError(platform::Close(*fd, csv_out), "only the file's creation matters here");
  }
  std::string requirements;
  // Builds one requirement per line. With --include-suggests, ggplot2 and shiny become "ggplot2 [
  // suggests ]" and "shiny [ suggests ]", with a line feed between them and none at the end.
  for (size_t i = 0; i < packages.size(); ++i)
    requirements += (i ? "\n" : "") + packages[i] + (o.include_suggests ? " [ suggests ]" : "");
  Result<operations::CuratedCRANRSFUpdateResponse> answer =
      client.CuratedCRANUpdateRSF(Ctx(), source, requirements, snapshot, !commit, true);
  if (!answer) return answer.error();
  // An answer that lists packages is reported either to the terminal or through the CSV path, for
  // a dry run and a commit alike; commit is passed along so the confirmation can tell them apart.
  if (!answer->Packages.empty()) {
    Error err = csv_out.empty()
                    ? PrintCuratedCRANUpdateConfirmation(cmd.Out(), commit, "", source, answer->Snapshot, *answer)
                    : CSVCuratedCranRSFUpdateConfirmation(cmd.Out(), commit, csv_out, *answer);
    if (err) return err;
    // The warning goes to the error stream, which keeps it out of a report that is piped from the
    // normal output.
    return Print(cmd.Err(),
                 "Deprecated warning: Using the 'add' command for Curated CRAN sources is deprecated and will be "
                 "prohibited in a future release. Use the 'update' command to add packages to Curated CRAN "
                 "sources.\n");
  }
  // The file was created above just to try the path, and with no packages there is nothing to put
  // in it.
  if (!csv_out.empty()) IgnoreError(platform::RemoveFile(csv_out), "the empty report goes if it can");
  std::string line =
      "Operation Complete: No packages were found for the requirements in '' at snapshot '" + answer->Snapshot + "'.";
  if (commit) line += " The '" + source + "' source has not been updated.";
  return Print(cmd.Out(), line + "\n");
}

// Parses all the files before sending the first, so one that cannot be parsed stops the command
// with nothing uploaded. The uploads then run one by one; a failure ends the loop, and the files
// sent before it stay on the server.
Error PythonUpload(cli::Command& cmd, operations::AdminClient& client, const std::string& source) {
  const PackageOptionsOfAdd& o = Options();
  Result<std::vector<std::string>> paths = path::ParsePath(o.path);
  if (!paths) return paths.error();
  Result<std::vector<python::PackageFile>> files = python::Parse(*paths);
  if (!files) return files.error();
  const std::string verb = o.replace ? "Replaced" : "Added";
  int64_t count = 0;
  // Reads count when it is called, so it serves both the normal end and the stop at a failure.
  // Skipped files are not counted: three files with one skipped give "Successfully added 2
  // packages."
  auto summary = [&] {
    std::string lower = text::ToLower(verb);
    if (count == 0) return Print(cmd.Out(), "No packages " + lower + ".\n");
    if (count == 1) return Print(cmd.Out(), "Successfully " + lower + " 1 package.\n");
    return Print(cmd.Out(), "Successfully " + lower + " " + std::to_string(count) + " packages.\n");
  };
  for (const python::PackageFile& f : *files) {
    Error err = client.PythonPackageInstall(Ctx(), source, f, o.replace);
    if (!err) {
      // A failed write ends the command at once, even though this package is already installed and
      // others may be waiting.
      if (Error perr = Print(cmd.Out(), verb + " package '" + f.BaseFilename + "'\n")) return perr;
      ++count;
      continue;
    }
    // Status 400 is a general refusal, so the message must also say "already exists" before the
    // file is skipped. With another status, another message or no --succeed-on-existing, the error
    // ends the upload.
    const client::ClientError* ce = WithCode(err, 400);
    if (Shared().succeed_on_existing && ce && ce->Msg.find("already exists") != std::string::npos) {
      if (Error perr = Print(cmd.Out(), "Package '" + f.BaseFilename + "' already exists. Skipping.\n")) return perr;
      continue;
    }
    IgnoreError(summary(), "the failed install is the error to report; the summary only precedes it");
    return err;
  }
  return summary();
}

// Works in two passes: the first checks the ending and the existence of each path, the second
// uploads. A wrong path at the end of the list is thus found before the first extension is sent.
// An upload error that is not skipped returns at once, without the closing count.
Error ExtensionUpload(cli::Command& cmd, operations::AdminClient& client, const std::string& source) {
  Result<std::vector<std::string>> paths = path::ParsePath(Options().path);
  if (!paths) return paths.error();
  for (const std::string& p : *paths) {
    std::string lower = text::ToLower(p);
    // The length test comes first because size() - 5 would wrap around for a shorter path. Only
    // the lowercased copy is compared, so "Ext.VSIX" passes and is uploaded under its own
    // spelling.
    if (lower.size() < 5 || lower.compare(lower.size() - 5, 5, ".vsix") != 0)
      return Errorf("file '{}' is not a .vsix file", p);
    platform::FileStatus st;
    // Only a missing file is refused here; another status failure, such as one of permissions, is
    // left for the upload to report.
    if (IsNotExist(platform::Status(p, &st))) return Errorf("file '{}' does not exist", p);
  }
  int64_t count = 0;
  for (const std::string& p : *paths) {
    Result<operations::VSXInstallResult> added = client.VSXPackageInstall(Ctx(), source, p);
    if (!added) {
      if (Shared().succeed_on_existing && WithCode(added.error(), 400)) {
        if (Error err = Print(cmd.Out(), "Extension '" + path::HostBase(p) + "' already exists. Skipping.\n"))
          return err;
        continue;
      }
      return added.error();
    }
    // An answer without a platform is shown as "universal", so the parentheses in the line are
    // never empty.
    const std::string platform = added->Platform.empty() ? "universal" : added->Platform;
    if (Error err = Print(cmd.Out(), "Added extension '" + added->Namespace + "." + added->Name + "' version " +
                                         added->Version + " (" + platform + ")\n"))
      return err;
    ++count;
  }
  // Zero is a success too, for example when each extension was skipped as existing.
  if (count == 0) return Print(cmd.Out(), "No extensions added.\n");
  if (count == 1) return Print(cmd.Out(), "Successfully added 1 extension.\n");
  return Print(cmd.Out(), "Successfully added " + std::to_string(count) + " extensions.\n");
}

// The name of the one file an upload sent: the path text, or the list file's only entry (which the
// upload has just read and checked, so reading it again gives the same name).
std::string OnlyFileSent(const std::string& path, const std::string& list_file) {
  if (list_file.empty()) return path;
  Result<std::vector<std::string>> listed = operations::parsePackagesCSV(Ctx(), list_file);
  // The upload has already succeeded, so a second read that fails or finds another number of
  // entries must not become an error; the message then shows the list file's own name.
  if (!listed || listed->size() != 1) return list_file;
  return listed->front();
}

// Sends package files named either by --path or by a list file. The two checks leave exactly one
// of them set, so PackageInstall can be given both strings, one of them empty.
Error FileUpload(cli::Command& cmd, operations::AdminClient& client, const std::string& source) {
  const PackageOptionsOfAdd& o = Options();
  if (o.file_in.empty() && o.path.empty())
    return Error::New("To add packages to Local sources, use either the --path or --file-in flag.");
  if (!o.file_in.empty() && !o.path.empty())
    return Error::New("Can only use either the --path or --file-in flag when adding packages to Local sources.");
  Result<int64_t> sent = client.PackageInstall(Ctx(), source, o.path, o.file_in, o.replace);
  if (!sent) {
    // With --replace, an error whose whole message is "noop" means the stored files are already
    // identical and is reported as success. The text is compared exactly, so wrapping that error
    // on its way here would turn it back into a failure.
    if (o.replace && sent.error().Message() == "noop")
      return Print(cmd.Out(), "Package(s) already exists with identical checksum.\n");
    // --succeed-on-existing counts only without --replace; with it, an "already exists" answer is
    // returned as an error.
    if (!o.replace)
      return SucceedOnExisting(Shared().succeed_on_existing, sent.error(), cmd.Out(), "Package already exists.");
    return sent.error();
  }
  const std::string verb = o.replace ? "Replaced" : "Added";
  // A single file is named and several are only counted, so the list file is read again just in
  // this case.
  if (*sent == 1) return Print(cmd.Out(), verb + " package '" + OnlyFileSent(o.path, o.file_in) + "'.\n");
  return Print(cmd.Out(), verb + " " + std::to_string(*sent) + " packages.\n");
}

// Looks the source up first, because its type decides which flags are valid and which upload runs.
// Types that cannot take additions are refused with a hint at the right command. The order matters
// at the end: a type not handled by then goes to FileUpload.
Error RunAdd(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  Result<records::SourceRecord> source = (*client)->SourceGetByName(Ctx(), PackageOptions().source);
  if (!source) return source.error();
  const PackageOptionsOfAdd& o = Options();
  operations::AdminClient& c = **client;
  // The later calls use the name from the server's record instead of the text of the flag.
  const std::string& name = source->Name;
  const source::SourceType kind = source->Type;
  if (kind == source::kCuratedCRAN) return CuratedAddition(cmd, c, name);
  if (kind == source::kGit || kind == source::kGitPython)
    return Error::New("Deprecated: Add does not support Git sources, please use `quvo create git-builder` instead.");
  if (kind == source::kCRANSnapshot) return Error::New("You may not add packages to CRAN Snapshot sources.");
  if (kind == source::kLocalPython) {
    // Tested before --path, so when both flags are given the user hears about the one this type
    // does not support.
    if (!o.file_in.empty())
      return Error::New("Using --file-in is not supported for Local Python sources. Use --path instead.");
    if (!o.path.empty()) return PythonUpload(cmd, c, name);
    return Error::New(
        "To add packages to Local Python sources, use the --path flag pointing to a distribution or directory.");
  }
  if (kind == source::kPyPI)
    return Error::New(
        "Adding packages to PyPI sources is not currently supported. The sync command is the only way "
        "to update content on PyPI sources.");
  if (kind == source::kCuratedPyPI)
    return Error::New(
        "Adding packages to Curated PyPI sources is not supported. Use the `quvo update` command to "
        "update the source based on `requirements.txt` files.");
  if (kind == source::kLocalVSX) {
    // The same order as for Python: the unsupported list file is refused before --path is looked
    // at.
    if (!o.file_in.empty())
      return Error::New("Using --file-in is not supported for Local VSX sources. Use --path instead.");
    if (!o.path.empty()) return ExtensionUpload(cmd, c, name);
    return Error::New("To add extensions to Local VSX sources, use the --path flag pointing to a .vsix file.");
  }
  return FileUpload(cmd, c, name);
}

// The names of the kinds that accept uploaded binaries, sorted and joined with " and ".
std::string BinaryKinds() {
  std::vector<std::string> names;
  // Tries the type numbers 0 to 13. A new type numbered above 13 needs this bound raised, or the
  // message leaves it out although RunAddBinary would accept it.
  for (int16_t v = 0; v <= 13; ++v)
    if (source::SourceType(v).IsBringYourOwnBinaryEligible()) names.push_back(source::SourceType(v).Name());
  // Sorting by name keeps the message independent of how the types are numbered.
  std::sort(names.begin(), names.end());
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? " and " : "") + names[i];
  return out;
}

// Checks the source's type, then the flags, and sends the binaries in one call whose results are
// printed one per line. The type comes first, so a source that takes no binaries is reported as
// such whatever the other flags hold.
Error RunAddBinary(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const PackageCommandOptions& shared = PackageOptions();
  const PackageOptionsOfAdd& o = Options();
  Result<records::SourceRecord> source = (*client)->SourceGetByName(Ctx(), shared.source);
  if (!source) return source.error();
  if (!source->Type.IsBringYourOwnBinaryEligible())
    return Errorf("Only {} sources support adding binaries.", BinaryKinds());
  if (o.path.empty() && o.file_in.empty())
    return Error::New("To add binaries, use either the --path or --file-in flag.");
  if (!o.path.empty() && !o.file_in.empty())
    return Error::New("Can only use either the --path or --file-in flag when adding binaries.");
  // A snapshot is accepted only together with a repo; both flags are hidden, so this message may
  // be the first a user sees of the rule.
  if (!shared.snapshot.empty() && Shared().repo.empty())
    return Error::New("Please use --snapshot only with the --repo flag.");
  Result<operations::BinaryInstallOutcome> added =
      (*client)->BinaryInstall(Ctx(), source->Name, o.path, o.file_in, o.replace, o.distribution, Shared().repo,
                               shared.snapshot, o.special_path);
  // Unlike FileUpload, an "already exists" answer is forgiven here with or without --replace, as
  // long as --succeed-on-existing is set.
  if (!added)
    return SucceedOnExisting(Shared().succeed_on_existing, added.error(), cmd.Out(), "Binary already exists.");
  int64_t n_added = 0, n_replaced = 0;
  std::string lines;
  for (const operations::BinaryInstallResult& r : added->Results) {
    const packages::BinaryRecord& b = r.BinaryRecord;
    // An empty architecture is spelled out. A new binary for jammy and R 4.3 without one reads
    // "Added a with version 1.0 for jammy and R 4.3 for any architecture".
    std::string platform = b.Arch.empty() ? b.Distro + " and R " + b.RVersion + " for any architecture"
                                          : b.Distro + " and R " + b.RVersion + " for " + b.Arch;
    (r.Replaced ? n_replaced : n_added)++;
    // The separator goes before each line but the first, since the final line feed is added when
    // printing.
    if (!lines.empty()) lines += "\n";
    lines += std::string(r.Replaced ? "Replaced" : "Added") + " " + r.PackageRecord.Name + " with version " +
             r.PackageRecord.Version.String() + " for " + platform;
  }
  std::string text;
  // The totals appear from two results on: one new and one replaced binary give "Added 1 and
  // replaced 1 binaries:" above their two lines, while a single result is just its own line.
  if (added->Results.size() > 1)
    text = "Added " + std::to_string(n_added) + " and replaced " + std::to_string(n_replaced) + " binaries:\n";
  return Print(cmd.Out(), text + lines + "\n");
}

// Tests both flags itself, so that one message names them together whichever is absent. The source
// is then looked up, and an unknown one fails before the archive request is made.
Error RunArchive(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const std::string& source = PackageOptions().source;
  const std::string& name = Options().name;
  if (source.empty() || name.empty()) return Error::New("To archive a package use the --name and --source flags.");
  Result<records::SourceRecord> found = (*client)->SourceGetByName(Ctx(), source);
  if (!found) return found.error();
  if (Error err = (*client)->PackageArchive(Ctx(), found->Name, name)) return err;
  return Print(cmd.Out(), "Archived package '" + name + "'.\n");
}

// Splits --name into package and scope and lets the source's type choose the delete call. The
// source is looked up before the name is split, because the message for a malformed name also
// depends on the type.
Error RunRemove(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const std::string& source = PackageOptions().source;
  const std::string& spec = Options().name;
  if (source.empty() || spec.empty()) return Error::New("To remove a package use the --name and --source flags.");
  Result<records::SourceRecord> found = (*client)->SourceGetByName(Ctx(), source);
  if (!found) return found.error();
  std::vector<std::string> parts;
  // Cuts at each '@' and keeps empty pieces: "ggplot2@all" gives two parts, "ggplot2" one and
  // "a@b@c" three. The loop ends after the piece that has no '@' behind it, so there is at least
  // one part.
  for (size_t start = 0;;) {
    size_t at = spec.find('@', start);
    parts.push_back(spec.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  const source::SourceType kind = found->Type;
  // Just two parts count as name and scope. Either may be empty, as in "@all", and is passed on as
  // it stands.
  if (parts.size() == 2) {
    if (kind == source::kLocalVSX) {
      // Extensions have their own delete call, which takes no comment, so --comment has no effect
      // for them.
      if (Error err = (*client)->VSXPackageDelete(Ctx(), found->Name, parts[0], parts[1])) return err;
      return Print(cmd.Out(), "Removed extension '" + parts[0] + "' with scope '" + parts[1] + "'.\n");
    }
    // Types other than Local VSX all come here, and the scope is not checked on this side: whether
    // "current" or a version exists is for the call to answer.
    if (Error err = (*client)->PackageDelete(Ctx(), found->Name, parts[0], parts[1], Options().comment)) return err;
    return Print(cmd.Out(), "Removed package '" + parts[0] + "' with scope '" + parts[1] + "'.\n");
  }
  // From here on the name did not have exactly two parts; the type only selects which forms the
  // message suggests.
  if (kind == source::kLocal || kind == source::kGit)
    return Error::New(
        "failed to parse package name and spec. Please use package-name@all, package-name@current, or "
        "package-name@1.2.3");
  if (kind == source::kLocalPython || kind == source::kGitPython)
    return Error::New(
        "failed to parse package name and spec. Please use package-name@all, package-name@current, "
        "package-name@1.2.3 or package-name@file-name");
  if (kind == source::kLocalVSX)
    return Error::New("failed to parse extension name and spec. Please use namespace.name@all or namespace.name@1.2.3");
  return Error::New("only Git, Local, Local Python, and Local VSX sources support manually deleting packages");
}

// Passes the type on without checking it against the four documented words, so a misspelled one is
// left to the Evict call. When the flag is not given, the type is the "normal" set at
// registration.
Error RunEvict(cli::Command& cmd, const cli::Args&) {
  auto client = Client();
  if (!client) return client.error();
  const std::string& type = Options().evict_type;
  if (Error err = (*client)->Evict(Ctx(), type)) return err;
  return Print(cmd.Out(), "Initiated ephemeral storage eviction of type '" + type + "'.\n");
}

constexpr std::string_view kAddExample =
    "  # Upload package files to a local source, by a comma-separated list of paths or by a list file\n"
    "  quvo add --source=local --path=./pkgs/a_1.0.tar.gz,./pkgs/b_2.0.tar.gz\n"
    "  quvo add --source=local --file-in=packages.csv\n"
    "  quvo add --source=local --path=./pkgs/a_1.0.tar.gz --replace\n"
    "\n"
    "  # Upload Python distributions or editor extensions\n"
    "  quvo add --source=local-python --path=./dist\n"
    "  quvo add --source=local-vsx --path=./ext.vsix\n"
    "\n"
    "  # Add packages from the mirrored CRAN to a curated-cran source: a dry run, then a commit\n"
    "  quvo add --source=curated-cran --packages=ggplot2,shiny --include-suggests --csv-out=out.csv\n"
    "  quvo add --source=curated-cran --packages=ggplot2,shiny --snapshot=2024-01-02 --commit\n";

constexpr std::string_view kAddBinaryExample =
    "  quvo add binary --source=local --distribution=jammy --path=./bin/a_1.0.tar.gz,./bin/b_2.0.tar.gz\n"
    "  quvo add binary --source=local --distribution=jammy --file-in=binaries.csv\n"
    "  quvo add binary --source=local --distribution=windows --path=./bin/a_1.0.zip --replace\n";

}  // namespace

// Reduces each record of the file to a bare package name by sanitizing it, parsing it as a
// requirement and trimming the name. Lines that cannot be parsed are collected, so one error lists
// them all, and a single bad line rejects the whole file.
Result<std::vector<std::string>> ReadPackageList(const std::string& path) {
  Result<std::string> text = io::ReadInputFile(Ctx(), path);
  if (!text) return text.error();
  std::istringstream in(std::move(*text));
  // Left in place, the mark would become part of the first package name.
  csv::SkipByteOrderMark(in);
  Result<std::vector<std::string>> records = operations::ReadListedPackages(in);
  if (!records) return records.error();
  // Past this check a successful result holds at least one entry, because each record either adds
  // one or puts a line in the report. CuratedAddition depends on that.
  if (records->empty()) return Errorf("Unable to enumerate packages in {}", path);
  std::vector<std::string> out;
  std::string report;
  for (const std::string& first : *records) {
    requirements::Sanitized clean = requirements::Sanitize(first);
    // A record that sanitizing leaves empty still adds an empty name, so the result keeps one
    // entry for each record.
    if (clean.line.empty()) {
      out.emplace_back();
      continue;
    }
    Result<requirements::Requirement> req = requirements::ParseLine(clean.line);
    if (!req) {
      report += "\t- unable to parse line '" + clean.line + "'\n";
      continue;
    }
    // Only the name survives; whatever else the requirement line carried is dropped.
    out.emplace_back(text::TrimSpace(req->name));
  }
  if (!report.empty())
    return Error::New("there was an error reading the packages provided:\n" + report +
                      "\nNo packages were added because issues were found, please fix the error(s) above and try "
                      "adding the packages again. The file format should have one package name per line.\n");
  return out;
}

// Binds each command's flags to the shared option objects, from which the run functions read them,
// so a flag and its reader meet only through a member's address. Variables bound by more than one
// command, such as source or name, are given the same default each time, so the order of
// registration does not matter.
void RegisterPackageCommands(CommandTree& tree) {
  PackageCommandOptions& shared = PackageOptions();
  PackageOptionsOfAdd& o = Options();
  const std::string path_usage = "A comma-separated list of paths to package files. For local sources.";
  const std::string file_in_usage =
      "The path to a file containing the packages to import. The file format is one package name per line, no "
      "column headers. For curated-cran and local sources.";

  cli::Command& add = tree.At("add");
  add.run = RunAdd;
  add.example = std::string(kAddExample);
  cli::FlagSet& af = add.Flags();
  af.String(&shared.source, "source", 0, "", "The name of the source.");
  af.String(&o.path, "path", 0, "", path_usage);
  af.Bool(&o.replace, "replace", 0, false,
          "If a package version or checksum conflict is found, replace the existing package. This flag will "
          "invalidate previously uploaded binary packages for this version. For local sources.");
  af.String(&o.file_in, "file-in", 0, "", file_in_usage);
  af.Bool(&Shared().succeed_on_existing, "succeed-on-existing", 0, false,
          "Do not return an error if package already exists.");
  af.StringList(&o.packages, "packages", 0, {},
                "A comma-separated list of package names to add from CRAN. For curated-cran sources.");
  af.Bool(&o.include_suggests, "include-suggests", 0, false,
          "Include suggested packages. Defaults to 'false'. For curated-cran sources.");
  af.String(&shared.snapshot, "snapshot", 0, "",
            "The snapshot date or ID for the package(s) to add. For curated-cran sources.");
  af.Bool(&shared.commit, "commit", 0, false,
          "Commit the changes. Requires the --snapshot flag. For curated-cran sources.");
  af.String(&shared.csv_out, "csv-out", 0, "",
            "Output the package list to a CSV file at this path. For curated-cran sources.");
  af.String(&shared.transaction_id, "transaction-id", 0, "",
            "The transaction used to locate the package(s) to add. For curated-cran sources.");
  // RunAdd does not test for an empty source name itself and leaves that to this mark.
  add.MarkRequired("source");
  // Hidden and deprecated, the flag must still be registered, since CuratedAddition goes on
  // honouring it as a commit at that snapshot.
  add.MarkHidden("transaction-id");
  add.MarkDeprecated("transaction-id", "please use --snapshot instead.");

  // This is the subcommand below add, with its own flag set: it shares variables with add, but a
  // flag registered there, such as --commit, is not registered here.
  cli::Command& binary = tree.At("add binary");
  binary.run = RunAddBinary;
  binary.example = std::string(kAddBinaryExample);
  cli::FlagSet& bf = binary.Flags();
  bf.String(&shared.source, "source", 0, "", "The name of the source.");
  bf.String(&o.distribution, "distribution", 0, "",
            "The distribution to use for which the binary was compiled. Run `quvo list distributions` to list "
            "available binary distributions.");
  bf.String(&o.path, "path", 0, "", path_usage);
  bf.Bool(&o.replace, "replace", 0, false,
          "If a package version or checksum conflict is found, replace the existing package. For local sources.");
  bf.String(&o.file_in, "file-in", 0, "", file_in_usage);
  bf.String(&Shared().repo, "repo", 0, "",
            "The repo name. Add a binary in the context of this repo to match the correct dependency chain.");
  bf.String(&shared.snapshot, "snapshot", 0, "",
            "The snapshot date or ID for the binary or binaries to add. Optional when `--repo` is specified.");
  bf.String(&o.special_path, "special-path", 0, "", "Match the binary to a source package with a special path.");
  bf.Bool(&Shared().succeed_on_existing, "succeed-on-existing", 0, false,
          "Do not return an error if binary already exists.");
  binary.MarkRequired("source");
  // RunAddBinary passes the distribution on without looking at it, so this mark is what asks the
  // user for one.
  binary.MarkRequired("distribution");
  // The three hidden flags still work when given; RunAddBinary reads all of them and ties
  // --snapshot to --repo.
  binary.MarkHidden("repo");
  binary.MarkHidden("snapshot");
  binary.MarkHidden("special-path");

  cli::Command& archive = tree.At("archive");
  archive.run = RunArchive;
  archive.long_help =
      "Command to archive a package in a source. Archiving moves the current version of a package to the "
      "archive and keeps the versions archived before. The archived version is no longer installed by default, "
      "but it can still be downloaded.";
  archive.example = "  quvo archive --source=local --name=ggplot2\n";
  // Neither flag is marked as required, because RunArchive tests both and answers with one message
  // that names them.
  archive.Flags().String(&shared.source, "source", 0, "", "The name of the source.");
  archive.Flags().String(&o.name, "name", 0, "", "The name of the package.");

  cli::Command& remove = tree.At("remove");
  remove.run = RunRemove;
  remove.long_help =
      "Command to remove packages from sources. The --name flag takes the form name@scope. For R packages the "
      "scope is 'all', 'current' or a version; for Python releases also a file name; for extensions 'all' or a "
      "version.";
  remove.example =
      "  quvo remove --source=local --name=ggplot2@all\n"
      "  quvo remove --source=local --name=ggplot2@current\n"
      "  quvo remove --source=local --name=ggplot2@3.4.0 --comment=\"Known issue\"\n"
      "  quvo remove --source=local-python --name=requests@requests-2.31.0-py3-none-any.whl\n"
      "  quvo remove --source=local-vsx --name=publisher.extension@1.2.3\n";
  // As with archive, the required flags are tested in RunRemove and not marked here.
  remove.Flags().String(&shared.source, "source", 0, "", "The name of the source.");
  remove.Flags().String(&o.name, "name", 0, "", "The path to the package file.");
  remove.Flags().String(&o.comment, "comment", 0, "", "A comment to explain the motivation for package removal.");

  cli::Command& evict = tree.At("evict");
  evict.run = RunEvict;
  evict.long_help =
      "Command to force cached storage file clean up. The default type, 'normal', removes cached files that "
      "have not been accessed for a while (30 days by default); 'sweep' removes untracked cached files; "
      "'packages' removes untracked packages; 'clear' deletes all cached files.";
  evict.example = "  quvo evict\n  quvo evict --type=sweep\n";
  // This default is what lets a plain "quvo evict" run, as RunEvict supplies no type of its own.
  evict.Flags().String(&o.evict_type, "type", 0, "normal",
                       "The eviction type. Use 'normal', 'packages', 'sweep', or 'clear'.");
}

}  // namespace qv::commands
