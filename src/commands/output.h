// The output rules every command follows: JSON exactly when --output-format is "json", written as one
// document indented by two spaces and a line feed; text lines checked for write errors; and the
// --succeed-on-existing test, which finds a 422 answer anywhere in an error's chain of causes.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors.h"
#include "foundation/json/json.h"

namespace qv::commands {

// True exactly when --output-format is the four letters "json"; every other value gives human text.
bool JSONOutput();

// The error of a stream that has failed a write ("write error"), or none.
Error StreamError(std::ostream& out);

// Writes text as it is and reports a failed write.
Error Print(std::ostream& out, std::string_view text);

// Writes v as one JSON document indented by two spaces per level, then a line feed.
template <class T>
Error PrintJSON(std::ostream& out, const T& v) {
  Result<std::string> text = json::MarshalIndent(v, "", "  ");
  if (!text) return text.error();
  text->push_back('\n');
  return Print(out, *text);
}

// The same document, but one that cannot be encoded is replaced by the encoding error's text: the
// printers that report only a failed write.
template <class T>
Error PrintDocument(std::ostream& out, const T& v) {
  Result<std::string> text = json::MarshalIndent(v, "", "  ");
  // The line feed goes onto the document in place: a listing's document is large, and a copy of it
  // would be held beside it while written.
  std::string shown;
  if (text) {
    shown = std::move(*text);
  } else {
    shown = text.error().Message();
  }
  shown.push_back('\n');
  return Print(out, shown);
}

// Whether err holds, anywhere in its chain of causes, a ClientError with status 422 (the server
// already has the thing).
bool IsAlreadyExists(const Error& err);

// The --succeed-on-existing rule: when succeed is set and err is an "already exists" answer, prints
// line and a line feed on out and succeeds; otherwise gives err back.
Error SucceedOnExisting(bool succeed, const Error& err, std::ostream& out, std::string_view line);

}  // namespace qv::commands
