// Secret settings read through the configuration's key: decryption, the once-per-location warning
// about plain text, rotation to a new key, and the key holder a configuration and its copies carry.
#include "config/encrypted_string.h"

#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"

#include "foundation/testing/recording_handler.h"

#include "config/configuration.h"
#include "config/key_source.h"
#include "foundation/log/logger.h"
#include "foundation/text/base64.h"

namespace qv::config {
namespace {

constexpr char kGuide[] = "https://docs.dravik.dev/admin/encryption/";

std::string NamedWarning(const std::string& location) {
  return "A plain text value is potentially being used for the sensitive setting '" + location +
         "'. For details on how to protect this value, see the Admin Guide: " + kGuide;
}
const std::string kUnnamedWarning =
    std::string("A plain text value is potentially being used for a sensitive setting. For details on how to "
                "protect this value, see the Admin Guide: ") +
    kGuide;

using testing::RecordingHandler;

std::shared_ptr<const crypt::Key> MakeKey(const std::string& byte_hex) {
  std::string text;
  for (int i = 0; i < 512; i++) text += byte_hex;
  auto key = crypt::NewKeyFromBytes(text);
  if (!key.ok()) ADD_FAILURE() << key.error().Message();
  return key.ok() ? *key : nullptr;
}

EncryptedString Secret(const std::string& value, const std::string& location = "") {
  EncryptedString s;
  EXPECT_FALSE(s.UnmarshalText(value));
  s.Location = location;
  return s;
}

// The warned set lives for the whole process, so every test names locations of its own.
class SecretTest : public ::testing::Test {
 protected:

  // The messages of the records logged so far, each checked to be at WARN level.
  std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (const auto& r : handler_->Records()) {
      EXPECT_EQ(r.level, log::Level::kWarn) << r.message;
      EXPECT_TRUE(r.attrs.empty()) << r.message;
      out.push_back(r.message);
    }
    return out;
  }

