// The generated pair is checked by the openssl command-line tool, and by signing with the private key
// file and verifying with the decoded public key, as the bootstrap exchange does.
#include "foundation/bootstrap/key_pair.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

#include <gtest/gtest.h>

#include "foundation/bootstrap/pem_block.h"
#include "foundation/bootstrap/pkcs1.h"
#include "foundation/bootstrap/public_key.h"
#include "foundation/bootstrap/signature.h"
#include "foundation/bootstrap/signature_test_support.h"
#include "foundation/testing/openssl_cli.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/base64.h"

namespace qv::bootstrap {
namespace {

using testing::ReadAll;

std::string Relabel(std::string pem, std::string_view from, std::string_view to) {
  for (size_t at = 0; (at = pem.find(from, at)) != std::string::npos; at += to.size()) pem.replace(at, from.size(), to);
  return pem;
}

class GeneratedPair : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto made = GenerateKeyPair(2048);
    ASSERT_TRUE(made) << made.error().Message();
    pair_ = new KeyPair(std::move(*made));
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }
  static KeyPair* pair_;
};
KeyPair* GeneratedPair::pair_ = nullptr;

TEST_F(GeneratedPair, PemBlocksHoldPkcs1KeysOfOnePair) {
  auto priv = DecodePem(pair_->private_pem);
  auto pub = DecodePem(pair_->public_pem);
  ASSERT_TRUE(priv && pub);
  EXPECT_EQ(priv->type, "PRIVATE KEY");
  EXPECT_EQ(pub->type, "PUBLIC KEY");
  auto priv_key = ParsePKCS1PrivateKey(priv->bytes);
  auto pub_key = ParsePKCS1PublicKey(pub->bytes);
  ASSERT_TRUE(priv_key) << priv_key.error().Message();
  ASSERT_TRUE(pub_key) << pub_key.error().Message();
  EXPECT_EQ(priv_key->Bits(), 2048);
  EXPECT_EQ(EVP_PKEY_eq(priv_key->pkey.get(), pub_key->pkey.get()), 1);
}

TEST_F(GeneratedPair, OpensslReadsThemAsPkcs1) {
  testing::TempDir dir;
  // openssl knows PKCS#1 by the traditional labels.
  const std::string priv = dir.Write("priv.pem", Relabel(pair_->private_pem, "PRIVATE KEY", "RSA PRIVATE KEY"));
  const std::string pub = dir.Write("pub.pem", Relabel(pair_->public_pem, "PUBLIC KEY", "RSA PUBLIC KEY"));
  ASSERT_EQ(testing::RunOpenssl({"rsa", "-in", priv, "-check", "-noout"}, dir / "check.txt"), 0);
  EXPECT_NE(ReadAll(dir / "check.txt").find("RSA key ok"), std::string::npos);
  ASSERT_EQ(testing::RunOpenssl({"rsa", "-in", priv, "-noout", "-modulus"}, dir / "m1.txt"), 0);
  ASSERT_EQ(testing::RunOpenssl({"rsa", "-RSAPublicKey_in", "-in", pub, "-noout", "-modulus"}, dir / "m2.txt"), 0);
  EXPECT_EQ(ReadAll(dir / "m1.txt"), ReadAll(dir / "m2.txt"));
  ASSERT_EQ(testing::RunOpenssl({"rsa", "-in", priv, "-noout", "-text"}, dir / "text.txt"), 0);
  EXPECT_NE(ReadAll(dir / "text.txt").find("publicExponent: 65537"), std::string::npos);
}

TEST_F(GeneratedPair, SignatureOfThePrivateFileVerifiesWithTheEncodedPublicKey) {
  testing::TempDir dir;
  auto sig = GenerateSignature(dir.Write("private.key", pair_->private_pem), 99);
  ASSERT_TRUE(sig) << sig.error().Message();
  auto pub = DecodePublicKey(text::kStdEncoding.Encode(pair_->public_pem));
  ASSERT_TRUE(pub) << pub.error().Message();
  EXPECT_TRUE(PssVerifies(pub->pkey.get(), *sig));
}

TEST(GenerateKeyPair, EveryPairIsNew) {
  auto a = GenerateKeyPair(1024), b = GenerateKeyPair(1024);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->public_pem, b->public_pem);
}

}  // namespace
}  // namespace qv::bootstrap
