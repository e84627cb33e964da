#include "http/body.h"

#include <utility>

namespace qv::http {

Body Body::Empty(std::string content_type) { return Borrowed(std::string_view(), std::move(content_type)); }

Body Body::Bytes(std::string bytes, std::string content_type) {
  // Moved, not copied: a bulk body is as large as the user's file.
  auto held = std::make_shared<const std::string>(std::move(bytes));
  Body b = Borrowed(*held, std::move(content_type));
  b.keeper_ = std::move(held);
  return b;
}

Body Body::Borrowed(std::string_view bytes, std::string content_type) {
  Body b(Kind::kBytes, std::move(content_type));
  b.bytes_ = bytes;
  b.length_ = static_cast<int64_t>(bytes.size());
  return b;
}

Body Body::Pieces(std::vector<std::string_view> pieces, std::shared_ptr<const void> keeper,
                  std::string content_type) {
  Body b(Kind::kPieces, std::move(content_type));
  for (std::string_view p : pieces) b.length_ += static_cast<int64_t>(p.size());
  b.pieces_ = std::move(pieces);
  b.keeper_ = std::move(keeper);
  return b;
}

Body Body::Stream(std::shared_ptr<io::Reader> reader, int64_t length, std::string content_type) {
  Body b(Kind::kStream, std::move(content_type));
  b.stream_ = std::move(reader);
  b.length_ = length;
  return b;
}

}  // namespace qv::http
