// The PKCE proof key of the device login (RFC 7636): a one-time verifier kept by the program and
// the challenge derived from it, which is all the server sees until the login is completed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::login {

// Fills n bytes from a random source; the system's secure source unless a test gives another.
using RandomFill = std::function<Error(std::uint8_t* out, std::size_t n)>;
Error SecureRandomFill(std::uint8_t* out, std::size_t n);

inline constexpr std::size_t kVerifierBytes = 43;

// 43 secure random bytes as 86 lower-case hexadecimal characters.
Result<std::string> NewPKCEVerifierFrom(const RandomFill& fill);
// The S256 challenge of a verifier: its text's SHA-256 digest in unpadded URL-safe base64.
std::string NewPKCEChallenge(std::string_view verifier);

// count bytes, filled completely, as lower-case hexadecimal.
Result<std::string> randomBytesInHex(std::size_t count, const RandomFill& fill = SecureRandomFill);
std::array<std::uint8_t, 32> sha256Hash(std::string_view text);

}  // namespace qv::login
