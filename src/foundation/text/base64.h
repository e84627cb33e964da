// Base64 in Go's four standard forms (encoding/base64: StdEncoding, URLEncoding, RawStdEncoding,
// RawURLEncoding). Decoding skips \r and \n and reports a bad input with Go's text and byte offset:
// "illegal base64 data at input byte N".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::text {

// One alphabet, padded or not; the encodings below are its instances.
class Base64Encoding {
 public:
  constexpr Base64Encoding(std::string_view alphabet, bool padded) : alphabet_(alphabet), padded_(padded) {
    decode_.fill(0xFF);
    for (size_t i = 0; i < 64; ++i) decode_[static_cast<unsigned char>(alphabet[i])] = static_cast<uint8_t>(i);
  }

  std::string Encode(std::string_view src) const;
  Result<std::string> Decode(std::string_view src) const;

 private:
  std::string_view alphabet_;
  bool padded_;
  std::array<uint8_t, 256> decode_{};
};

inline constexpr std::string_view kBase64StdAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr std::string_view kBase64URLAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

inline constexpr Base64Encoding kStdEncoding{kBase64StdAlphabet, true};
inline constexpr Base64Encoding kURLEncoding{kBase64URLAlphabet, true};
inline constexpr Base64Encoding kRawStdEncoding{kBase64StdAlphabet, false};
inline constexpr Base64Encoding kRawURLEncoding{kBase64URLAlphabet, false};

}  // namespace qv::text
