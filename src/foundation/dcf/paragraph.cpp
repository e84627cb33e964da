#include "foundation/dcf/paragraph.h"

#include <array>

#include "foundation/text/strings.h"

namespace qv::dcf {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool AllBlank(std::string_view s) {
  for (char c : s)
    if (!IsBlank(c)) return false;
  return true;
}

}  // namespace

Result<bool> ParagraphReader::ReadLine(std::string& line) {
  line.clear();
  while (true) {
    size_t nl = buf_.find('\n', pos_);
    if (nl != std::string::npos) {
      line.append(buf_, pos_, nl - pos_);
      pos_ = nl + 1;
      ++line_no_;
      return true;
    }
    line.append(buf_, pos_);
    buf_.clear();
    pos_ = 0;
    if (eof_) {
      if (line.empty()) return false;
      ++line_no_;
      return true;
    }
    std::array<char, 4096> chunk;
    io::IoResult r = in_.Read(chunk);
    buf_.assign(chunk.data(), r.n);
    if (r.err) {
      if (!r.err.Is(io::Eof())) return r.err;
      eof_ = true;
    }
  }
}

Result<std::optional<Paragraph>> ParagraphReader::Next() {
  Paragraph p;
  std::string line;
  while (true) {
    Result<bool> got = ReadLine(line);
    if (!got) return got.error();
    if (!*got) break;
    if (AllBlank(line)) {
      if (p.empty()) continue;  // blank lines before a paragraph
      break;
    }
    if (IsBlank(line[0])) {
      if (p.empty()) return Errorf("dcf: line {}: continuation line before any field", line_no_);
      std::string_view rest = std::string_view(line).substr(1);
      if (rest == ".") rest = {};
      p.back().value.push_back('\n');
      p.back().value.append(rest);
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string::npos) return Errorf("dcf: line {}: missing \":\" in field line", line_no_);
    std::string_view rest = std::string_view(line).substr(colon + 1);
    if (!rest.empty() && IsBlank(rest[0])) rest.remove_prefix(1);
    p.push_back(Field{line.substr(0, colon), std::string(rest)});
  }
  if (p.empty()) return std::optional<Paragraph>();
  return std::optional<Paragraph>(std::move(p));
}

Result<Paragraph> ParseParagraph(std::string_view text) {
  io::StringReader in(text);
  ParagraphReader reader(in);
  Result<std::optional<Paragraph>> p = reader.Next();
  if (!p) return p.error();
  if (!*p) return Paragraph();
  return std::move(**p);
}

std::string FormatParagraph(const Paragraph& p) {
  std::string out;
  for (const Field& f : p) {
    std::vector<std::string> lines = text::Split(f.value, "\n");
    out += f.name;
    out += ": ";
    out += lines[0];
    out += '\n';
    for (size_t i = 1; i < lines.size(); ++i) {
      out += ' ';
      out += AllBlank(lines[i]) ? "." : lines[i];
      out += '\n';
    }
  }
  return out;
}

}  // namespace qv::dcf
