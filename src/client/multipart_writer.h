// A multipart/form-data writer that streams its parts into any writer, in the form servers and Go
// peers read: parts separated by "--BOUNDARY" lines, each with its header fields in sorted order,
// file parts typed application/octet-stream, and a closing "--BOUNDARY--" line.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/io/stream.h"

namespace qv::client {

// Writes a multipart/form-data body part by part onto out, ending it with Close.
class MultipartWriter {
 public:
  // Starts with a fresh random boundary of 60 hex digits.
  explicit MultipartWriter(io::Writer& out);

  // Replaces the boundary; only before the first part. 1 to 70 characters of letters, digits,
  // blanks (not last) and '()+_,-./:=?.
  Error SetBoundary(std::string boundary);
  const std::string& Boundary() const { return boundary_; }
  // "multipart/form-data; boundary=..." (the boundary quoted when it needs it).
  std::string FormDataContentType() const;

  // Begins a file part; its content is then written to Out() until the next part.
  Error CreateFormFile(std::string_view field, std::string_view filename);
  Error WriteField(std::string_view field, std::string_view value);
  io::Writer& Out() { return out_; }
  // Writes the closing boundary.
  Error Close();

 private:
  Error BeginPart(const std::string& disposition, std::string_view content_type);

  io::Writer& out_;
  std::string boundary_;
  bool started_ = false;
};

// Backslashes and double quotes escaped with a backslash, as in a quoted disposition parameter, and
// CR and LF written "%0D" and "%0A", so a name cannot split the part's header.
std::string EscapeQuotes(std::string_view s);

}  // namespace qv::client
