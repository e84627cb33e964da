// Python distribution archives: zip, gzip-compressed tar and wheel bytes. Nothing here crashes, and
// memory stays bounded (no entry is read beyond the reader's limit; libFuzzer's memory limit holds
// the rest). Every name of a listing reads back (never "file not found"). The metadata search
// either fails or gives a record that is the parse of one of the candidates: an entry of the
// archive whose name holds the marker ("PKG-INFO" or "METADATA"). The upload file of an accepted
// distribution has its kind, Python version, the archive's own SHA-256 digest and a BLAKE2b digest,
// and its upload form carries the fixed fields and the safe name.
#include <archive.h>
#include <archive_entry.h>

#include "formats/python/archive_reader.h"
#include "formats/python/distribution.h"
#include "formats/python/package_file.h"
#include "foundation/util/sha256_hex.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace {

namespace py = qv::python;

struct Kind {
  const char* file_name;
  bool wheel;
  bool tar;
};
constexpr Kind kKinds[] = {
    {"demo-1.0.zip", false, false},
    {"demo-1.0.tar.gz", false, true},
    {"demo-1.0-py3-none-any.whl", true, false},
};

// Every entry of the archive read as a zip archive or as a gzip-compressed tar archive, with its
// content, duplicates included, read without the reader under test.
std::vector<std::pair<std::string, std::string>> EntriesAs(std::string_view bytes, bool tar) {
  std::vector<std::pair<std::string, std::string>> out;
  struct archive* a = archive_read_new();
  if (tar) {
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
  } else {
    archive_read_support_format_zip_seekable(a);
  }
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) == ARCHIVE_OK) {
    struct archive_entry* e = nullptr;
    for (;;) {
      int r = archive_read_next_header(a, &e);
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
      const char* utf8 = archive_entry_pathname_utf8(e);
      const char* raw = utf8 ? utf8 : archive_entry_pathname(e);
      std::string content;
      char buf[1 << 14];
      la_ssize_t n;
      while ((n = archive_read_data(a, buf, sizeof buf)) > 0 && content.size() <= py::kMaxEntryBytes)
        content.append(buf, static_cast<size_t>(n));
      out.emplace_back(raw ? raw : "", std::move(content));
    }
  }
  archive_read_free(a);
  return out;
}

uint64_t Le(std::string_view b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}

// Where a zip64 archive begins as Python's zipfile places it: a zip64 end record right before its
// locator, right before the last end record, and the directory right before that; bytes in front
// that the directory's offset does not count are a stub. 0 for anything else.
size_t Zip64Start(std::string_view b) {
  const size_t end = b.rfind(std::string_view("PK\5\6", 4));
  if (end == std::string_view::npos || end < 76 || b.substr(end - 20, 4) != std::string_view("PK\6\7", 4) ||
      b.substr(end - 76, 4) != std::string_view("PK\6\6", 4)) {
    return 0;
  }
  const uint64_t size = Le(b, end - 76 + 40, 8), offset = Le(b, end - 76 + 48, 8);
  if (size > end - 76 || offset > end - 76 - size) return 0;
  return static_cast<size_t>(end - 76 - size - offset);
}

// What a metadata search may choose from. As the reader does, bytes that read as a zip archive are one
// whatever the file's name, and a zip64 archive behind a stub is read from its own start.
std::vector<std::pair<std::string, std::string>> Entries(std::string_view bytes, bool tar) {
  std::vector<std::pair<std::string, std::string>> zip;
  if (const size_t start = Zip64Start(bytes)) zip = EntriesAs(bytes.substr(start), false);
  if (zip.empty()) zip = EntriesAs(bytes, false);
  return zip.empty() && tar ? EntriesAs(bytes, true) : zip;
}

void CheckListing(const std::string& path) {
  auto reader = py::NewArchiveReader(path);
  if (!reader) return;
  auto names = (*reader)->FileNames();
  if (!names) return;
  for (const std::string& name : *names) {
    auto content = (*reader)->ReadFile(name);
    if (content) {
      QV_FUZZ_CHECK(content->size() <= py::kMaxEntryBytes);
    } else {
      if (content.error().Message().starts_with("file not found")) qv::fuzz::PrintQuoted("key", name);
      QV_FUZZ_CHECK(!content.error().Message().starts_with("file not found"));
    }
  }
}

// The search's record must equal a fresh record of the same file parsed from one candidate.
void CheckSearch(const std::string& path, const Kind& kind, std::string_view bytes) {
  auto found = kind.wheel ? py::NewWheel(path) : py::NewSDist(path);
  if (!found) return;
  const std::string marker = kind.wheel ? "METADATA" : "PKG-INFO";
  const py::FieldMap got = (*found)->MetadataMap();
  bool matched = false;
  for (const auto& [name, content] : Entries(bytes, kind.tar)) {
    if (name.find(marker) == std::string::npos) continue;
    py::SDist sdist;
    py::Wheel wheel;
    py::Distribution& fresh = kind.wheel ? static_cast<py::Distribution&>(wheel) : sdist;
    sdist.Filename = wheel.Filename = path;
    wheel.BaseFilename = kind.file_name;
    if (fresh.Parse(content)) continue;
    if (fresh.MetadataMap() == got) {
      matched = true;
      break;
    }
  }
  QV_FUZZ_CHECK(matched);
}

void CheckUploadFile(const std::string& path, const Kind& kind, std::string_view bytes) {
  auto file = py::NewPackageFile(path);
  if (!file) return;
  QV_FUZZ_CHECK(file->Metadata != nullptr);
  QV_FUZZ_CHECK_EQ(file->FileType, std::string(kind.wheel ? "bdist_wheel" : "sdist"));
  QV_FUZZ_CHECK_EQ(file->PythonVersion, std::string(kind.wheel ? "py3" : "source"));
  QV_FUZZ_CHECK_EQ(file->SHA2Digest, qv::util::Sha256Hex(bytes));
  QV_FUZZ_CHECK_EQ(file->Blake2_256Digest.size(), size_t{64});
  QV_FUZZ_CHECK(!file->Metadata->GetName().empty() && !file->Metadata->GetVersion().empty());
  py::FieldMap form = file->MetadataMap();
  QV_FUZZ_CHECK(form[":action"] == std::vector<std::string>{"file_upload"});
  QV_FUZZ_CHECK(form["protocol_version"] == std::vector<std::string>{"1"});
  QV_FUZZ_CHECK(form["name"] == std::vector<std::string>{file->SafeName});
}

}  // namespace

// The input: one byte choosing the kind of file (zip, tar.gz, wheel), then the file's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Kind& kind = kKinds[data[0] % 3];
  std::string_view bytes = qv::fuzz::AsText(data + 1, size - 1);
  const std::string path = qv::fuzz::WriteScratchFile(kind.file_name, bytes);
  CheckListing(path);
  CheckSearch(path, kind, bytes);
  CheckUploadFile(path, kind, bytes);
  return 0;
}
