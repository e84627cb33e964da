#include "formats/python/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <utility>

#include "foundation/log/logger.h"

namespace qv::python {
namespace {

enum class Format { kZip, kTarGzip };

// The gzip magic and its one compression method, deflate.
bool StartsWithGzipHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[3] = {};
  in.read(magic, sizeof magic);
  return in.gcount() == 3 && magic[0] == '\x1f' && magic[1] == '\x8b' && magic[2] == '\x08';
}

Error ArchiveError(struct archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return Error::New(text ? text : std::string(fallback));
}

// Entry names are UTF-8 (a zip entry flagged so, a pax path) or bytes taken as they are. libarchive
// converts names to the character set of the thread's locale and gives no name at all when that
// fails, as it does under the "C" locale for every non-ASCII name; a pass therefore runs under a
// UTF-8 locale of its own thread, leaving the process's locale alone.
locale_t Utf8Locale() {
  static const locale_t kLocale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : ::newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
  }();
  return kLocale;
}

// One pass over an archive with a handle of its own. libarchive reads forward only, so every
// listing and every read starts a fresh pass; the zip reader finds its entries through the central
// directory, so a pass over a zip archive reads only what it needs.
class ArchivePass {
 public:
  ArchivePass()
      : before_(Utf8Locale() ? ::uselocale(Utf8Locale()) : static_cast<locale_t>(0)), a_(archive_read_new()) {}
  ~ArchivePass() {
    Close();
    if (before_) ::uselocale(before_);
  }
  ArchivePass(const ArchivePass&) = delete;
  ArchivePass& operator=(const ArchivePass&) = delete;

  Error Open(const std::string& path, Format format) {
    if (!a_) return Error::New("out of memory");
    if (format == Format::kZip) {
      archive_read_support_format_zip_seekable(a_);
    } else {
      archive_read_support_filter_gzip(a_);
      archive_read_support_format_tar(a_);
    }
    // Without a gzip header libarchive would read the bytes uncompressed; the name promised gzip.
    if (format == Format::kTarGzip && !StartsWithGzipHeader(path)) return Error::New("gzip: invalid header");
    if (archive_read_open_filename(a_, path.c_str(), 1 << 16) != ARCHIVE_OK) {
      return ArchiveError(a_, "cannot open " + path);
    }
    return Error();
  }

  // The next entry's name; false at the end of the archive.
  Result<bool> Next(std::string& name) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a_, &entry);
    if (r == ARCHIVE_EOF) return false;
    // A warning (a name in another character set, say) still gives a usable entry.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return ArchiveError(a_, "cannot read archive header");
    const char* utf8 = archive_entry_pathname_utf8(entry);
    const char* raw = utf8 ? utf8 : archive_entry_pathname(entry);
    name = raw ? raw : "";
    entry_ = entry;
    return true;
  }

  // The content of the entry Next stopped at, at most kMaxEntryBytes.
  Result<std::string> ReadEntry(const std::string& name) {
    if (archive_entry_size_is_set(entry_) && archive_entry_size(entry_) > static_cast<la_int64_t>(kMaxEntryBytes)) {
      return TooLarge(name);
    }
    std::string out;
    char buf[1 << 16];
    while (true) {
      la_ssize_t n = archive_read_data(a_, buf, sizeof buf);
      if (n == 0) return out;
      if (n < 0) return ArchiveError(a_, "cannot read " + name);
      if (out.size() + static_cast<size_t>(n) > kMaxEntryBytes) return TooLarge(name);
      out.append(buf, static_cast<size_t>(n));
    }
  }

  // Releases the handle; a failure to close is only logged, as it cannot change what was read.
  void Close() {
    if (!a_) return;
    if (archive_read_close(a_) != ARCHIVE_OK) {
      log::Default()->Info("error closing file: " + ArchiveError(a_, "close failed").Message());
    }
    archive_read_free(a_);
    a_ = nullptr;
  }

 private:
  static Error TooLarge(const std::string& name) {
    return Errorf("{}: entry larger than {} MiB", name, kMaxEntryBytes >> 20);
  }

  locale_t before_;
  struct archive* a_;
  struct archive_entry* entry_ = nullptr;
};

class LibArchiveReader : public ArchiveReader {
 public:
  LibArchiveReader(std::string path, Format format) : path_(std::move(path)), format_(format) {}

  // Nothing stays open between passes.
  Error Close() override { return Error(); }

  Result<std::vector<std::string>> FileNames() override {
    std::vector<std::string> names;
    if (Error err = Walk([&names](const std::string& name, ArchivePass&) {
          names.push_back(name);
          return false;
        }))
      return err;
    return names;
  }

  Result<std::string> ReadFile(std::string_view wanted) override {
    std::optional<Result<std::string>> found;
    if (Error err = Walk([&](const std::string& name, ArchivePass& pass) {
          if (name != wanted) return false;
          found.emplace(pass.ReadEntry(name));
          return true;
        }))
      return err;
    if (!found) return Errorf("file not found: {}", wanted);
    return std::move(*found);
  }

  Error ForEachEntry(const EntryVisitor& visit) override {
    Error visit_error;
    if (Error err = Walk([&](const std::string& name, ArchivePass& pass) {
          visit_error = visit(name, [&pass, &name] { return pass.ReadEntry(name); });
          return static_cast<bool>(visit_error);
        }))
      return err;
    return visit_error;
  }

 private:
  // The one forward pass behind every listing and read: visit sees each entry in turn and returns
  // true to end the pass there, so that a read ends at its entry and never touches what lies behind.
  template <class Visit>
  Error Walk(Visit&& visit) {
    ArchivePass pass;
    if (Error err = pass.Open(path_, format_)) return err;
    std::string name;
    while (true) {
      Result<bool> more = pass.Next(name);
      if (!more) return more.error();
      if (!*more || visit(std::as_const(name), pass)) return Error();
    }
  }

  std::string path_;
  Format format_;
};

// Opens the archive and reads its first header, which tells whether it has the format at all.
Error Probe(const std::string& path, Format format) {
  ArchivePass pass;
  if (Error err = pass.Open(path, format)) return err;
  std::string name;
  Result<bool> first = pass.Next(name);
  return first ? Error() : first.error();
}

}  // namespace

Result<std::unique_ptr<ArchiveReader>> NewArchiveReader(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Errorf("no such file: {}", path);
    return NewPathError("stat", path, errno);
  }
  if (!Probe(path, Format::kZip)) return std::unique_ptr<ArchiveReader>(new LibArchiveReader(path, Format::kZip));
  if (!path.ends_with(".tar.gz") && !path.ends_with(".tgz")) return Errorf("not a known archive format: {}", path);
  if (Error err = Probe(path, Format::kTarGzip)) return err;
  return std::unique_ptr<ArchiveReader>(new LibArchiveReader(path, Format::kTarGzip));
}

}  // namespace qv::python
