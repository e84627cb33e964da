// The body of a request, in the one form that every caller hands the HTTP layer: none, bytes (held
// here, or lying elsewhere in one run or in pieces), or a stream read as it is sent. It knows its
// length and the content type it is sent with. A request with a body is never sent twice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/io/stream.h"

namespace qv::http {

// A request body of one of the kinds below.
class Body {
 public:
  enum class Kind {
    kNone,    // no body at all (a POST or PUT still sends an empty one)
    kBytes,   // one run of bytes
    kPieces,  // runs of bytes sent one after another as one body
    kStream,  // read as it is sent, once: chunked unless its length is known; a read error ends the exchange
  };

  Body() = default;
  static Body None(std::string content_type = {}) { return Body(Kind::kNone, std::move(content_type)); }
  // An empty body, sent as one (with a length of zero) whatever the method.
  static Body Empty(std::string content_type = {});
  static Body Bytes(std::string bytes, std::string content_type = {});
  // Bytes the caller keeps alive and unchanged for as long as the body is in use.
  static Body Borrowed(std::string_view bytes, std::string content_type = {});
  // Pieces that keeper (when given) keeps alive, sent as one body: a body as large as the user's input
  // goes from where it lies instead of being gathered into a copy.
  static Body Pieces(std::vector<std::string_view> pieces, std::shared_ptr<const void> keeper,
                     std::string content_type = {});
  // length: the number of bytes the reader will give, or -1 when unknown.
  static Body Stream(std::shared_ptr<io::Reader> reader, int64_t length = -1, std::string content_type = {});

  Kind kind() const { return kind_; }
  bool present() const { return kind_ != Kind::kNone; }
  std::string_view bytes() const { return bytes_; }                            // kBytes
  const std::vector<std::string_view>& pieces() const { return pieces_; }      // kPieces
  io::Reader* stream() const { return stream_.get(); }                         // kStream
  // The bytes' or the pieces' size; for a stream the length given (-1: unknown); 0 for none.
  int64_t length() const { return length_; }
  // The Content-Type field a request with this body carries; empty: none. The builder of a request
  // sets it among the header fields (the HTTP layer sends the fields as they are given).
  const std::string& content_type() const { return content_type_; }

 private:
  Body(Kind kind, std::string content_type) : kind_(kind), content_type_(std::move(content_type)) {}

  Kind kind_ = Kind::kNone;
  std::string_view bytes_;
  std::vector<std::string_view> pieces_;
  std::shared_ptr<const void> keeper_;  // what bytes_ or pieces_ lie in, when the body holds it
  std::shared_ptr<io::Reader> stream_;
  int64_t length_ = 0;
  std::string content_type_;
};

}  // namespace qv::http
