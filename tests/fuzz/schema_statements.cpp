// The schema statement splitter. Any script splits without crashing into statements that are never
// empty, hold no line break and no comment marker, have no blank at either end, and all but the
// last end in ";". Nothing but comments and blanks is lost: the statements hold, in order, every
// other character of the script's lines.
#include "fuzz_check.h"
#include "store/schema/read_statements.h"

namespace {

// The characters of text other than blanks and line feeds.
std::string Dense(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\n') out += c;
  return out;
}

// The script with every comment (from "--" to the end of its line) removed.
std::string WithoutComments(std::string_view script) {
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = script.find('\n', start);
    std::string_view line = script.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += line.substr(0, line.find("--"));
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view script = qv::fuzz::AsText(data, size);
  std::vector<std::string> statements = qv::schema::ReadStatements(script);
  std::string joined;
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& s = statements[i];
    QV_FUZZ_CHECK(!s.empty());
    QV_FUZZ_CHECK(s.find('\n') == std::string::npos);
    QV_FUZZ_CHECK(s.find("--") == std::string::npos);
    QV_FUZZ_CHECK(s.front() != ' ' && s.back() != ' ');
    if (i + 1 < statements.size()) QV_FUZZ_CHECK(s.back() == ';');
    joined += s;
  }
  QV_FUZZ_CHECK_EQ(Dense(joined), Dense(WithoutComments(script)));
  return 0;
}