  std::shared_ptr<RecordingHandler> handler_ = std::make_shared<RecordingHandler>();
  testing::ScopedDefaultLogger logger_{std::make_shared<const log::Logger>(handler_)};
  std::shared_ptr<const crypt::Key> key_ = MakeKey("3c");
  std::shared_ptr<const crypt::Key> other_key_ = MakeKey("a7");
};

TEST_F(SecretTest, PlainTextWarnsOncePerLocation) {
  EncryptedString pw = Secret("hunter2", "Test1.Password");
  EXPECT_EQ(pw.TryDecrypt(key_), "hunter2");
  EXPECT_EQ(pw.TryDecrypt(key_), "hunter2");
  // Another setting object at the same location has been reported already.
  EXPECT_EQ(Secret("other", "Test1.Password").TryDecrypt(key_), "other");
  EXPECT_EQ(Secret("s3cret", "Test1.ClientSecret").TryDecrypt(key_), "s3cret");
  EXPECT_EQ(Warnings(), (std::vector<std::string>{NamedWarning("Test1.Password"), NamedWarning("Test1.ClientSecret")}));
}

TEST_F(SecretTest, PayloadOfAnotherKeyIsPlainText) {
  std::string payload = *other_key_->EncryptBytes("pw");
  EXPECT_EQ(Secret(payload, "Test2.Password").TryDecrypt(key_), payload);
  EXPECT_EQ(Warnings(), std::vector<std::string>{NamedWarning("Test2.Password")});
}

TEST_F(SecretTest, UnnamedSettingWarnsEveryTimeAndNoticeCanBeDisabled) {
  EncryptedString unnamed = Secret("plain");
  EXPECT_EQ(unnamed.TryDecrypt(key_), "plain");
  EXPECT_EQ(unnamed.TryDecrypt(key_), "plain");
  EncryptedString quiet = Secret("plain", "Test3.Password");
  quiet.DisableNotice = true;
  EXPECT_EQ(quiet.TryDecrypt(key_), "plain");
  EXPECT_EQ(Warnings(), (std::vector<std::string>{kUnnamedWarning, kUnnamedWarning}));
  // The disabled read did not use up the location's one warning.
  quiet.DisableNotice = false;
  EXPECT_EQ(quiet.TryDecrypt(key_), "plain");
  EXPECT_EQ(Warnings().back(), NamedWarning("Test3.Password"));
}

TEST_F(SecretTest, NoKeyOrEmptyValuePassesThroughSilently) {
  std::string payload = *key_->EncryptBytes("pw");
  struct Case {
    std::string value;
    std::shared_ptr<const crypt::Key> key;
  } cases[] = {
      {"plain", nullptr},
      {payload, nullptr},  // without a key even a payload is used as written
      {"", key_},
      {"", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(Secret(c.value, "Test4.Password").TryDecrypt(c.key), c.value);
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(SecretTest, PayloadsOfBothFormsDecrypt) {
  for (std::string plain : {"hunter2", "", "pässwörd with spaces\n"}) {
    for (const auto& payload : {*key_->EncryptBytes(plain), *key_->EncryptBytesFIPS(plain)})
      EXPECT_EQ(Secret(payload, "Test5.Password").TryDecrypt(key_), plain) << payload;
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(SecretTest, ConcurrentReadersOfANewLocationWarnOnce) {
  EncryptedString pw = Secret("plain", "Test6.Password");
  std::vector<std::thread> readers;
  for (int i = 0; i < 8; i++)
    readers.emplace_back([&] {
      for (int j = 0; j < 20; j++) EXPECT_EQ(pw.TryDecrypt(key_), "plain");
    });
  for (auto& t : readers) t.join();
  EXPECT_EQ(Warnings(), std::vector<std::string>{NamedWarning("Test6.Password")});
}

TEST_F(SecretTest, RotateNeedsBothKeys) {
  EncryptedString pw = Secret(*key_->EncryptBytes("pw"), "Test7.Password");
  for (auto [old_key, new_key] : {std::pair{key_, std::shared_ptr<const crypt::Key>()},
                                  std::pair{std::shared_ptr<const crypt::Key>(), other_key_},
                                  std::pair{std::shared_ptr<const crypt::Key>(), std::shared_ptr<const crypt::Key>()}}) {
    auto r = pw.TryRotate(old_key, new_key);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().Message(), "both keys must be initialized when rotating encrypted values");
  }
}

TEST_F(SecretTest, RotateLeavesPlainTextAndEmptyAlone) {
  for (const std::string& value : {std::string("hunter2"), std::string(), *other_key_->EncryptBytes("not under the old key")}) {
    auto r = Secret(value, "Test8.Password").TryRotate(key_, other_key_);
    ASSERT_TRUE(r.ok()) << r.error().Message();
    EXPECT_FALSE(r->rotated) << value;
    EXPECT_EQ(r->payload, "");
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(SecretTest, RotateReencryptsInTheDefaultForm) {
  const std::string plain = "correct horse";
  for (const auto& payload : {*key_->EncryptBytes(plain), *key_->EncryptBytesFIPS(plain)}) {
    EncryptedString pw = Secret(payload, "Test9.Password");
    auto r = pw.TryRotate(key_, other_key_);
    ASSERT_TRUE(r.ok()) << r.error().Message();
    ASSERT_TRUE(r->rotated);
    // The default form: 24-byte nonce, 16-byte tag, then the ciphertext; no version byte.
    EXPECT_EQ(text::kStdEncoding.Decode(r->payload)->size(), 40 + plain.size());
    EXPECT_EQ(Secret(r->payload).TryDecrypt(other_key_), plain);
    EXPECT_FALSE(other_key_->DecryptBytes(payload).ok());
    EXPECT_EQ(pw.Raw(), payload);  // the setting itself is unchanged
  }
  EXPECT_TRUE(Warnings().empty());
}

TEST_F(SecretTest, RotateWithTheSameKeyWarnsAndGoesOn) {
  // A second key object built from the same text counts as the same key.
  auto same = MakeKey("3c");
  auto r = Secret(*key_->EncryptBytes("pw")).TryRotate(key_, same);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->rotated);
  EXPECT_EQ(*same->DecryptBytes(r->payload), "pw");
  EXPECT_EQ(Warnings(), std::vector<std::string>{"Attempting to rotate an encrypted value with the same key"});
}

TEST(KeySource, LocationsAndCopies) {
  EXPECT_EQ(static_cast<int>(KeyLocationType::kNone), 0);
  EXPECT_EQ(static_cast<int>(KeyLocationType::kPersistentStorage), 1);
  EXPECT_EQ(static_cast<int>(KeyLocationType::kEnvironment), 2);

  Configuration cfg = NewDefaultConfiguration();
  EXPECT_EQ(cfg.KeySource().Value(), nullptr);
  EXPECT_EQ(cfg.KeySource().Location(), KeyLocationType::kNone);

  auto key = MakeKey("5e");
  for (auto location : {KeyLocationType::kPersistentStorage, KeyLocationType::kEnvironment}) {
    cfg.SetKeySource(Key(key, location));
    // A copy (as a reload makes) decrypts with the very same key object.
    Configuration copy = cfg;
    EXPECT_EQ(copy.KeySource().Value().get(), key.get());
    EXPECT_EQ(copy.KeySource().Location(), location);
    copy.Postgres.Password.SetValue(*key->EncryptBytes("pg"));
    EXPECT_EQ(copy.Postgres.Password.TryDecrypt(copy.KeySource().Value()), "pg");
  }
}

}  // namespace
}  // namespace qv::config
