#include "formats/python/rfc822_message.h"

#include <optional>

#include "foundation/text/header_key.h"
#include "foundation/text/quote.h"

namespace qv::python {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimLineSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Headers whose values are long texts: a folded value keeps its line breaks.
bool KeepsItsLines(std::string_view name) {
  const std::string canonical = text::CanonicalHeaderKey(name);
  return canonical == "Description" || canonical == "License";
}

// Walks the text line by line; a line loses its "\n" and a "\r" before it.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : text_(text) {}

  std::optional<std::string_view> Next() {
    if (pos_ >= text_.size()) return std::nullopt;
    size_t nl = text_.find('\n', pos_);
    size_t end = nl == std::string_view::npos ? text_.size() : nl;
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  // Skips the blanks that start a continuation line; how many were skipped.
  size_t SkipBlanks() {
    size_t n = 0;
    while (pos_ < text_.size() && IsBlank(text_[pos_])) ++pos_, ++n;
    return n;
  }
  bool NextStartsBlank() const { return pos_ < text_.size() && IsBlank(text_[pos_]); }
  std::string_view Rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

Result<Rfc822Message> ReadRfc822Message(std::string_view text) {
  Rfc822Message msg;
  LineCursor lines(text);
  if (lines.NextStartsBlank()) {
    std::string_view first = lines.Next().value_or("");
    return Error::New("malformed MIME header initial line: " + std::string(first.substr(0, 80)));
  }
  bool any = false;
  while (true) {
    std::optional<std::string_view> line = lines.Next();
    if (!line) {
      if (!any) return Error::New("EOF");
      return msg;  // the text ended inside the header block: no body
    }
    if (line->empty()) break;
    if (line->find(':') == std::string_view::npos) {
      return Error::New("malformed MIME header: missing colon: " + text::Quote(*line));
    }
    std::string kv(*line);
    if (KeepsItsLines(line->substr(0, line->find(':')))) {
      // Each continuation line stays a line of its own, leading blanks and all, so that the
      // writer's indent can be taken off again line by line.
      while (lines.NextStartsBlank()) {
        kv += '\n';
        kv += lines.Next().value_or("");
      }
    } else if (lines.NextStartsBlank()) {
      kv = std::string(TrimLineSpace(*line));
      while (lines.SkipBlanks() > 0) {
        std::optional<std::string_view> more = lines.Next();
        if (!more) break;
        kv += ' ';
        kv += TrimLineSpace(*more);
      }
    }
    size_t colon = kv.find(':');
    std::string_view key = std::string_view(kv).substr(0, colon);
    std::string_view value = std::string_view(kv).substr(colon + 1);
    // A blank before the colon is tolerated, but such a name is not put in canonical form.
    bool canonical = true;
    for (char ch : key) {
      auto c = static_cast<unsigned char>(ch);
      if (c == ' ') {
        canonical = false;
      } else if (!text::IsHeaderNameByte(c)) {
        return Error::New("malformed MIME header line: " + kv);
      }
    }
    if (key.empty()) continue;
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    std::string name = canonical ? text::CanonicalHeaderKey(key) : std::string(key);
    msg.headers[name].emplace_back(value);
    any = true;
  }
  msg.body = std::string(lines.Rest());
  return msg;
}

}  // namespace qv::python
