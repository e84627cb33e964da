#include "foundation/csv/reader.h"

#include <cstring>
#include <sstream>

#include "foundation/text/strings.h"

namespace qv::csv {

namespace {

Error MakeParseError(int start_line, int line, int column, ParseError::Kind kind, size_t max_records = 0) {
  std::string what;
  switch (kind) {
    case ParseError::Kind::kBareQuote: what = "bare \" in non-quoted field"; break;
    case ParseError::Kind::kQuote: what = "extraneous or missing \" in quoted field"; break;
    case ParseError::Kind::kFieldCount: what = "wrong number of fields"; break;
    case ParseError::Kind::kRecordCount: what = fmt::format("more than {} records", max_records); break;
  }
  std::string message;
  if (kind == ParseError::Kind::kFieldCount || kind == ParseError::Kind::kRecordCount)
    message = fmt::format("record on line {}: {}", line, what);
  else if (start_line != line)
    message = fmt::format("record on line {}; parse error on line {}, column {}: {}", start_line, line, column, what);
  else
    message = fmt::format("parse error on line {}, column {}: {}", line, column, what);
  return Error::WithDetail(std::move(message), std::make_shared<ParseError>(start_line, line, column, kind));
}

// Length of the line feed that ends a line (0 or 1; "\r\n" was already turned into "\n").
size_t LengthNL(std::string_view s) { return !s.empty() && s.back() == '\n' ? 1 : 0; }

}  // namespace

const Error& EndOfInput() {
  static const Error kEnd = Error::New("EOF");
  return kEnd;
}

// One line with its "\n" (when there was one); "\r\n" becomes "\n", and a "\r" right before the end
// of the input is dropped. False at the end of the input.
bool Reader::ReadLine(std::string& line) {
  line.clear();
  if (!std::getline(in_, line)) {
    if (line.empty()) return false;
  }
  bool had_nl = !in_.eof();
  if (had_nl) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line += '\n';
  } else if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  line_number_++;
  return true;
}

Error Reader::Read(Record& record) {
  record.clear();
  return ReadFields([&record](std::string_view field) { record.emplace_back(field); });
}

Error Reader::ReadFields(const std::function<void(std::string_view)>& each) {
  std::string& buffer = buffer_;
  bool more = false;
  for (;;) {
    more = ReadLine(buffer);
    if (!more) return EndOfInput();
    if (buffer.size() == LengthNL(buffer)) continue;  // empty lines are skipped
    break;
  }

  const int record_line = line_number_;
  int pos_line = line_number_;
  int col = 1;
  std::string_view line = buffer;
  std::string& field = field_;
  size_t fields = 0;
  Error err;
  for (;;) {
    if (line.empty() || line[0] != '"') {
      size_t i = line.find(comma);
      std::string_view text = i == std::string_view::npos ? line.substr(0, line.size() - LengthNL(line)) : line.substr(0, i);
      if (size_t j = text.find('"'); j != std::string_view::npos) {
        err = MakeParseError(record_line, line_number_, col + static_cast<int>(j), ParseError::Kind::kBareQuote);
        break;
      }
      each(text);
      ++fields;
      if (i == std::string_view::npos) break;
      line.remove_prefix(i + 1);
      col += static_cast<int>(i) + 1;
      continue;
    }
    // A quoted field, which may run over several lines.
    line.remove_prefix(1);
    col += 1;
    field.clear();
    bool done_record = false;
    for (;;) {
      size_t i = line.find('"');
      if (i != std::string_view::npos) {
        field.append(line.substr(0, i));
        line.remove_prefix(i + 1);
        col += static_cast<int>(i) + 1;
        if (!line.empty() && line[0] == '"') {
          field += '"';
          line.remove_prefix(1);
          col += 1;
        } else if (!line.empty() && line[0] == comma) {
          line.remove_prefix(1);
          col += 1;
          each(field);
          ++fields;
          break;
        } else if (LengthNL(line) == line.size()) {
          each(field);
          ++fields;
          done_record = true;
          break;
        } else {
          err = MakeParseError(record_line, line_number_, col - 1, ParseError::Kind::kQuote);
          done_record = true;
          break;
        }
      } else if (!line.empty()) {
        field.append(line);
        col += static_cast<int>(line.size());
        if (ReadLine(buffer)) {
          line = buffer;
          pos_line++;
          col = 1;
        } else {
          line = {};
        }
      } else {
        err = MakeParseError(record_line, pos_line, col, ParseError::Kind::kQuote);
        done_record = true;
        break;
      }
    }
    if (done_record) break;
  }
  if (err) return err;

  if (max_records > 0 && ++records_ > max_records)
    return MakeParseError(record_line, record_line, 1, ParseError::Kind::kRecordCount, max_records);
  if (fields_per_record > 0) {
    if (fields != static_cast<size_t>(fields_per_record))
      return MakeParseError(record_line, record_line, 1, ParseError::Kind::kFieldCount);
  } else if (fields_per_record == 0) {
    fields_per_record = static_cast<int>(fields);
  }
  return {};
}

Result<std::vector<Record>> Reader::ReadAll() {
  std::vector<Record> out;
  Record rec;
  for (;;) {
    Error err = Read(rec);
    if (err.Is(EndOfInput())) return out;
    if (err) return err;
    out.push_back(std::move(rec));
  }
}

Result<std::vector<std::string>> ReadFirstFields(std::istream& in, size_t max_records) {
  Reader reader(in);
  reader.max_records = max_records;
  std::vector<std::string> out;
  for (;;) {
    bool first = true;
    Error err = reader.ReadFields([&](std::string_view field) {
      if (first) out.emplace_back(field);
      first = false;
    });
    if (err.Is(EndOfInput())) return out;
    if (err) return err;
  }
}

Result<Record> SplitLine(std::string_view text) {
  if (text.empty()) return Record{};
  std::istringstream in{std::string(text)};
  Reader reader(in);
  Record rec;
  Error err = reader.Read(rec);
  if (err.Is(EndOfInput())) return Record{};
  if (err) return err;
  return rec;
}

void SkipByteOrderMark(std::istream& in) {
  if (in.peek() != static_cast<unsigned char>(text::kByteOrderMark[0])) return;
  char head[3];
  in.read(head, sizeof head);
  const std::streamsize n = in.gcount();
  if (n == sizeof head && std::memcmp(head, text::kByteOrderMark.data(), sizeof head) == 0) return;
  // Some other text that starts with the same byte: give back what was taken. The bytes still sit in
  // the stream's buffer, so putting them back cannot fail short of a broken stream.
  in.clear();
  for (std::streamsize i = n; i-- > 0;) in.putback(head[i]);
}

}  // namespace qv::csv
