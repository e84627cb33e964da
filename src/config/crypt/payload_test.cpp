// Payloads made by tweetnacl (default and version-1 forms) and Python's cryptography (FIPS form)
// must open with our key; see tests/oracles/crypt for the generators.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/crypt/key.h"
#include "foundation/text/base64.h"
#include "foundation/text/hex.h"

namespace qv::crypt {
namespace {

nlohmann::json Golden(const char* name) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/oracles/crypt/" + name);
  return nlohmann::json::parse(in);
}

std::shared_ptr<const Key> KeyOf(const nlohmann::json& golden) {
  auto key = NewKeyFromBytes(golden["key_hex"].get<std::string>());
  EXPECT_TRUE(key.ok());
  return key.ok() ? *key : nullptr;
}

std::string Plain(const nlohmann::json& c) { return *text::HexDecode(c["plain_hex"].get<std::string>()); }
std::string Bytes(const std::string& payload) { return *text::kStdEncoding.Decode(payload); }

std::string ErrorOf(const Result<std::string>& r) { return r.ok() ? "no error" : r.error().Message(); }

TEST(Payload, OutsideToolsPayloadsOpen) {
  for (const char* file : {"secretbox.json", "aes_gcm.json"}) {
    auto golden = Golden(file);
    auto key = KeyOf(golden);
    ASSERT_TRUE(key);
    for (const auto& c : golden["cases"]) {
      auto plain = key->DecryptBytes(c["payload"].get<std::string>());
      ASSERT_TRUE(plain.ok()) << c["name"] << ": " << plain.error().Message();
      EXPECT_EQ(*plain, Plain(c)) << c["name"];
    }
  }
}

TEST(Payload, RoundTripsInBothForms) {
  auto key = KeyOf(Golden("secretbox.json"));
  ASSERT_TRUE(key);
  struct Form {
    const char* name;
    Result<std::string> (Key::*encrypt)(std::string_view) const;
    size_t overhead;
  } forms[] = {{"default", &Key::EncryptBytes, 40}, {"fips", &Key::EncryptBytesFIPS, 29}};
  for (const auto& form : forms) {
    for (const std::string& plain : {std::string(), std::string("s3cret"), std::string(5000, '\0')}) {
      auto a = (key.get()->*form.encrypt)(plain), b = (key.get()->*form.encrypt)(plain);
      ASSERT_TRUE(a.ok() && b.ok());
      EXPECT_EQ(Bytes(*a).size(), plain.size() + form.overhead) << form.name;
      EXPECT_NE(*a, *b) << form.name << ": nonces must be fresh";
      for (const auto& payload : {*a, *b}) {
        auto got = key->DecryptBytes(payload);
        ASSERT_TRUE(got.ok()) << form.name << ": " << got.error().Message();
        EXPECT_EQ(*got, plain) << form.name;
      }
    }
  }
  auto text = key->EncryptFIPS("text");
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(ErrorOf(key->Decrypt(*text)), "no error");
  EXPECT_EQ(Bytes(*text)[0], '\x02');
}

// A FIPS payload that does not open is retried as the default form, whose error is reported:
// below 40 bytes it is too short, above it fails authentication.
TEST(Payload, FailedFIPSTryFallsBackToTheDefaultForm) {
  auto fips = Golden("aes_gcm.json");
  auto other = KeyOf(Golden("secretbox.json"));
  ASSERT_TRUE(other);
  std::map<std::string, std::string> want = {
      {"fips empty", "Payload is too short to be encrypted"},
      {"fips ten bytes", "Payload is too short to be encrypted"},
      {"fips eleven bytes", "Decryption failed"},
      {"fips text", "Decryption failed"},
      {"fips binary", "Decryption failed"},
  };
  for (const auto& c : fips["cases"]) {
    std::string name = c["name"];
    EXPECT_EQ(ErrorOf(other->DecryptBytes(c["payload"].get<std::string>())), want.at(name)) << name;
  }
}

TEST(Payload, Errors) {
  auto golden = Golden("secretbox.json");
  auto key = KeyOf(golden);
  auto fips = Golden("aes_gcm.json");
  auto fips_key = KeyOf(fips);
  ASSERT_TRUE(key && fips_key);
  auto payload_of = [](const nlohmann::json& g, const std::string& name) {
    for (const auto& c : g["cases"])
      if (c["name"] == name) return Bytes(c["payload"]);
    ADD_FAILURE() << name;
    return std::string();
  };
  std::string text = payload_of(golden, "default text");
  std::string fips_text = payload_of(fips, "fips text");
  std::string tampered = fips_text;
  tampered[20] ^= 1;

  struct Case {
    const char* name;
    const Key* key;
    std::string payload, want;
  } cases[] = {
      {"not base64", key.get(), "abcd!efg", "invalid decryption payload: illegal base64 data at input byte 4"},
      {"empty", key.get(), "", "Payload is too short to be encrypted"},
      {"one byte 0x01", key.get(), text::kStdEncoding.Encode("\x01"), "Payload is too short to be encrypted"},
      {"truncated below 40 bytes", key.get(), text::kStdEncoding.Encode(text.substr(0, 39)),
       "Payload is too short to be encrypted"},
      {"truncated", key.get(), text::kStdEncoding.Encode(text.substr(0, text.size() - 1)), "Decryption failed"},
      {"wrong key, default form", fips_key.get(), text::kStdEncoding.Encode(text), "Decryption failed"},
      {"tampered FIPS payload", fips_key.get(), text::kStdEncoding.Encode(tampered), "Decryption failed"},
      {"truncated FIPS payload", fips_key.get(), text::kStdEncoding.Encode(fips_text.substr(0, 28)),
       "Payload is too short to be encrypted"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.key->DecryptBytes(c.payload)), c.want) << c.name;
}

}  // namespace
}  // namespace qv::crypt
