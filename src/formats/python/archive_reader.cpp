#include "formats/python/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <numeric>
#include <optional>
#include <utility>

#include "foundation/log/logger.h"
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

// Entry names are UTF-8 (a zip entry flagged so, a pax path) or bytes taken as they are. libarchive
// converts names to the character set of the thread's locale and gives no name at all when that
// fails, as it does under the "C" locale for every non-ASCII name; a pass therefore runs under a
// UTF-8 locale of its own thread, leaving the process's locale alone.

// One pass over an archive with a handle of its own. libarchive reads forward only, so every
// listing and every read starts a fresh pass; the zip reader finds its entries through the central
// directory, so a pass over a zip archive reads only what it needs.
class ArchivePass {
 public:
  ArchivePass() : a_(archive_read_new()) {}
  ~ArchivePass() { Close(); }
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

  platform::Utf8ThreadLocale utf8_;  // first in, last out: around the whole pass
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
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(out.data(), static_cast<std::streamsize>(n));
  if (!in) return std::nullopt;
  return out;
}

// A zip archive's order is the order of its central directory. libarchive hands the entries out in
// the order of their data in the file, which differs when a writer laid out the data in one order and
// listed it in another. For each entry in libarchive's order, its place in the directory; nothing when
// the directory does not plainly list one entry per data offset, and libarchive's order then stands.
std::optional<std::vector<size_t>> DirectoryPlaces(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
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
  std::uint64_t count = LittleEndian(*tail, end + 10, 2);
  std::uint64_t dir_size = LittleEndian(*tail, end + 12, 4);
  // Data before the archive (a self-extracting stub) moves the directory by its length.
  std::uint64_t dir_at = tail_at + end - std::min(tail_at + end, dir_size);
  if (count == 0xFFFF || dir_size == 0xFFFFFFFF || LittleEndian(*tail, end + 16, 4) == 0xFFFFFFFF) {
    if (end < kZip64Locator || tail->compare(end - kZip64Locator, 4, std::string_view("PK\6\7", 4)) != 0) {
      return std::nullopt;
    }
    std::optional<std::string> end64 = ReadAt(in, LittleEndian(*tail, end - kZip64Locator + 8, 8), kZip64End);
    if (!end64 || end64->compare(0, 4, std::string_view("PK\6\6", 4)) != 0) return std::nullopt;
    count = LittleEndian(*end64, 32, 8);
    dir_size = LittleEndian(*end64, 40, 8);
    dir_at = LittleEndian(*end64, 48, 8);
  }
  if (dir_size > size || dir_at > size - dir_size) return std::nullopt;

  // Header by header, so that memory stays with the offsets however large the directory.
  constexpr size_t kHeader = 46;
  std::vector<std::uint64_t> offsets;
  in.seekg(static_cast<std::streamoff>(dir_at));
  std::string header(kHeader, '\0'), rest;
  for (std::uint64_t at = 0; offsets.size() < count;) {
    if (at + kHeader > dir_size || !in.read(header.data(), kHeader) ||
        header.compare(0, 4, std::string_view("PK\1\2", 4)) != 0) {
      return std::nullopt;
    }
    const size_t name_len = LittleEndian(header, 28, 2), extra_len = LittleEndian(header, 30, 2),
                 comment_len = LittleEndian(header, 32, 2);
    at += kHeader + name_len + extra_len + comment_len;
    rest.resize(name_len + extra_len + comment_len);
    if (at > dir_size || !in.read(rest.data(), static_cast<std::streamsize>(rest.size()))) return std::nullopt;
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
  LibArchiveReader(std::string path, Format format) : path_(std::move(path)), format_(format) {}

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
    if (Error err = pass.Open(path_, format_)) return err;
    if (format_ == Format::kZip && !places_) places_ = DirectoryPlaces(path_).value_or(std::vector<size_t>{});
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
  std::optional<std::vector<size_t>> places_;  // for a zip archive, once read; empty: the pass's order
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
