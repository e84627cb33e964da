#include "commands/metadata_csv.h"

#include <string>
#include <vector>

#include "foundation/csv/reader.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"

namespace qv::commands {

namespace {

using Field = std::string operations::MetadataRequest::*;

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
  csv::Record record;
  if (Error err = reader.Read(record)) {
    if (err.Is(csv::EndOfInput())) return Error::New("no header record");
    return err;
  }
  std::vector<Field> fields;
  for (const std::string& column : record) fields.push_back(FieldOf(column));

  json::EncodedList<operations::MetadataRequest> requests;
  for (;;) {
    if (Error err = reader.Read(record)) {
      if (err.Is(csv::EndOfInput())) return requests;
      return err;
    }
    operations::MetadataRequest r;
    for (size_t i = 0; i < fields.size() && i < record.size(); ++i)
      if (fields[i]) r.*fields[i] = record[i];
    requests.push_back(r);
  }
}

}  // namespace qv::commands
