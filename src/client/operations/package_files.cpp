/*
 * Turns a CSV list file or a path text into package paths and hands them back only if every one
 * passes the local checks. multiPackageInput picks the source of the names, then validatePackages
 * walks the list and appends one line per issue to a single string. Each path is opened once, and
 * that descriptor serves both the file-type check and the attempt to read a first archive entry.
 * An issue with one file does not stop the others, and a string still empty at the end means
 * success.
 */
#include "client/operations/package_files.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <set>
#include <sstream>

#include "foundation/csv/reader.h"
#include "foundation/io/read_file.h"
#include "foundation/path/parse_path.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "platform/files.h"

namespace qv::operations {
namespace {

// Goes by the name alone and ignores case, so "w.ZIP" counts; the content is checked later by
// openZip.
bool IsZip(const std::string& path) { return text::ToLower(FileExtension(path)) == ".zip"; }

// Appends one line to the report for a file that is not for this distribution.
void verifyDistro(const std::string& path, const std::string& distribution, std::string& messages) {
  // Any distribution other than windows, including "", takes the first branch for a ZIP.
  bool windows = text::ToLower(distribution) == "windows";
  if (IsZip(path) && !windows)
    messages += "\t- ZIP archives are only supported by the 'windows' distribution.\n";
  else if (!IsZip(path) && windows)
    messages += "\t- only ZIP archives are supported by the 'windows' distribution.\n";
}

// True when the archive's first entry can be read with the formats set up by `setup`.
bool FirstEntryReadable(int fd, void (*setup)(archive*)) {
  // A new reader recognises no format by itself, so only what `setup` registers can be accepted.
  archive* a = archive_read_new();
  setup(a);
  bool ok = archive_read_open_fd(a, fd, 64 * 1024) == ARCHIVE_OK;
  archive_entry* entry = nullptr;
  // An archive without entries returns end-of-file here, not ARCHIVE_OK, and so counts as
  // unreadable.
  ok = ok && archive_read_next_header(a, &entry) == ARCHIVE_OK;
  // Frees the entry too, which belongs to the reader. The descriptor stays open for verifyPackage
  // to close.
  archive_read_free(a);
  return ok;
}

bool openZip(int fd) {
  return FirstEntryReadable(fd, [](archive* a) { archive_read_support_format_zip_seekable(a); });
}

bool openTarGz(int fd) {
  // libarchive would also take an uncompressed tar; a package must be gzip-compressed.
  unsigned char magic[3];
  // Reads at an explicit offset, because libarchive afterwards starts from the descriptor's
  // current position and must see the file from its first byte.
  Result<std::size_t> got = platform::ReadAt(fd, magic, 3, 0, "");
  // The length test comes first: for an empty file `magic` was never filled in.
  if (!got || *got != 3 || magic[0] != 0x1f || magic[1] != 0x8b || magic[2] != 8) return false;
  return FirstEntryReadable(fd, [](archive* a) {
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
  });
}

bool openPackage(const std::string& path, int fd) { return IsZip(path) ? openZip(fd) : openTarGz(fd); }

void verifyPackage(const std::string& path, std::string& messages, const std::string& distribution) {
  // Without blocking: opening a named pipe would wait, uninterruptibly, for a writer.
  Result<int> opened = platform::OpenFile(path, platform::OpenFlags::kRead | platform::OpenFlags::kNonBlock);
  if (!opened) {
    if (IsNotExist(opened.error()))
      messages += "\t- '" + path + "' does not exist\n";
    else if (IsPermission(opened.error()))
      messages += "\t- '" + path + "': permission denied\n";
    else
      messages += "\t- '" + path + "': " + opened.error().Message() + "\n";
    return;
  }
  const int fd = *opened;
  auto close = [&] { IgnoreError(platform::Close(fd, path), "the file was only read"); };
  platform::FileStatus st;
  // Asks the descriptor, not the path, so the answer is about the very file that was opened. A
  // directory or pipe ends here, without a distribution line.
  if (!platform::DescriptorStatus(fd, &st, path) && !st.regular()) {
    messages += "\t- " + path + " is not a real file\n";
    close();
    return;
  }
  // A mismatch does not end the checks: an empty ZIP for a source upload gets this line and the
  // invalid-package line.
  verifyDistro(path, distribution, messages);
  if (!openPackage(path, fd)) messages += "\t- '" + path + "' is not a valid package\n";
  close();
}

}  // namespace

std::string FileExtension(const std::string& path) {
  size_t dot = path.rfind('.');
  // A separator after the dot means the dot belongs to a directory: "a.d/b" gives "", while
  // "a/b.tar.gz" gives ".gz".
  if (dot == std::string::npos || path.find_first_of("/\\", dot) != std::string::npos) return "";
  return path.substr(dot);
}

Result<std::vector<std::string>> ReadListedPackages(std::istream& in) {
  Result<std::vector<std::string>> names = csv::ReadFirstFields(in, kMaxListedPackages);
  if (names) return names;
  // Only the record limit is reworded in terms of packages; other parse errors, such as a ragged
  // record, pass through unchanged.
  if (const auto* parse = names.error().As<csv::ParseError>(); parse && parse->kind == csv::ParseError::Kind::kRecordCount)
    return Errorf("the list names more than {} packages", kMaxListedPackages);
  return names.error();
}

Result<std::vector<std::string>> parsePackagesCSV(const sync::Context& ctx, const std::string& path) {
  Result<std::string> text = io::ReadInputFile(ctx, path);
  if (!text) return text.error();
  std::istringstream in(std::move(*text));
  Result<std::vector<std::string>> names = ReadListedPackages(in);
  if (!names) return names.error();
  // Blanks around a field would otherwise become part of the path and make the open fail.
  for (std::string& name : *names) name = std::string(text::TrimSpace(name));
  return names;
}

Error validatePackages(const std::vector<std::string>& files, const std::string& distribution) {
  std::string messages;
  std::set<std::string> seen;
  for (const std::string& f : files) {
    // Compares the paths as written. For {a, gone, a} the first a is verified and the second only
    // adds the duplicate line.
    if (!seen.insert(f).second) {
      messages += "\t- '" + f + "' cannot be included multiple times\n";
      continue;
    }
    verifyPackage(f, messages, distribution);
  }
  if (messages.empty()) return {};
  return Error::New("there was an error reading the packages provided:\n" + messages +
                    "\nNo packages were added because issues were found, please fix the error(s) above and try "
                    "adding the packages again.\n");
}

Result<std::vector<std::string>> multiPackageInput(const sync::Context& ctx, const std::string& list_file,
                                                   const std::string& paths, const std::string& distribution) {
  Result<std::vector<std::string>> files = std::vector<std::string>{};
  // A list file takes precedence: `paths` is then not looked at.
  if (!list_file.empty()) {
    if (list_file.find(',') != std::string::npos)
      return Error::New("the --file-in flag cannot contain a list of paths");
    files = parsePackagesCSV(ctx, list_file);
  } else {
    // Matches anywhere in the text, so "x.csv.tar.gz" is refused as well.
    if (paths.find(".csv") != std::string::npos) return Error::New("the path cannot contain a CSV file");
    files = path::ParsePath(paths);
  }
  if (!files) return files.error();
  if (Error err = validatePackages(*files, distribution)) return err;
  return files;
}

}  // namespace qv::operations
