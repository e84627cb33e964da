#include "foundation/text/column_writer.h"

#include "foundation/text/utf8.h"

namespace qv::text {

namespace {

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); n++) i += DecodeRune(s, i).size;
  return n;
}

}  // namespace

void ColumnWriter::EndCell() {
  size_t w = RuneCount(cell_);
  lines_.back().push_back(Cell{std::move(cell_), w});
  cell_.clear();
}

void ColumnWriter::Write(std::string_view text) {
  for (char c : text) {
    if (c == '\t') {
      EndCell();
    } else if (c == '\n') {
      EndCell();
      bool single = lines_.back().size() == 1;
      lines_.emplace_back();
      // A line of one cell takes part in no column, so what came before can be written out now;
      // this keeps memory bounded for long tables broken by plain lines.
      if (single) IgnoreError(Flush(), "the stream keeps its failure, and the caller's Flush reports it");
    } else {
      cell_ += c;
    }
  }
}

void ColumnWriter::WriteLines(size_t line0, size_t line1) {
  std::string out;
  for (size_t i = line0; i < line1; i++) {
    const Line& line = lines_[i];
    for (size_t j = 0; j < line.size(); j++) {
      out += line[j].text;
      if (j < widths_.size()) out.append(widths_[j] - line[j].width, ' ');
    }
    // The last line is the one still being written: it gets its line feed when it ends.
    if (i + 1 < lines_.size()) out += '\n';
  }
  out_.write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Finds the blocks of consecutive lines that have a cell in the next column, fixes that column's
// width per block and recurses for the columns to its right.
void ColumnWriter::Format(size_t line0, size_t line1) {
  size_t column = widths_.size();
  for (size_t cur = line0; cur < line1; cur++) {
    if (column + 1 >= lines_[cur].size()) continue;
    WriteLines(line0, cur);
    line0 = cur;
    size_t width = 0;
    for (; cur < line1; cur++) {
      const Line& line = lines_[cur];
      if (column + 1 >= line.size()) break;
      width = std::max(width, line[column].width + 1);
    }
    widths_.push_back(width);
    Format(line0, cur);
    widths_.pop_back();
    line0 = cur;
    if (cur == line1) break;
  }
  WriteLines(line0, line1);
}

Error ColumnWriter::Flush() {
  if (!cell_.empty()) EndCell();
  Format(0, lines_.size());
  lines_.assign(1, Line{});
  widths_.clear();
  out_.flush();
  if (!out_) return Error::New("write error");
  return {};
}

}  // namespace qv::text
