#include "foundation/csv/writer.h"

#include "foundation/text/unicode.h"
#include "foundation/text/utf8.h"

namespace qv::csv {

bool Writer::FieldNeedsQuotes(std::string_view field) const {
  if (field.empty()) return false;
  // A lone "\." would end the data of PostgreSQL's COPY when the file is fed to it.
  if (field == "\\.") return true;
  for (char c : field)
    if (c == '\n' || c == '\r' || c == '"' || c == comma) return true;
  return text::IsSpace(text::DecodeRune(field).rune);
}

Error Writer::Write(const std::vector<std::string>& record) {
  std::string line;
  for (size_t n = 0; n < record.size(); n++) {
    if (n > 0) line += comma;
    const std::string& field = record[n];
    if (!FieldNeedsQuotes(field)) {
      line += field;
      continue;
    }
    line += '"';
    for (char c : field) {
      if (c == '"') {
        line += "\"\"";
      } else if (c == '\r') {
        if (!use_crlf) line += '\r';
      } else if (c == '\n') {
        line += use_crlf ? "\r\n" : "\n";
      } else {
        line += c;
      }
    }
    line += '"';
  }
  line += use_crlf ? "\r\n" : "\n";
  out_.write(line.data(), static_cast<std::streamsize>(line.size()));
  return Flush();
}

Error Writer::WriteAll(const std::vector<std::vector<std::string>>& records) {
  for (const auto& r : records)
    if (Error err = Write(r)) return err;
  out_.flush();
  return Flush();
}

Error Writer::Flush() {
  if (!out_) return Error::New("write error");
  return {};
}

}  // namespace qv::csv
