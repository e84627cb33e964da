#include "foundation/text/base64.h"

namespace qv::text {
namespace {

Error CorruptInput(size_t offset) { return Errorf("illegal base64 data at input byte {}", offset); }

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

}  // namespace

std::string Base64Encoding::Encode(std::string_view src) const {
  std::string out;
  out.reserve((src.size() + 2) / 3 * 4);
  auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(src[i])); };
  size_t i = 0;
  for (; i + 3 <= src.size(); i += 3) {
    uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += alphabet_[v >> 18 & 0x3F];
    out += alphabet_[v >> 12 & 0x3F];
    out += alphabet_[v >> 6 & 0x3F];
    out += alphabet_[v & 0x3F];
  }
  size_t rest = src.size() - i;
  if (rest == 0) return out;
  uint32_t v = byte(i) << 16;
  if (rest == 2) v |= byte(i + 1) << 8;
  out += alphabet_[v >> 18 & 0x3F];
  out += alphabet_[v >> 12 & 0x3F];
  if (rest == 2) {
    out += alphabet_[v >> 6 & 0x3F];
    if (padded_) out += '=';
  } else if (padded_) {
    out += "==";
  }
  return out;
}

// Quantum by quantum, as Go's decoder reads, so that every error names the offset Go names.
Result<std::string> Base64Encoding::Decode(std::string_view src) const {
  std::string out;
  out.reserve(src.size() / 4 * 3 + 3);
  size_t si = 0;
  while (si < src.size()) {
    uint8_t quantum[4] = {0, 0, 0, 0};
    size_t len = 4;  // sextets read into this quantum
    bool trailing = false;
    for (int j = 0; j < 4; ++j) {
      if (si == src.size()) {
        if (j == 0) return out;
        if (j == 1 || padded_) return CorruptInput(si - static_cast<size_t>(j));
        len = static_cast<size_t>(j);
        break;
      }
      char in = src[si++];
      uint8_t v = decode_[static_cast<unsigned char>(in)];
      if (v != 0xFF) {
        quantum[j] = v;
        continue;
      }
      if (IsLineBreak(in)) {
        --j;
        continue;
      }
      if (!padded_ || in != '=') return CorruptInput(si - 1);
      // Padding: only after two or three sextets, and it must end the input (line breaks aside).
      if (j < 2) return CorruptInput(si - 1);
      if (j == 2) {
        while (si < src.size() && IsLineBreak(src[si])) ++si;
        if (si == src.size()) return CorruptInput(src.size());
        if (src[si] != '=') return CorruptInput(si - 1);
        ++si;
      }
      while (si < src.size() && IsLineBreak(src[si])) ++si;
      if (si < src.size()) trailing = true;
      len = static_cast<size_t>(j);
      break;
    }
    if (trailing) return CorruptInput(si);
    uint32_t v = uint32_t{quantum[0]} << 18 | uint32_t{quantum[1]} << 12 | uint32_t{quantum[2]} << 6 | quantum[3];
    out += static_cast<char>(v >> 16);
    if (len >= 3) out += static_cast<char>(v >> 8);
    if (len == 4) out += static_cast<char>(v);
  }
  return out;
}

}  // namespace qv::text
