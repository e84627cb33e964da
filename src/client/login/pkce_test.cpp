#include "client/login/pkce.h"

#include <gtest/gtest.h>

#include <set>

namespace qv::login {
namespace {

bool AllOf(const std::string& s, std::string_view alphabet) {
  return s.find_first_not_of(alphabet) == std::string::npos;
}

TEST(Pkce, VerifierAndChallengeForms) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) {
    Result<std::string> verifier = NewPKCEVerifierFrom(SecureRandomFill);
    ASSERT_TRUE(verifier) << verifier.error().Message();
    EXPECT_EQ(verifier->size(), 86u);
    EXPECT_TRUE(AllOf(*verifier, "0123456789abcdef")) << *verifier;
    seen.insert(*verifier);
    std::string challenge = NewPKCEChallenge(*verifier);
    EXPECT_EQ(challenge.size(), 43u);
    EXPECT_TRUE(AllOf(challenge, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")) << challenge;
  }
  EXPECT_EQ(seen.size(), 8u);
}

TEST(Pkce, KnownValues) {
  // Every byte comes from the source, high half first.
  RandomFill counting = [](std::uint8_t* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(0xf0 + i);
    return Error();
  };
  Result<std::string> hex = randomBytesInHex(3, counting);
  ASSERT_TRUE(hex);
  EXPECT_EQ(*hex, "f0f1f2");
  Result<std::string> verifier = NewPKCEVerifierFrom(counting);
  ASSERT_TRUE(verifier);
  EXPECT_EQ(verifier->substr(0, 6), "f0f1f2");
  EXPECT_EQ(*verifier, "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff000102030405060708090a0b0c0d0e0f101112131415161718191a");

  // Digests by Python's hashlib and base64.urlsafe_b64encode, padding removed.
  EXPECT_EQ(NewPKCEChallenge(*verifier), "X0ovzp-u4mZ8ENX1G6tPRs6-dSmXVsr3JBOTYuE-LG8");
  EXPECT_EQ(NewPKCEChallenge(""), "47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU");
}

TEST(Pkce, RandomSourceFailure) {
  Result<std::string> r = NewPKCEVerifierFrom([](std::uint8_t*, std::size_t) { return Error::New("no entropy"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "Could not generate 43 random bytes: no entropy");
}

}  // namespace
}  // namespace qv::login
