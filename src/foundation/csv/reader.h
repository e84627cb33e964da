// Reads comma-separated values with RFC 4180 quoting, record by record from a stream, with the
// rules and error texts of Go's encoding/csv reader (which the files our users bring were made for).
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::csv {

using Record = std::vector<std::string>;

// The end of the input: Read returns this very error when no record is left.
const Error& EndOfInput();

// Why a record could not be read, with where ("parse error on line 3, column 5: ...").
class ParseError : public ErrorDetail {
 public:
  enum class Kind { kBareQuote, kQuote, kFieldCount, kRecordCount };
  ParseError(int start_line, int line, int column, Kind kind)
      : start_line(start_line), line(line), column(column), kind(kind) {}
  int start_line, line, column;
  Kind kind;
};

// A reader over one stream; the field count rule and the separator are set before the first Read.
class Reader {
 public:
  explicit Reader(std::istream& in) : in_(in) {}

  char comma = ',';
  // > 0: every record must have this many fields; 0: as many as the first record; < 0: any number.
  int fields_per_record = 0;

  // > 0: a record after this many fails ("record on line 9: more than 8 records"), so that a list
  // read whole stays within a stated count; 0: any number.
  size_t max_records = 0;

  // Reads one record. On a wrong field count the record is still filled and the error returned.
  Error Read(Record& record);
  // Reads one record and hands each of its fields to each, in order, holding none of them: a record of
  // millions of empty fields costs no more than its line. The field count rule holds as for Read.
  Error ReadFields(const std::function<void(std::string_view)>& each);
  // Every remaining record; stops at the first error.
  Result<std::vector<Record>> ReadAll();

 private:
  bool ReadLine(std::string& line);

  std::istream& in_;
  int line_number_ = 0;
  size_t records_ = 0;
  std::string buffer_, field_;
};

// The first field of every record, the others only counted for the field count rule (every record as
// long as the first), at most max_records of them: a list of names whose lines may carry more.
Result<std::vector<std::string>> ReadFirstFields(std::istream& in, size_t max_records);

// Skips one UTF-8 byte-order mark at the stream's start (spreadsheet exports and Windows editors write
// one), so that it does not become part of the first field; other bytes are left to be read.
void SkipByteOrderMark(std::istream& in);

// Splits one line of text into its fields ("a,\"b,c\"" gives a and b,c); "" gives no fields.
Result<Record> SplitLine(std::string_view text);

}  // namespace qv::csv
