// DCF paragraphs (the control-file form of DESCRIPTION and PACKAGES data): "Name: value" lines,
// continuation lines that start with a blank or tab, paragraphs separated by blank lines. This unit
// reads paragraphs from a stream as ordered name/value pairs and writes them back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/io/stream.h"

namespace qv::dcf {

struct Field {
  std::string name;
  std::string value;
};

// The fields of one paragraph in input order (a repeated name appears twice).
using Paragraph = std::vector<Field>;

// Reads paragraphs one at a time, holding only the current one in memory.
//
// Value rules, which FormatParagraph inverts exactly: after the colon one blank or tab is dropped and
// the rest of the line kept as written; each continuation line loses its first character (the blank
// or tab that marks it) and joins the value after a line feed; a continuation line that is then "."
// stands for an empty line. A line of blanks and tabs only ends the paragraph.
class ParagraphReader {
 public:
  explicit ParagraphReader(io::Reader& in) : in_(in) {}

  // The next paragraph, or nullopt once the input holds no more. Errors:
  // "dcf: line N: continuation line before any field" and `dcf: line N: missing ":" in field line`.
  Result<std::optional<Paragraph>> Next();

 private:
  // The next line without its line feed; false at the end of the input.
  Result<bool> ReadLine(std::string& line);

  io::Reader& in_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  size_t line_no_ = 0;
};

// The first paragraph of text; an empty paragraph when text holds none.
Result<Paragraph> ParseParagraph(std::string_view text);

// The paragraph as lines ending in a line feed, in the reader's form: "Name: " and the value's first
// line, then one line " " + line per further line of the value (" ." for an empty one). Trailing line
// feeds of a value survive as " ." lines. The form cannot hold a further line that is only "." or only
// blanks: both read back as an empty line.
std::string FormatParagraph(const Paragraph& p);

}  // namespace qv::dcf
