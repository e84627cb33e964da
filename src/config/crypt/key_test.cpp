#include "config/crypt/key.h"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::crypt {
namespace {

// The key of the secretbox golden file; its fingerprint there was computed by the generator.
nlohmann::json Golden() {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/oracles/crypt/secretbox.json");
  return nlohmann::json::parse(in);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(Key, TextFormsReadAndWriteBack) {
  auto golden = Golden();
  std::string hex = golden["key_hex"], b64 = golden["key_base64"], fingerprint = golden["fingerprint"];
  ASSERT_EQ(hex.size(), 1024u);
  ASSERT_EQ(b64.size(), 684u);
  for (const std::string& text : {hex, Upper(hex), b64, b64 + "\n", b64.substr(0, 300) + "\r\n" + b64.substr(300)}) {
    auto key = NewKeyFromBytes(text);
    ASSERT_TRUE(key.ok()) << key.error().Message();
    EXPECT_EQ((*key)->HexString(), hex);
    EXPECT_EQ((*key)->Fingerprint(), fingerprint);
  }
}

TEST(Key, BadTexts) {
  auto golden = Golden();
  std::string hex = golden["key_hex"], b64 = golden["key_base64"];
  const std::string wrong_size = "Encryption keys must be 512 bytes when decoded";
  std::string bad_digit = hex;
  bad_digit[10] = '-';  // not base64 either
  struct Case {
    const char* name;
    std::string text, want;
  } cases[] = {
      {"383 characters", std::string(383, '0'), wrong_size},
      {"383 characters of junk", std::string(383, '!'), wrong_size},
      {"hex with a line break reads as 768 bytes of base64", hex + "\n", wrong_size},
      {"513 bytes of hex", hex + "00", wrong_size},
      {"256 bytes of hex", hex.substr(0, 512), wrong_size},
      {"bad hex digit", bad_digit, "failed to decode secret: encoding/hex: invalid byte: U+002D '-'"},
      {"odd hex length", hex.substr(1), "failed to decode secret: encoding/hex: odd length hex string"},
  };
  for (const auto& c : cases) {
    auto key = NewKeyFromBytes(c.text);
    ASSERT_FALSE(key.ok()) << c.name;
    EXPECT_EQ(key.error().Message(), c.want) << c.name;
  }

  // Unpadded base64 is refused, and the hex error is the one reported.
  auto unpadded = NewKeyFromBytes(b64.substr(0, b64.size() - 1));
  ASSERT_FALSE(unpadded.ok());
  EXPECT_EQ(unpadded.error().Message().rfind("failed to decode secret: encoding/hex: ", 0), 0u)
      << unpadded.error().Message();
}

}  // namespace
}  // namespace qv::crypt
