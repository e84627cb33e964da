/*
 * Turns a CSV stream into encoded metadata requests in one pass. The header record is read first
 * and becomes a list of column positions with the field each one fills; every later record is
 * walked against that list. The reader's end-of-input error is a failure before a header and the
 * normal end after one.
 */
#include "commands/metadata_csv.h"

#include <string>
#include <vector>

#include "foundation/csv/reader.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"

namespace qv::commands {

namespace {

using Field = std::string operations::MetadataRequest::*;

// A null result marks a column to ignore, which the header pass tests before it keeps a position.
Field FieldOf(std::string_view column) {
  const std::string name = text::ToLower(text::TrimSpace(column));
  if (name == "package_name") return &operations::MetadataRequest::PackageName;
  if (name == "key") return &operations::MetadataRequest::Key;
  if (name == "value") return &operations::MetadataRequest::Value;
  if (name == "source") return &operations::MetadataRequest::Source;
  if (name == "repo") return &operations::MetadataRequest::Repo;
  if (name == "version") return &operations::MetadataRequest::Version;
  return nullptr;
}

}  // namespace

Result<json::EncodedList<operations::MetadataRequest>> ReadMetadataCSV(std::istream& in) {
  csv::SkipByteOrderMark(in);
  csv::Reader reader(in);  // every record as long as the header
  // Only the columns that fill a field are kept, by their place: a header of millions of other
  // columns costs no more than its line.
  std::vector<std::pair<size_t, Field>> columns;
  size_t at = 0;
  Error err = reader.ReadFields([&](std::string_view column) {
    if (const Field f = FieldOf(column)) columns.emplace_back(at, f);
    ++at;
  });
  if (err) {
    if (err.Is(csv::EndOfInput())) return Error::New("no header record");
    return err;
  }

  json::EncodedList<operations::MetadataRequest> requests;
  for (;;) {
    operations::MetadataRequest r;
    size_t i = 0, next = 0;
    err = reader.ReadFields([&](std::string_view field) {
      // Positions rise in columns, so one cursor is enough: a header "Value,Extra,KEY" keeps 0 and
      // 2, and field 1 matches neither.
      if (next < columns.size() && columns[next].first == i) r.*columns[next++].second = field;
      ++i;
    });
    if (err.Is(csv::EndOfInput())) return requests;
    if (err) return err;
    // Tested before the push, so exactly 100000 records pass and one more fails.
    if (requests.size() == kMaxMetadataCSVRecords) return Errorf("more than {} records", kMaxMetadataCSVRecords);
    requests.push_back(r);
  }
}

}  // namespace qv::commands
