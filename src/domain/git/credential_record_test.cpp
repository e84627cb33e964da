#include "domain/git/credential_record.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "config/configuration.h"
#include "foundation/json/json.h"
#include "foundation/text/base64.h"

namespace qv::git {
namespace {

std::shared_ptr<const crypt::Key> MakeKey(char fill) {
  std::string hex(crypt::kKeySize * 2, fill);
  hex[0] = '1';  // not a uniform key
  Result<std::shared_ptr<const crypt::Key>> key = crypt::NewKeyFromBytes(hex);
  EXPECT_TRUE(key) << key.error().Message();
  return key ? *key : nullptr;
}

// A configuration holding the key, handed to sealing as the process's current one.
class CredentialSecrets : public ::testing::Test {
 protected:
  void SetUp() override { Install(key_, false); }

  void Install(std::shared_ptr<const crypt::Key> key, bool fips) {
    current_ = std::make_shared<config::Configuration>(config::NewDefaultConfiguration());
    current_->Server.UseFIPSEncryption = fips;
    if (key) current_->SetKeySource(config::Key(std::move(key), config::KeyLocationType::kEnvironment));
  }
  const config::Configuration* current() const { return current_.get(); }

  std::shared_ptr<const crypt::Key> key_ = MakeKey('a');
  std::shared_ptr<const crypt::Key> other_ = MakeKey('b');
  std::shared_ptr<config::Configuration> current_;
};

size_t PayloadSize(const std::string& payload) {
  Result<std::string> raw = text::kStdEncoding.Decode(payload);
  EXPECT_TRUE(raw) << payload;
  return raw ? raw->size() : 0;
}

TEST_F(CredentialSecrets, SealWithTheConfigurationKeyOpenWithTheGivenOne) {
  GitCredentialRecord c;
  // The key handed in plays no part in sealing.
  ASSERT_FALSE(c.SetEncryptedKeyFromPlaintext("-----BEGIN KEY-----\nsecret", other_.get(), current()));
  EXPECT_EQ(PayloadSize(c.EncryptedKey), 24 + 16 + 26u);  // nonce, secretbox tag, text
  EXPECT_EQ(*c.GetDecryptedKey(key_.get()), "-----BEGIN KEY-----\nsecret");
  EXPECT_FALSE(c.GetDecryptedKey(other_.get()));
  EXPECT_FALSE(c.GetDecryptedKey(nullptr));
  Result<std::string> direct = c.EncryptFromPlaintext("", nullptr, current());
  ASSERT_TRUE(direct);
  EXPECT_EQ(*GitCredentialRecord::DecryptValue(key_.get(), *direct), "");

  Install(key_, true);
  ASSERT_FALSE(c.SetEncryptedKeyFromPlaintext("user", nullptr, current()));
  EXPECT_EQ(PayloadSize(c.EncryptedKey), 1 + 12 + 4 + 16u);  // form byte, nonce, text, GCM tag
  EXPECT_EQ(*c.GetDecryptedKey(key_.get()), "user");
}

TEST_F(CredentialSecrets, PassphraseAlreadySealedIsKept) {
  GitCredentialRecord c;
  const std::string sealed = *key_->EncryptBytes("token-1");
  ASSERT_FALSE(c.SetEncryptedPassphraseFromPlaintext(sealed, key_.get(), current()));
  EXPECT_EQ(c.EncryptedPassphrase, sealed);

  ASSERT_FALSE(c.SetEncryptedPassphraseFromPlaintext("token-2", key_.get(), current()));
  EXPECT_NE(c.EncryptedPassphrase, "token-2");
  EXPECT_EQ(*c.GetDecryptedPassphrase(key_.get()), "token-2");

  // Sealed under a key the caller does not hold: taken for plain text and sealed again.
  const std::string foreign = *other_->EncryptBytes("token-3");
  ASSERT_FALSE(c.SetEncryptedPassphraseFromPlaintext(foreign, key_.get(), current()));
  EXPECT_EQ(*c.GetDecryptedPassphrase(key_.get()), foreign);

  // The key setter makes no such test.
  ASSERT_FALSE(c.SetEncryptedKeyFromPlaintext(sealed, key_.get(), current()));
  EXPECT_EQ(*c.GetDecryptedKey(key_.get()), sealed);
}

TEST_F(CredentialSecrets, FailedSealingKeepsTheFields) {
  GitCredentialRecord c;
  c.EncryptedKey = "old key";
  c.EncryptedPassphrase = "old passphrase";
  Install(nullptr, false);
  EXPECT_EQ(c.SetEncryptedKeyFromPlaintext("k", key_.get(), current()).Message(), "no encryption key is set up");
  EXPECT_EQ(c.SetEncryptedPassphraseFromPlaintext("p", key_.get(), current()).Message(), "no encryption key is set up");
  current_ = nullptr;
  EXPECT_EQ(c.SetEncryptedKeyFromPlaintext("k", key_.get(), current()).Message(), "no configuration is loaded");
  EXPECT_EQ(c.EncryptedKey, "old key");
  EXPECT_EQ(c.EncryptedPassphrase, "old passphrase");
}

TEST(CredentialJSON, AbsentAndEmptyOptionalTexts) {
  GitCredentialRecord c;
  c.Id = 3;
  c.Name = "deploy";
  c.EncryptedKey = "KEY";
  c.EncryptedPassphrase = "PASS";
  c.AuthType = std::string(kAuthFederatedOAuth);
  c.Details.Subject = "";
  c.Details.Scope = "repo";
  const std::string text =
      R"({"id":3,"name":"deploy","key":"KEY","passphrase":"PASS","auth_type":"federated_oauth","subject":"",)"
      R"("scope":"repo"})";
  EXPECT_EQ(*json::Marshal(c), text);

  GitCredentialRecord back;
  ASSERT_FALSE(json::Unmarshal(text, back));
  EXPECT_EQ(back, c);
  EXPECT_TRUE(back.Details.Subject.has_value());
  EXPECT_FALSE(back.Details.Audience.has_value());
  EXPECT_EQ(*json::Marshal(GitCredentialRecord{}), R"({"id":0,"name":"","key":"","passphrase":"","auth_type":""})");
}

}  // namespace
}  // namespace qv::git
