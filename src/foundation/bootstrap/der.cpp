#include "foundation/bootstrap/der.h"

namespace qv::bootstrap::der {

namespace {

Error Truncated() { return Error::New("asn1: syntax error: data truncated"); }

}  // namespace

Result<Element> Reader::Next() {
  if (rest_.size() < 2) return Truncated();
  Element e;
  e.tag = static_cast<uint8_t>(rest_[0]);
  if ((e.tag & 0x1f) == 0x1f) return Error::New("asn1: structure error: tag too large");
  size_t pos = 2;
  size_t len = static_cast<uint8_t>(rest_[1]);
  if (len & 0x80) {
    size_t count = len & 0x7f;
    if (count == 0) return Error::New("asn1: syntax error: indefinite length found (not DER)");
    if (count > sizeof(size_t) - 1) return Error::New("asn1: structure error: length too large");
    if (rest_.size() < pos + count) return Truncated();
    len = 0;
    for (size_t i = 0; i < count; ++i) {
      uint8_t b = static_cast<uint8_t>(rest_[pos + i]);
      if (i == 0 && b == 0) return Error::New("asn1: structure error: superfluous leading zeros in length");
      len = (len << 8) | b;
    }
    if (len < 0x80) return Error::New("asn1: structure error: non-minimal length");
    pos += count;
  }
  if (rest_.size() - pos < len) return Truncated();
  e.content = rest_.substr(pos, len);
  rest_.remove_prefix(pos + len);
  return e;
}

Result<Element> Reader::Next(uint8_t tag) {
  if (!rest_.empty() && static_cast<uint8_t>(rest_[0]) != tag)
    return Error::New(fmt::format("asn1: structure error: tags don't match (tag {} vs {})", tag & 0x1f,
                                  static_cast<uint8_t>(rest_[0]) & 0x1f));
  return Next();
}

Result<BigInteger> ParseBigInteger(std::string_view c) {
  if (c.empty()) return Error::New("asn1: syntax error: empty integer");
  if (c.size() > 1) {
    uint8_t b0 = static_cast<uint8_t>(c[0]), b1 = static_cast<uint8_t>(c[1]);
    if ((b0 == 0 && (b1 & 0x80) == 0) || (b0 == 0xff && (b1 & 0x80) == 0x80))
      return Error::New("asn1: structure error: integer not minimally-encoded");
  }
  BigInteger v;
  v.negative = (static_cast<uint8_t>(c[0]) & 0x80) != 0;
  if (!v.negative && c[0] == 0) c.remove_prefix(1);
  v.magnitude = c;
  v.zero = c.empty();
  return v;
}

Result<int64_t> ParseInt64(std::string_view c) {
  auto big = ParseBigInteger(c);
  if (!big) return big.error();
  if (c.size() > 8) return Error::New("asn1: structure error: integer too large");
  uint64_t v = (static_cast<uint8_t>(c[0]) & 0x80) ? ~uint64_t{0} : 0;
  for (char ch : c) v = (v << 8) | static_cast<uint8_t>(ch);
  return static_cast<int64_t>(v);
}

bool HasShape(std::string_view data, std::initializer_list<uint8_t> leading_tags) {
  Reader outer(data);
  auto seq = outer.Next(kSequence);
  if (!seq) return false;
  Reader inner(seq->content);
  for (uint8_t tag : leading_tags)
    if (!inner.Next(tag)) return false;
  return true;
}

}  // namespace qv::bootstrap::der
