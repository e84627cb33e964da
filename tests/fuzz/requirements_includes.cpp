// Requirements files with includes. The input is up to four files, "r0.txt" (the one given) to
// "r3.txt", which include each other by "-r NAME" lines. Joining never crashes and always ends:
// it fails exactly when a file is reached twice or an included file is missing, and otherwise
// gives every line of every file reached, each followed by a line feed, an include line written as
// a comment followed by the included file's lines. Inputs with a byte-order mark are left to the
// unit tests (where one is stripped is a rule of its own), and inputs holding "/" are skipped so
// that no include can leave the scratch folder.
#include <set>

#include "formats/requirements/combine.h"
#include "foundation/sync/context.h"
#include "foundation/text/strings.h"
#include "fuzz_check.h"
#include "scratch_dir.h"

namespace {

constexpr std::string_view kSeparator = "\n=====\n";
constexpr size_t kFiles = 4;

std::string FileName(size_t i) { return "r" + std::to_string(i) + ".txt"; }

std::vector<std::string_view> Lines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content = nl == std::string_view::npos ? std::string_view() : content.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

// What joining the file i must give; false where it must fail.
bool Expected(const std::vector<std::string>& files, size_t i, std::set<size_t>& reached, std::string& out) {
  if (!reached.insert(i).second) return false;
  for (std::string_view line : Lines(files[i])) {
    std::string_view trimmed = qv::text::TrimSpace(line);
    if (!trimmed.starts_with("-r ")) {
      out.append(line).append("\n");
      continue;
    }
    out.append("# ").append(line).append("\n");
    std::string_view name = trimmed.substr(3);
    size_t next = kFiles;
    for (size_t j = 0; j < files.size(); ++j)
      if (name == FileName(j)) next = j;
    if (next == kFiles || !Expected(files, next, reached, out)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = qv::fuzz::AsText(data, size);
  if (input.find('/') != std::string_view::npos || input.find("\xEF\xBB\xBF") != std::string_view::npos) return 0;
  std::vector<std::string> files;
  for (std::string_view rest = input; files.size() < kFiles;) {
    auto [file, tail] = qv::fuzz::SplitInput(rest, kSeparator);
    files.emplace_back(file);
    if (tail.data() == nullptr || file.size() == rest.size()) break;
    rest = tail;
  }
  // Files left over from the previous input must not be found.
  for (size_t i = 0; i < kFiles; ++i) {
    if (i < files.size()) {
      qv::fuzz::WriteScratchFile(FileName(i), files[i]);
    } else {
      std::error_code ignored;
      std::filesystem::remove(qv::fuzz::ScratchDir() + "/" + FileName(i), ignored);
    }
  }

  auto joined = qv::requirements::Combine(qv::sync::Background(), qv::fuzz::ScratchDir() + "/" + FileName(0));
  std::set<size_t> reached;
  std::string expected;
  const bool ok = Expected(files, 0, reached, expected);
  if (joined.ok() != ok) qv::fuzz::PrintQuoted("error", joined ? std::string("none") : joined.error().Message());
  QV_FUZZ_CHECK_EQ(joined.ok(), ok);
  if (ok) QV_FUZZ_CHECK_EQ(*joined, expected);
  return 0;
}
