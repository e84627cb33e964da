#include "config/ini_syntax.h"

#include "foundation/io/read_file.h"
#include "foundation/text/case.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace qv::config {
namespace {

// git's own isspace: vertical tab and form feed are ordinary characters.
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsAlpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
// Names take "_" besides git's letters, digits and "-": section names of the file have one.
bool IsNameChar(int c) { return IsAlpha(c) || IsDigit(c) || c == '-' || c == '_'; }

// Reads characters as git does: CR LF is one line break, and the end of the text reads as a line
// break once (then eof is set).
class Source {
 public:
  explicit Source(std::string_view text) : text_(text) {}

  int Next() {
    if (pos_ >= text_.size()) {
      eof_ = true;
      return '\n';
    }
    int c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '\r' && pos_ < text_.size() && text_[pos_] == '\n') c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '\n') ++line_;
    return c;
  }

  bool eof() const { return eof_; }
  // The line of the character read last (a line break counts to the line it ends).
  int line(int c) const { return c == '\n' && !eof_ ? line_ - 1 : line_; }
  int current_line() const { return line_; }
  // The line git names in an error found after the last character read: the end of the text
  // counts as one more line break.
  int error_line() const { return eof_ ? line_ + 1 : line_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int line_ = 1;
  bool eof_ = false;
};

Error BadLine(int line, std::string_view why) { return Errorf("bad config line {}: {}", line, why); }

// After "[": the section name, then "]" or a quoted subsection and "]". An error names the line
// git names: the line of a header cut short by a line break, else the line reached.
Error ParseHeader(Source& src, IniItem& item) {
  auto bad = [&](std::string_view why) { return BadLine(src.error_line(), why); };
  auto cut_short = [&](std::string_view why) { return BadLine(src.error_line() - 1, why); };
  int c;
  for (;;) {
    c = src.Next();
    if (src.eof()) return bad("unterminated section header");
    if (c == ']') break;
    if (IsSpace(c)) {
      do {
        if (c == '\n') return cut_short("unterminated section header");
        c = src.Next();
      } while (IsSpace(c));
      if (c != '"') return bad("expected a quoted subsection name");
      item.has_subsection = true;
      for (;;) {
        c = src.Next();
        if (c == '\n') return cut_short("unterminated subsection name");
        if (c == '"') break;
        if (c == '\\') {
          c = src.Next();
          if (c == '\n') return cut_short("unterminated subsection name");
        }
        item.subsection.push_back(static_cast<char>(c));
      }
      if (src.Next() != ']') return bad("expected \"]\" after the subsection name");
      break;
    }
    if (!IsNameChar(c) && c != '.') return bad("invalid character in section name");
    item.section.push_back(static_cast<char>(c));
  }
  if (item.section.empty()) return bad("empty section name");
  return {};
}

// After "=": the value up to the end of its (possibly continued) line.
Result<std::string> ParseValue(Source& src) {
  std::string value;
  bool quote = false, comment = false;
  size_t trim_len = 0;
  for (;;) {
    int c = src.Next();
    if (c == '\n') {
      if (quote) return BadLine(src.line(c), "missing closing quote");
      if (trim_len) value.resize(trim_len);
      return value;
    }
    if (comment) continue;
    // Outside quotes every blank becomes one space; leading and trailing ones are dropped.
    if (IsSpace(c) && !quote) {
      if (!trim_len) trim_len = value.size();
      if (!value.empty()) value.push_back(' ');
      continue;
    }
    if (!quote && (c == ';' || c == '#')) {
      comment = true;
      continue;
    }
    trim_len = 0;
    if (c == '\\') {
      c = src.Next();
      switch (c) {
        case '\n':
          continue;
        case 't': c = '\t'; break;
        case 'b': c = '\b'; break;
        case 'n': c = '\n'; break;
        case '\\':
        case '"': break;
        default:
          return BadLine(src.line(c), fmt::format("unknown escape sequence \"\\{}\"", static_cast<char>(c)));
      }
      value.push_back(static_cast<char>(c));
      continue;
    }
    if (c == '"') {
      quote = !quote;
      continue;
    }
    value.push_back(static_cast<char>(c));
  }
}

}  // namespace

Result<std::vector<IniItem>> ParseIni(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Source src(text);
  std::vector<IniItem> items;
  std::string section;
  bool has_sub = false;
  std::string sub;
  bool comment = false;
  for (;;) {
    int c = src.Next();
    if (c == '\n') {
      if (src.eof()) return items;
      comment = false;
      continue;
    }
    if (comment || IsSpace(c)) continue;
    if (c == '#' || c == ';') {
      comment = true;
      continue;
    }
    if (c == '[') {
      IniItem header;
      header.line = src.current_line();
      if (Error err = ParseHeader(src, header)) return err;
      section = header.section;
      has_sub = header.has_subsection;
      sub = header.subsection;
      items.push_back(std::move(header));
      continue;
    }
    if (!IsAlpha(c)) return BadLine(src.current_line(), "a key name must begin with a letter");
    IniItem item;
    item.line = src.current_line();
    item.section = section;
    item.has_subsection = has_sub;
    item.subsection = sub;
    item.key.push_back(static_cast<char>(c));
    for (;;) {
      c = src.Next();
      if (src.eof() || !IsNameChar(c)) break;
      item.key.push_back(static_cast<char>(c));
    }
    while (c == ' ' || c == '\t') c = src.Next();
    if (c != '\n') {
      if (c != '=') return BadLine(item.line, "expected \"=\" after the key name");
      auto value = ParseValue(src);
      if (!value) return value.error();
      item.value = std::move(value).value();
    }
    items.push_back(std::move(item));
  }
}

Result<std::vector<IniItem>> ReadIniFile(const sync::Context& ctx, const std::string& path) {
  auto text = io::ReadSmallFile(ctx, path);
  if (!text) return text.error();
  return ParseIni(*text);
}

bool IniNameEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto fold = [](char c) {
    if (c == '-') return '_';
    return text::AsciiLower(c);
  };
  for (size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

}  // namespace qv::config
