#include "client/multipart_writer.h"

#include <random>

#include "foundation/text/hex.h"

namespace qv::client {

std::string EscapeQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    // A line break would end the part's header inside the name; browsers write it escaped so.
    if (c == '\r') {
      out += "%0D";
      continue;
    }
    if (c == '\n') {
      out += "%0A";
      continue;
    }
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

MultipartWriter::MultipartWriter(io::Writer& out) : out_(out) {
  std::random_device rd;
  std::string bytes(30, '\0');
  for (char& b : bytes) b = static_cast<char>(rd() & 0xff);
  boundary_ = text::HexEncode(bytes);
}

Error MultipartWriter::SetBoundary(std::string boundary) {
  if (started_) return Error::New("mime: SetBoundary called after write");
  if (boundary.empty() || boundary.size() > 70) return Error::New("mime: invalid boundary length");
  for (size_t i = 0; i < boundary.size(); ++i) {
    char c = boundary[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
    if (std::string_view("'()+_,-./:=?").find(c) != std::string_view::npos) continue;
    if (c == ' ' && i + 1 != boundary.size()) continue;
    return Error::New("mime: invalid boundary character");
  }
  boundary_ = std::move(boundary);
  return {};
}

std::string MultipartWriter::FormDataContentType() const {
  std::string b = boundary_;
  if (b.find_first_of("()<>@,;:\\\"/[]?= ") != std::string::npos) b = "\"" + b + "\"";
  return "multipart/form-data; boundary=" + b;
}

Error MultipartWriter::BeginPart(const std::string& disposition, std::string_view content_type) {
  std::string head = started_ ? "\r\n--" + boundary_ + "\r\n" : "--" + boundary_ + "\r\n";
  started_ = true;
  head += "Content-Disposition: " + disposition + "\r\n";
  if (!content_type.empty()) head += "Content-Type: " + std::string(content_type) + "\r\n";
  head += "\r\n";
  return out_.Write(head).err;
}

Error MultipartWriter::CreateFormFile(std::string_view field, std::string_view filename) {
  return BeginPart("form-data; name=\"" + EscapeQuotes(field) + "\"; filename=\"" + EscapeQuotes(filename) + "\"",
                   "application/octet-stream");
}

Error MultipartWriter::WriteField(std::string_view field, std::string_view value) {
  if (Error err = BeginPart("form-data; name=\"" + EscapeQuotes(field) + "\"", "")) return err;
  return out_.Write(value).err;
}

Error MultipartWriter::Close() {
  std::string tail = started_ ? "\r\n--" + boundary_ + "--\r\n" : "--" + boundary_ + "--\r\n";
  return out_.Write(tail).err;
}

}  // namespace qv::client
