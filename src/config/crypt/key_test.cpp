#include "config/crypt/key.h"

#include <algorithm>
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

// Hands out its text a few bytes at a time, then Eof() or a failure.
struct ChunkReader : io::Reader {
  ChunkReader(std::string text, size_t chunk, Error end = io::Eof())
      : text(std::move(text)), chunk(chunk), end(std::move(end)) {}
  std::string text;
  size_t chunk;
  Error end;
  size_t at = 0;
  io::IoResult Read(std::span<char> buf) override {
    if (at == text.size()) return {0, end};
    size_t n = std::min({chunk, buf.size(), text.size() - at});
    text.copy(buf.data(), n, at);
    at += n;
    return {n, Error()};
  }
};

TEST(Key, FromReader) {
  auto golden = Golden();
  std::string hex = golden["key_hex"], b64 = golden["key_base64"];
  // Base64 with a line break after every two characters is longer than any key text read at once.
  std::string spread;
  for (size_t i = 0; i < b64.size(); i += 2) spread += b64.substr(i, 2) + "\r\n";
  ASSERT_GT(spread.size(), hex.size() + 2);
  for (const std::string& text : {hex, b64 + "\n", spread}) {
    ChunkReader r{text, 7};
    auto key = NewKeyFromReader(r);
    ASSERT_TRUE(key.ok()) << key.error().Message();
    EXPECT_EQ((*key)->HexString(), hex);
  }

  ChunkReader short_text{hex.substr(0, 100), 64};
  auto key = NewKeyFromReader(short_text);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().Message(), "Encryption keys must be 512 bytes when decoded");

  ChunkReader failing{hex, 64, Error::New("read dravik.key: input/output error")};
  key = NewKeyFromReader(failing);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().Message(), "read dravik.key: input/output error");

  // An endless reader (a link to /dev/zero, a huge sparse file) is refused after a bounded read.
  struct Endless : io::Reader {
    size_t given = 0;
    io::IoResult Read(std::span<char> buf) override {
      std::fill(buf.begin(), buf.end(), 'a');
      given += buf.size();
      return {buf.size(), Error()};
    }
  } endless;
  key = NewKeyFromReader(endless);
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.error().Message(), "Encryption keys must be 512 bytes when decoded");
  EXPECT_LE(endless.given, size_t{16} << 20);
}

}  // namespace
}  // namespace qv::crypt
