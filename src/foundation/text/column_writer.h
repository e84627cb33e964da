// Aligned columns for human tables: text is written with cells ended by tabs, and on Flush every
// column of a block of lines is padded with spaces to its widest cell plus one space. The last cell
// of a line is not part of a column and is never padded; a line without tabs ends a block.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::text {

// Buffers the lines of a block until Flush or a line without tabs, then writes them aligned.
class ColumnWriter {
 public:
  explicit ColumnWriter(std::ostream& out) : out_(out) {}

  void Write(std::string_view text);
  // Writes what is buffered; an unfinished last line is written without a line feed.
  Error Flush();

 private:
  struct Cell {
    std::string text;
    size_t width;  // in runes
  };
  using Line = std::vector<Cell>;

  void EndCell();
  void Format(size_t line0, size_t line1);
  void WriteLines(size_t line0, size_t line1);

  std::ostream& out_;
  std::vector<Line> lines_{Line{}};
  std::string cell_;
  std::vector<size_t> widths_;
};

}  // namespace qv::text
