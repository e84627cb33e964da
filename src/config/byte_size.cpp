#include "config/byte_size.h"

#include "foundation/text/byte_size.h"

namespace qv::config {

Error ByteSize::UnmarshalText(std::string_view text) {
  auto r = text::ParseByteSize(text);
  if (!r) return r.error();
  bytes = *r;
  return {};
}

std::string ByteSize::String() const { return text::FormatByteSize(bytes); }

}  // namespace qv::config
