#include "formats/python/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>

#include "formats/python/archive_names.h"
#include "foundation/log/logger.h"
#include "platform/files.h"
#include "platform/name_locale.h"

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

// Entry names are UTF-8 (a zip entry flagged so, a pax path) or bytes taken as they are. On POSIX
// libarchive converts names to the character set of the thread's locale and gives no name at all when
// that fails, as it does under the "C" locale for every non-ASCII name; a pass therefore runs under a
// UTF-8 locale of its own thread, leaving the process's locale alone (archive_names.h reads them).

// One pass over an archive with a handle of its own. libarchive reads forward only, so every
// listing and every read starts a fresh pass; the zip reader finds its entries through the central
// directory, so a pass over a zip archive reads only what it needs.
class ArchivePass {
 public:
  ArchivePass() : a_(archive_read_new()) {}
  ~ArchivePass() { Close(); }
  ArchivePass(const ArchivePass&) = delete;
  ArchivePass& operator=(const ArchivePass&) = delete;

  // start: where the archive begins in the file; libarchive then sees the file from there on.
  Error Open(const std::string& path, Format format, std::uint64_t start = 0) {
    if (!a_) return Error::New("out of memory");
    if (format == Format::kZip) {
      archive_read_support_format_zip_seekable(a_);
    } else {
      archive_read_support_filter_gzip(a_);
      archive_read_support_format_tar(a_);
    }
    if (!ReadNamesAsUtf8(a_)) return ArchiveError(a_, "cannot set the names' character set");
    // Without a gzip header libarchive would read the bytes uncompressed; the name promised gzip.
    if (format == Format::kTarGzip && !StartsWithGzipHeader(path)) return Error::New("gzip: invalid header");
    if (start == 0) {
      if (archive_read_open_filename(a_, path.c_str(), 1 << 16) != ARCHIVE_OK) {
        return ArchiveError(a_, "cannot open " + path);
      }
      return Error();
    }
    window_ = std::make_unique<FileWindow>();
    window_->in.open(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = window_->in.tellg();
    if (!window_->in || size < 0 || static_cast<std::uint64_t>(size) < start) return Errorf("cannot open {}", path);
    window_->start = start;
    window_->size = static_cast<std::uint64_t>(size) - start;
    window_->in.seekg(static_cast<std::streamoff>(start));
    archive_read_set_callback_data(a_, window_.get());
    archive_read_set_read_callback(a_, FileWindow::Read);
    archive_read_set_seek_callback(a_, FileWindow::Seek);
    archive_read_set_skip_callback(a_, FileWindow::Skip);
    if (archive_read_open1(a_) != ARCHIVE_OK) return ArchiveError(a_, "cannot open " + path);
    return Error();
  }

  // The next entry's name; false at the end of the archive.
  Result<bool> Next(std::string& name) {
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(a_, &entry);
    if (r == ARCHIVE_EOF) return false;
    // A warning (a name in another character set, say) still gives a usable entry.
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return ArchiveError(a_, "cannot read archive header");
    std::optional<std::string> entry_name = EntryName(entry);
    if (!entry_name) return ArchiveError(a_, "cannot read an entry's name");
    name = std::move(*entry_name);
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

  // The file from start on, through libarchive's callbacks.
  struct FileWindow {
    std::ifstream in;
    std::uint64_t start = 0;
    std::uint64_t size = 0;  // from start to the end of the file
    char buf[1 << 16];

    static la_ssize_t Read(struct archive* a, void* data, const void** out) {
      auto* w = static_cast<FileWindow*>(data);
      w->in.clear();
      w->in.read(w->buf, sizeof w->buf);
      if (w->in.bad()) {
        archive_set_error(a, EIO, "read error");
        return -1;
      }
      const std::streamsize n = w->in.gcount();
      *out = w->buf;
      return static_cast<la_ssize_t>(n);
    }
    static la_int64_t Seek(struct archive*, void* data, la_int64_t offset, int whence) {
      auto* w = static_cast<FileWindow*>(data);
      w->in.clear();  // a read that met the end of the file left the stream failed
      const auto here = static_cast<la_int64_t>(w->in.tellg()) - static_cast<la_int64_t>(w->start);
      const auto size = static_cast<la_int64_t>(w->size);
      const la_int64_t to = offset + (whence == SEEK_CUR ? here : whence == SEEK_END ? size : 0);
      if (to < 0 || !w->in.seekg(static_cast<std::streamoff>(w->start) + to)) return ARCHIVE_FATAL;
      return to;
    }
    static la_int64_t Skip(struct archive* a, void* data, la_int64_t request) {
      auto* w = static_cast<FileWindow*>(data);
      w->in.clear();
      const auto here = static_cast<la_int64_t>(w->in.tellg()) - static_cast<la_int64_t>(w->start);
      const la_int64_t to = std::min(here + request, static_cast<la_int64_t>(w->size));
      return Seek(a, data, to, SEEK_SET) < 0 ? 0 : to - here;
    }
  };

  platform::Utf8ThreadLocale utf8_;  // first in, last out: around the whole pass
  std::unique_ptr<FileWindow> window_;  // outlives the handle, whose close may still call it
  struct archive* a_;
  struct archive_entry* entry_ = nullptr;
};

std::uint64_t LittleEndian(const std::string& bytes, size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// The n bytes at offset in the file; nothing when the file is shorter.
std::optional<std::string> ReadAt(std::ifstream& in, std::uint64_t offset, std::uint64_t n) {
  std::string out(n, '\0');
  in.clear();  // an earlier short read leaves the stream failed
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out.data(), static_cast<std::streamsize>(n));
  if (!in) return std::nullopt;
  return out;
}

// Where a zip archive's central directory lies, found from its end records as Python's zipfile finds
// it: zip64 records stand right before their locator (or where the locator says), and their values
// are used whenever they are there, whatever the classic record holds; the directory ends where the
// record behind it begins, and data before the archive (a self-extracting stub) that the offsets do
// not count is the difference.
struct ZipDirectory {
  std::uint64_t at = 0;  // in the file
  std::uint64_t size = 0;
  std::uint64_t stub = 0;  // bytes before the archive that its offsets do not count
  bool zip64 = false;
};

std::optional<ZipDirectory> FindZipDirectory(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff file_size = in.tellg();
  constexpr std::uint64_t kEndRecord = 22, kMaxComment = 0xFFFF, kZip64Locator = 20, kZip64End = 56;
  if (!in || file_size < static_cast<std::streamoff>(kEndRecord)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(file_size);
  const std::uint64_t tail_at = size - std::min(size, kEndRecord + kMaxComment + kZip64Locator);
  std::optional<std::string> tail = ReadAt(in, tail_at, size - tail_at);
  if (!tail) return std::nullopt;
  const size_t end = tail->rfind(std::string_view("PK\5\6", 4));
  // The record's comment must fit behind it, or the signature was found inside another comment.
  if (end == std::string::npos || end + kEndRecord > tail->size() ||
      end + kEndRecord + LittleEndian(*tail, end + 20, 2) > tail->size()) {
    return std::nullopt;
  }
  ZipDirectory dir;
  dir.size = LittleEndian(*tail, end + 12, 4);
  std::uint64_t offset = LittleEndian(*tail, end + 16, 4);
  std::uint64_t behind = tail_at + end;  // the record that follows the directory
  const bool needs_zip64 =
      LittleEndian(*tail, end + 10, 2) == 0xFFFF || dir.size == 0xFFFFFFFF || offset == 0xFFFFFFFF;
  if (end >= kZip64Locator && tail->compare(end - kZip64Locator, 4, std::string_view("PK\6\7", 4)) == 0) {
    const std::uint64_t locator_at = tail_at + end - kZip64Locator;
    // The locator's own offset is not moved by a stub either, so the place right before it comes first.
    const std::uint64_t right_before = locator_at - std::min(locator_at, kZip64End);
    for (std::uint64_t at : {right_before, LittleEndian(*tail, end - kZip64Locator + 8, 8)}) {
      const bool fits = at <= locator_at && locator_at - at >= kZip64End;
      std::optional<std::string> end64 = fits ? ReadAt(in, at, kZip64End) : std::nullopt;
      if (end64 && end64->compare(0, 4, std::string_view("PK\6\6", 4)) == 0) {
        dir.size = LittleEndian(*end64, 40, 8);
        offset = LittleEndian(*end64, 48, 8);
        behind = at;
        dir.zip64 = true;
        break;
      }
    }
  }
  if ((needs_zip64 && !dir.zip64) || dir.size > behind) return std::nullopt;
  dir.at = behind - dir.size;
  dir.stub = dir.at > offset ? dir.at - offset : 0;
  return dir;
}

std::optional<ZipDirectory> FindZipDirectory(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return FindZipDirectory(in);
}

// Where libarchive must start reading a zip archive. Behind a stub it finds a classic directory by
// searching for it and moves the directory's 32-bit offsets by what it found, but it looks for zip64
// records only where their uncounted offsets point, and it takes an entry's offset from its zip64
// field only when the header holds 0xFFFFFFFF, which its move has already changed. From the archive's
// real start on, every offset holds as written.
std::uint64_t ZipStart(const std::optional<ZipDirectory>& dir) { return dir ? dir->stub : 0; }

// A zip archive's order is the order of its central directory. libarchive hands the entries out in
// the order of their data in the file, which differs when a writer laid out the data in one order and
// listed it in another. For each entry in libarchive's order, its place in the directory; nothing when
// the directory does not plainly list one entry per data offset, and libarchive's order then stands.
// Like zipfile, and like libarchive, the reading goes through the whole directory, whatever number of
// entries the end record counts.
std::optional<std::vector<size_t>> DirectoryPlaces(const std::string& path, const ZipDirectory& dir) {
  std::ifstream in(path, std::ios::binary);
  // Header by header, so that memory stays with the offsets however large the directory.
  constexpr size_t kHeader = 46;
  std::vector<std::uint64_t> offsets;
  in.seekg(static_cast<std::streamoff>(dir.at));
  std::string header(kHeader, '\0'), rest;
  std::uint64_t at = 0;
  while (at < dir.size) {
    if (at + kHeader > dir.size || !in.read(header.data(), kHeader) ||
        header.compare(0, 4, std::string_view("PK\1\2", 4)) != 0) {
      return std::nullopt;
    }
    const size_t name_len = LittleEndian(header, 28, 2), extra_len = LittleEndian(header, 30, 2),
                 comment_len = LittleEndian(header, 32, 2);
    at += kHeader + name_len + extra_len + comment_len;
    rest.resize(name_len + extra_len + comment_len);
    if (at > dir.size || !in.read(rest.data(), static_cast<std::streamsize>(rest.size()))) return std::nullopt;
    std::uint64_t offset = LittleEndian(header, 42, 4);
    if (offset == 0xFFFFFFFF) {
      // The zip64 field holds, in this order, only the sizes and the offset that did not fit.
      const size_t skip = (LittleEndian(header, 24, 4) == 0xFFFFFFFF ? 8u : 0u) +
                          (LittleEndian(header, 20, 4) == 0xFFFFFFFF ? 8u : 0u);
      bool found = false;
      for (size_t x = name_len, x_end = name_len + extra_len; !found && x + 4 <= x_end;) {
        const size_t tag = LittleEndian(rest, x, 2), len = LittleEndian(rest, x + 2, 2);
        if (tag == 1 && skip + 8 <= len && x + 4 + len <= x_end) {
          offset = LittleEndian(rest, x + 4 + skip, 8);
          found = true;
        }
        x += 4 + len;
      }
      if (!found) return std::nullopt;
    }
    offsets.push_back(offset);
  }
  // libarchive reads headers up to the next end record; the directory must end there too.
  std::string next(4, '\0');
  if (!in.read(next.data(), 4) ||
      (next != std::string_view("PK\5\6", 4) && next != std::string_view("PK\6\6", 4))) {
    return std::nullopt;
  }

  std::vector<size_t> places(offsets.size());
  std::iota(places.begin(), places.end(), size_t{0});
  std::sort(places.begin(), places.end(), [&offsets](size_t a, size_t b) { return offsets[a] < offsets[b]; });
  for (size_t i = 1; i < places.size(); i++) {
    if (offsets[places[i - 1]] == offsets[places[i]]) return std::nullopt;
  }
  return places;
}

class LibArchiveReader : public ArchiveReader {
 public:
  // start: where libarchive begins reading a zip archive; dir: its directory, when its end records
  // were read.
  LibArchiveReader(std::string path, Format format, std::uint64_t start = 0,
                   std::optional<ZipDirectory> dir = std::nullopt)
      : path_(std::move(path)), format_(format), start_(start), dir_(dir) {}

  // Nothing stays open between passes.
  Error Close() override { return Error(); }

  Result<std::vector<std::string>> FileNames() override {
    std::vector<std::string> names;
    if (Error err = Walk([&names](const std::string& name, size_t, ArchivePass&) {
          names.push_back(name);
          return false;
        }))
      return err;
    std::vector<std::string> in_order(names.size());
    for (size_t i = 0; i < names.size(); i++) in_order[Place(i)] = std::move(names[i]);
    return in_order;
  }

  Result<std::string> ReadFile(std::string_view wanted) override {
    std::optional<Result<std::string>> found;
    if (Error err = Walk([&](const std::string& name, size_t, ArchivePass& pass) {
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
    if (Error err = Walk([&](const std::string& name, size_t place, ArchivePass& pass) {
          visit_error = visit(name, place, [&pass, &name] { return pass.ReadEntry(name); });
          return static_cast<bool>(visit_error);
        }))
      return err;
    return visit_error;
  }

 private:
  // The one forward pass behind every listing and read: visit sees each entry in turn, with its place
  // in archive order, and returns true to end the pass there, so that a read ends at its entry and
  // never touches what lies behind.
  template <class Visit>
  Error Walk(Visit&& visit) {
    ArchivePass pass;
    if (Error err = pass.Open(path_, format_, start_)) return err;
    if (format_ == Format::kZip && !places_) {
      places_ = (dir_ ? DirectoryPlaces(path_, *dir_) : std::nullopt).value_or(std::vector<size_t>{});
    }
    std::string name;
    for (size_t i = 0;; i++) {
      Result<bool> more = pass.Next(name);
      if (!more) return more.error();
      if (!*more) {
        // An archive that libarchive reads otherwise than its directory lists keeps libarchive's order.
        if (places_ && places_->size() != i) places_->clear();
        return Error();
      }
      if (visit(std::as_const(name), Place(i), pass)) return Error();
    }
  }

  // The place in archive order of the i-th entry of a pass.
  size_t Place(size_t i) const { return places_ && i < places_->size() ? (*places_)[i] : i; }

  std::string path_;
  Format format_;
  std::uint64_t start_;
  std::optional<ZipDirectory> dir_;
  std::optional<std::vector<size_t>> places_;  // for a zip archive, once read; empty: the pass's order
};

// Opens the archive and reads its first header, which tells whether it has the format at all.
Error Probe(const std::string& path, Format format, std::uint64_t start = 0) {
  ArchivePass pass;
  if (Error err = pass.Open(path, format, start)) return err;
  std::string name;
  Result<bool> first = pass.Next(name);
  return first ? Error() : first.error();
}

}  // namespace

Result<std::unique_ptr<ArchiveReader>> NewArchiveReader(const std::string& path) {
  platform::FileStatus st;
  if (Error err = platform::Status(path, &st)) {
    if (IsNotExist(err)) return Errorf("no such file: {}", path);
    return err;
  }
  // Should the archive not read from where its records say it starts, libarchive's own reading from
  // the file's start stands.
  std::optional<ZipDirectory> dir = FindZipDirectory(path);
  for (std::uint64_t start : {ZipStart(dir), std::uint64_t{0}}) {
    if (!Probe(path, Format::kZip, start)) {
      return std::unique_ptr<ArchiveReader>(new LibArchiveReader(path, Format::kZip, start, dir));
    }
    if (start == 0) break;
  }
  if (!path.ends_with(".tar.gz") && !path.ends_with(".tgz")) return Errorf("not a known archive format: {}", path);
  if (Error err = Probe(path, Format::kTarGzip)) return err;
  return std::unique_ptr<ArchiveReader>(new LibArchiveReader(path, Format::kTarGzip));
}

}  // namespace qv::python
