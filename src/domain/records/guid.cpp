#include "domain/records/guid.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

#include <fmt/format.h>

#include "foundation/text/case.h"
#include "foundation/text/hex.h"
#include "foundation/text/quote.h"
#include "foundation/binrec/binary_record.h"
#include "foundation/json/writer.h"

namespace qv::records {

bool UseBinaryGUIDs = false;

namespace {


bool HexByte(char hi, char lo, std::uint8_t& out) {
  int h = text::HexDigitValue(hi), l = text::HexDigitValue(lo);
  if (h < 0 || l < 0) return false;
  out = static_cast<std::uint8_t>(h << 4 | l);
  return true;
}


Error FormatError() { return Error::New("invalid UUID format"); }

constexpr std::string_view kRecordName = "encodedGuid";

}  // namespace

Result<std::array<std::uint8_t, 16>> ParseUUID(std::string_view s) {
  std::array<std::uint8_t, 16> out{};
  switch (s.size()) {
    case 36:
      break;
    case 36 + 9:
      if (!text::EqualFold(s.substr(0, 9), "urn:uuid:"))
        return Errorf("invalid urn prefix: {}", text::Quote(s.substr(0, 9)));
      s.remove_prefix(9);
      break;
    case 36 + 2:
      if (s.front() != '{' || s.back() != '}') return FormatError();
      s = s.substr(1, 36);
      break;
    case 32:
      for (size_t i = 0; i < 16; ++i)
        if (!HexByte(s[2 * i], s[2 * i + 1], out[i])) return FormatError();
      return out;
    default:
      return Error::WithDetail(fmt::format("invalid UUID length: {}", s.size()),
                               std::make_shared<UUIDLengthError>(s.size()));
  }
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return FormatError();
  static constexpr size_t kAt[16] = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (size_t i = 0; i < 16; ++i)
    if (!HexByte(s[kAt[i]], s[kAt[i] + 1], out[i])) return FormatError();
  return out;
}

std::string GUID::String() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[UUID[i] >> 4]);
    out.push_back(kHex[UUID[i] & 0xf]);
  }
  return out;
}

std::string GUID::URN() const { return "urn:uuid:" + String(); }

UUIDVariant GUID::Variant() const {
  std::uint8_t b = UUID[8];
  if ((b & 0xc0) == 0x80) return UUIDVariant::kRFC4122;
  if ((b & 0xe0) == 0xc0) return UUIDVariant::kMicrosoft;
  if ((b & 0xe0) == 0xe0) return UUIDVariant::kFuture;
  return UUIDVariant::kReserved;
}

std::string GUID::MarshalBinary() const { return std::string(UUID.begin(), UUID.end()); }

void GUID::WriteJSON(json::Writer& w) const { w.String(Valid ? String() : std::string()); }

Error GUID::ReadJSON(const json::Node& n) {
  if (n.is_null()) return {};
  if (n.kind() != json::Kind::kString) return json::TypeError(std::string(n.KindName()), "string");
  if (n.string().empty()) return {};
  Result<std::array<std::uint8_t, 16>> parsed = ParseUUID(n.string());
  if (!parsed) return parsed.error();
  UUID = *parsed;
  Valid = true;
  return {};
}

db::Value GUID::Value() const {
  if (!Valid) return db::Value::OfText("");
  if (UseBinaryGUIDs) return db::Value::OfBytes(MarshalBinary());
  return db::Value::OfText(String());
}

Error GUID::Scan(const db::Value& v) {
  std::string_view text;
  switch (v.kind()) {
    case db::Value::Kind::kNull:
      Valid = true;
      return {};
    case db::Value::Kind::kBytes:
      if (v.bytes().empty()) {
        Valid = true;
        return {};
      }
      if (v.bytes().size() == 16) {
        std::copy(v.bytes().begin(), v.bytes().end(), UUID.begin());
        Valid = true;
        return {};
      }
      text = v.bytes();
      break;
    case db::Value::Kind::kText:
      if (v.text().empty()) return {};
      text = v.text();
      break;
    default:
      return Errorf("Scan: unable to scan type {} into UUID", v.TypeName());
  }
  Result<std::array<std::uint8_t, 16>> parsed = ParseUUID(text);
  if (!parsed) return WrapMessage(parsed.error(), "Scan: " + parsed.error().Message());
  UUID = *parsed;
  Valid = true;
  return {};
}

std::string GUID::EncodeBinaryRecord() const {
  binrec::Writer w(kRecordName);
  w.Text("Guid", String());
  w.Bool("Valid", Valid);
  return w.Finish();
}

Error GUID::DecodeBinaryRecord(std::string_view data) {
  Result<binrec::Record> rec = binrec::Decode(data);
  if (!rec) return rec.error();
  std::string text;
  bool valid = false;
  if (Error err = rec->Get("Guid", text)) return err;
  if (Error err = rec->Get("Valid", valid)) return err;
  Valid = valid;
  if (!valid) return {};
  Result<std::array<std::uint8_t, 16>> parsed = ParseUUID(text);
  if (!parsed) return parsed.error();
  UUID = *parsed;
  return {};
}

GUID NewGUID() {
  GUID g;
  if (RAND_bytes(g.UUID.data(), static_cast<int>(g.UUID.size())) != 1) {
    fmt::print(stderr, "NewGUID: the secure random source failed\n");
    std::abort();
  }
  g.UUID[6] = static_cast<std::uint8_t>((g.UUID[6] & 0x0f) | 0x40);
  g.UUID[8] = static_cast<std::uint8_t>((g.UUID[8] & 0x3f) | 0x80);
  g.Valid = true;
  return g;
}

}  // namespace qv::records
