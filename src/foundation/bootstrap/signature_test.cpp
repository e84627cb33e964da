// Keys come from the openssl command-line tool and signatures are checked by it, so these tests
// compare against an implementation that is not ours.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <vector>

#include <gtest/gtest.h>

#include "foundation/bootstrap/public_key.h"
#include "foundation/bootstrap/signature.h"
#include "foundation/bootstrap/signature_test_support.h"
#include "foundation/testing/openssl_cli.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/base64.h"

namespace qv::bootstrap {
namespace {

using testing::ReadAll;

// Runs openssl with args (no shell); its output goes to a log file in the folder. Exit status.
int Openssl(const testing::TempDir& dir, std::vector<std::string> args) {
  return testing::RunOpenssl(std::move(args), dir / "openssl.log", testing::OpensslOutput::kLog);
}

// Base64 of a text in lines of 64 characters, as a user pasting a key into a file would have it.
std::string WrappedBase64(std::string_view text) {
  std::string b64 = text::kStdEncoding.Encode(text), out;
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out;
}

class BootstrapKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    auto& d = *dir_;
    for (const char* bits : {"2048", "1025"}) {
      std::string priv = d / (std::string("pkcs1_") + bits + ".pem");
      ASSERT_EQ(Openssl(d, {"genrsa", "-traditional", "-out", priv, bits}), 0) << ReadAll(d / "openssl.log");
      ASSERT_EQ(Openssl(d, {"rsa", "-in", priv, "-RSAPublicKey_out", "-out", d / (std::string("pub_") + bits + ".pem")}), 0);
      ASSERT_EQ(Openssl(d, {"rsa", "-in", priv, "-pubout", "-out", d / (std::string("pkix_") + bits + ".pem")}), 0);
    }
    ASSERT_EQ(Openssl(d, {"pkcs8", "-topk8", "-nocrypt", "-in", d / "pkcs1_2048.pem", "-out", d / "pkcs8.pem"}), 0);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // Whether openssl accepts sig over msg with PSS at exactly this salt length.
  bool OpensslVerifies(const std::string& pub, const SignatureDetails& sig, int salt) {
    std::string msg = dir_->Write("msg", sig.Message), sig_file = dir_->Write("sig", sig.Signature);
    return Openssl(*dir_, {"dgst", "-sha256", "-verify", pub, "-sigopt", "rsa_padding_mode:pss", "-sigopt",
                           "rsa_pss_saltlen:" + std::to_string(salt), "-signature", sig_file, msg}) == 0;
  }

  static testing::TempDir* dir_;
};
testing::TempDir* BootstrapKeys::dir_ = nullptr;

TEST_F(BootstrapKeys, SignatureVerifiesWithOpensslAtTheLargestSalt) {
  // 1025 bits: the encoded message is one byte shorter than the modulus, so the salt is too.
  for (auto [bits, salt] : {std::pair{"2048", 222}, std::pair{"1025", 94}}) {
    SCOPED_TRACE(bits);
    auto sig = GenerateSignature(*dir_ / (std::string("pkcs1_") + bits + ".pem"), 1700000000);
    ASSERT_TRUE(sig.ok()) << sig.error().Message();
    EXPECT_EQ(sig->Message, "Brenn Vantor | 1700000000");
    std::array<uint8_t, 32> want{};
    EVP_Digest(sig->Message.data(), sig->Message.size(), want.data(), nullptr, EVP_sha256(), nullptr);
    EXPECT_EQ(sig->Hash, want);
    std::string pub = *dir_ / (std::string("pkix_") + bits + ".pem");
    EXPECT_TRUE(OpensslVerifies(pub, *sig, salt));
    EXPECT_FALSE(OpensslVerifies(pub, *sig, salt - 1));
  }
}

TEST_F(BootstrapKeys, SameSecondGivesSameMessageButFreshSalt) {
  std::string key = *dir_ / "pkcs1_2048.pem";
  auto a = GenerateSignature(key, 42), b = GenerateSignature(key, 42);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->Message, b->Message);
  EXPECT_EQ(a->Hash, b->Hash);
  EXPECT_NE(a->Signature, b->Signature);
  EXPECT_TRUE(OpensslVerifies(*dir_ / "pkix_2048.pem", *b, 222));
}

TEST_F(BootstrapKeys, CurrentTimeIsInTheMessage) {
  auto before = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto sig = GenerateSignature(*dir_ / "pkcs1_1025.pem");
  auto after = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  ASSERT_TRUE(sig.ok());
  int64_t at = std::stoll(sig->Message.substr(sig->Message.rfind(' ') + 1));
  EXPECT_GE(at, before.count());
  EXPECT_LE(at, after.count());
}

TEST_F(BootstrapKeys, SignatureErrors) {
  std::string missing = *dir_ / "missing.pem";
  std::string no_pem = dir_->Write("plain.txt", "not a key\n");
  struct Case {
    std::string path, want;
  } cases[] = {
      {missing, "failed to read private key file: open " + missing + ": no such file or directory"},
      {no_pem, "failed to decode PEM block containing private key"},
      {*dir_ / "pkcs8.pem",
       "failed to parse private key: x509: failed to parse private key (use ParsePKCS8PrivateKey instead for this key "
       "format)"},
  };
  for (const auto& c : cases) {
    auto sig = GenerateSignature(c.path, 1);
    ASSERT_FALSE(sig.ok()) << c.path;
    EXPECT_EQ(sig.error().Message(), c.want);
  }
}

TEST_F(BootstrapKeys, PublicKeyDecodesAndChecksOurSignature) {
  auto pub = DecodePublicKey(WrappedBase64(ReadAll(*dir_ / "pub_2048.pem")));
  ASSERT_TRUE(pub.ok()) << pub.error().Message();
  EXPECT_EQ(pub->Bits(), 2048);

  auto sig = GenerateSignature(*dir_ / "pkcs1_2048.pem", 7);
  ASSERT_TRUE(sig.ok());
  EXPECT_TRUE(PssVerifies(pub->pkey.get(), *sig));
}

TEST_F(BootstrapKeys, PublicKeyLabelIsNotChecked) {
  std::string pem = ReadAll(*dir_ / "pub_1025.pem");
  auto relabel = [&](std::string s, const std::string& from, const std::string& to) {
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
    return s;
  };
  auto pub = DecodePublicKey(text::kStdEncoding.Encode("comment\n" + relabel(pem, "RSA PUBLIC KEY", "CERTIFICATE")));
  ASSERT_TRUE(pub.ok()) << pub.error().Message();
  EXPECT_EQ(pub->Bits(), 1025);
}

TEST_F(BootstrapKeys, PublicKeyErrors) {
  std::string pem = ReadAll(*dir_ / "pub_2048.pem");
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"PEM without base64", pem, "unable to base64 decode public key: illegal base64 data at input byte 0"},
      {"no PEM block", text::kStdEncoding.Encode("just text"), "unable to decode public key"},
      {"private key", WrappedBase64(ReadAll(*dir_ / "pkcs1_2048.pem")), "private key supplied instead of public key"},
      {"PKIX", WrappedBase64(ReadAll(*dir_ / "pkix_2048.pem")),
       "x509: failed to parse public key (use ParsePKIXPublicKey instead for this key format)"},
  };
  for (const auto& c : cases) {
    auto pub = DecodePublicKey(c.in);
    ASSERT_FALSE(pub.ok()) << c.name;
    EXPECT_EQ(pub.error().Message(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace qv::bootstrap
