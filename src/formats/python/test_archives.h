// Small archives written on the fly for the reader's tests: zip, or tar in one of its header
// dialects, optionally gzip-compressed, and zip archives laid out byte by byte. Header only: used by
// test binaries, linked into nothing else.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::python {

// kRawGzip compresses the content of one entry with no archive around it.
enum class ArchiveKind { kZip, kUstarGzip, kPaxGzip, kGnuGzip, kUstarPlain, kPaxBzip2, kRawGzip };

using ArchiveEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

// Writes entries in order; a name ending in "/" is a folder. False when libarchive refuses.
inline bool WriteArchive(const std::string& path, ArchiveKind kind, const ArchiveEntries& entries) {
  struct archive* a = archive_write_new();
  switch (kind) {
    case ArchiveKind::kZip: archive_write_set_format_zip(a); break;
    case ArchiveKind::kUstarGzip: archive_write_add_filter_gzip(a); archive_write_set_format_ustar(a); break;
    case ArchiveKind::kPaxGzip: archive_write_add_filter_gzip(a); archive_write_set_format_pax(a); break;
    case ArchiveKind::kGnuGzip: archive_write_add_filter_gzip(a); archive_write_set_format_gnutar(a); break;
    case ArchiveKind::kUstarPlain: archive_write_set_format_ustar(a); break;
    case ArchiveKind::kPaxBzip2: archive_write_add_filter_bzip2(a); archive_write_set_format_pax(a); break;
    case ArchiveKind::kRawGzip: archive_write_add_filter_gzip(a); archive_write_set_format_raw(a); break;
  }
  // Names are written as the bytes given, whatever the test's locale.
  if (kind == ArchiveKind::kPaxGzip || kind == ArchiveKind::kPaxBzip2) {
    archive_write_set_format_option(a, "pax", "hdrcharset", "BINARY");
  }
  bool ok = archive_write_open_filename(a, path.c_str()) == ARCHIVE_OK;
  for (const auto& [name, content] : entries) {
    if (!ok) break;
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    const bool folder = !name.empty() && name.back() == '/';
    archive_entry_set_filetype(e, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(e, folder ? 0755 : 0644);
    archive_entry_set_size(e, folder ? 0 : static_cast<la_int64_t>(content.size()));
    ok = archive_write_header(a, e) == ARCHIVE_OK &&
         (folder || content.empty() ||
          archive_write_data(a, content.data(), content.size()) == static_cast<la_ssize_t>(content.size()));
    archive_entry_free(e);
  }
  ok = archive_write_close(a) == ARCHIVE_OK && ok;
  archive_write_free(a);
  return ok;
}

// A zip archive as writers other than libarchive's lay it out: entries stored uncompressed in one
// order, the central directory listing them in another, the end records in the forms writers leave.
struct ZipLayout {
  ArchiveEntries entries;          // in the order of their data
  std::vector<size_t> directory;   // the directory's order, as indices into entries; data order when empty
  bool zip64 = false;              // a zip64 end record and its locator before the classic end record
  bool zip64_markers = false;      // with zip64: the classic record holds 0xFFFF and 0xFFFFFFFF, not the values
  bool zip64_offsets = false;      // each directory header: 0xFFFFFFFF as the offset, the offset in a zip64 field
  std::optional<uint16_t> count;   // the entries the end records count; all when unset
  std::string stub;                // bytes before the archive, which none of its offsets count
};

inline uint32_t ZipCrc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

inline std::string ZipBytes(const ZipLayout& z) {
  auto le = [](std::string& out, uint64_t v, int width) {
    for (int i = 0; i < width; i++) out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
  };
  std::string zip;  // offsets count from the start of this, not of the stub
  std::vector<uint64_t> offsets;
  for (const auto& [name, content] : z.entries) {
    offsets.push_back(zip.size());
    zip += "PK\3\4";
    for (uint64_t v : {20, 0, 0, 0, 0x21}) le(zip, v, 2);  // version, flags, stored, time, 1980-01-01
    le(zip, ZipCrc32(content), 4);
    le(zip, content.size(), 4);
    le(zip, content.size(), 4);
    le(zip, name.size(), 2);
    le(zip, 0, 2);
    zip += name + content;
  }
  std::vector<size_t> order = z.directory;
  if (order.empty()) {
    order.resize(z.entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
  }
  const uint64_t dir_at = zip.size();
  for (size_t i : order) {
    const auto& [name, content] = z.entries[i];
    zip += "PK\1\2";
    for (uint64_t v : {20, 20, 0, 0, 0, 0x21}) le(zip, v, 2);
    le(zip, ZipCrc32(content), 4);
    le(zip, content.size(), 4);
    le(zip, content.size(), 4);
    const size_t extra = z.zip64_offsets ? 12 : 0;
    for (uint64_t v : {name.size(), extra, size_t{0}, size_t{0}, size_t{0}}) le(zip, v, 2);
    le(zip, 0, 4);
    le(zip, z.zip64_offsets ? 0xFFFFFFFF : offsets[i], 4);
    zip += name;
    if (z.zip64_offsets) {
      le(zip, 1, 2);  // the zip64 field: here only the offset, as the sizes fit
      le(zip, 8, 2);
      le(zip, offsets[i], 8);
    }
  }
  const uint64_t dir_size = zip.size() - dir_at;
  const uint64_t count = z.count.value_or(order.size());
  if (z.zip64) {
    const uint64_t end64_at = zip.size();
    zip += "PK\6\6";
    le(zip, 44, 8);
    le(zip, 45, 2);
    le(zip, 45, 2);
    le(zip, 0, 4);
    le(zip, 0, 4);
    for (uint64_t v : {count, count, dir_size, dir_at}) le(zip, v, 8);
    zip += "PK\6\7";
    le(zip, 0, 4);
    le(zip, end64_at, 8);
    le(zip, 1, 4);
  }
  const bool markers = z.zip64 && z.zip64_markers;
  zip += "PK\5\6";
  le(zip, 0, 4);
  le(zip, markers ? 0xFFFF : count, 2);
  le(zip, markers ? 0xFFFF : count, 2);
  le(zip, markers ? 0xFFFFFFFF : dir_size, 4);
  le(zip, markers ? 0xFFFFFFFF : dir_at, 4);
  le(zip, 0, 2);
  return z.stub + zip;
}

// One wheel in the layouts its end records come in: two metadata files as deep as each other, their
// data in one order and the directory listing the second first, so that the archive's order decides
// which of them counts.
inline std::vector<std::pair<std::string, ZipLayout>> EndRecordLayouts() {
  auto metadata = [](const std::string& name) {
    return "Metadata-Version: 2.1\nName: " + name + "\nVersion: 1.0\nSummary: s\nAuthor: a\n"
           "Requires-Python: >=3\n\nbody of " + name + "\n";
  };
  ZipLayout base;
  base.entries = {{"a.dist-info/METADATA", metadata("first")},
                  {"b.dist-info/METADATA", metadata("second")},
                  {"demo/__init__.py", ""}};
  base.directory = {1, 2, 0};
  const std::string stub = "#!/bin/sh\nexit 0\n";
  std::vector<std::pair<std::string, ZipLayout>> out;
  auto add = [&](std::string label, auto&& change) {
    ZipLayout z = base;
    change(z);
    out.emplace_back(std::move(label), std::move(z));
  };
  add("classic", [](ZipLayout&) {});
  add("zip64 records, the values also in the classic record", [](ZipLayout& z) { z.zip64 = true; });
  add("zip64 records, markers in the classic record", [](ZipLayout& z) { z.zip64 = z.zip64_markers = true; });
  add("an end record counting fewer entries than listed", [](ZipLayout& z) { z.count = 1; });
  // Counted, the first two of the directory lie in the other order of their data.
  add("an end record counting two of three entries", [](ZipLayout& z) {
    z.directory = {1, 0, 2};
    z.count = 2;
  });
  add("zip64 records counting fewer entries than listed", [](ZipLayout& z) {
    z.zip64 = z.zip64_markers = true;
    z.count = 1;
  });
  add("classic behind a stub", [&](ZipLayout& z) { z.stub = stub; });
  add("zip64 behind a stub, the values also in the classic record", [&](ZipLayout& z) {
    z.zip64 = true;
    z.stub = stub;
  });
  add("zip64 behind a stub, markers in the classic record", [&](ZipLayout& z) {
    z.zip64 = z.zip64_markers = true;
    z.stub = stub;
  });
  add("zip64 offsets in the entries, a classic end record", [](ZipLayout& z) { z.zip64_offsets = true; });
  add("zip64 offsets in the entries behind a stub, a classic end record", [&](ZipLayout& z) {
    z.zip64_offsets = true;
    z.stub = stub;
  });
  return out;
}

}  // namespace qv::python
