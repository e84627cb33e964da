// Writes comma-separated values the way Go's encoding/csv writer does: a field is quoted only when
// it holds the separator, a double quote, a line break, or begins with white space.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "foundation/errors.h"

namespace qv::csv {

// Writes records to a stream, quoting only the fields that need it.
class Writer {
 public:
  explicit Writer(std::ostream& out) : out_(out) {}

  char comma = ',';
  bool use_crlf = false;  // end records with "\r\n" (and write line feeds in fields as "\r\n")

  Error Write(const std::vector<std::string>& record);
  Error WriteAll(const std::vector<std::vector<std::string>>& records);
  // Any failure of the stream so far.
  Error Flush();

 private:
  bool FieldNeedsQuotes(std::string_view field) const;
  std::ostream& out_;
};

}  // namespace qv::csv
