#include "config/encryption_setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "foundation/text/base64.h"
#include "runtime/storage/file/file_storage_server.h"
#include "runtime/storage/s3/s3_storage_server.h"
#include "tests/support/fake_server.h"
#include "tests/support/s3_test_peer.h"

namespace qv::config {
namespace {

using testing::ReadAll;

std::string KeyText(const std::string& byte_hex) {
  std::string t;
  for (int i = 0; i < 512; i++) t += byte_hex;
  return t;
}

// A back end whose look-ups can be made to fail, counting stores; everything else is the directory's.
class FaultyStorage : public storage::file::FileStorageServer {
 public:
  using FileStorageServer::FileStorageServer;
  Result<storage::GetResult> Get(const sync::Context& ctx, const std::string& dir, const std::string& address) override {
    if (fail_get) return Error::New("storage is unreachable");
    return FileStorageServer::Get(ctx, dir, address);
  }
  Result<storage::StoredAt> Put(const sync::Context& ctx, const storage::Resolver& r, const std::string& dir,
                                const std::string& address) override {
    ++puts;
    return FileStorageServer::Put(ctx, r, dir, address);
  }
  // A peer that ignores the create-only condition: another run's store lands right after this one's.
  Result<bool> PutIfAbsent(const sync::Context& ctx, const storage::Resolver& r, const std::string& dir,
                           const std::string& address) override {
    auto stored = FileStorageServer::PutIfAbsent(ctx, r, dir, address);
    if (stored && !overwrite_after_create.empty())
      std::ofstream(Dir() + "/" + dir + "/" + address, std::ios::trunc) << overwrite_after_create;
    if (stored && refuse_after_create) return false;
    return stored;
  }
  bool fail_get = false;
  int puts = 0;
  std::string overwrite_after_create;
  // As S3 answers a repeated create-only write whose first try landed unanswered.
  bool refuse_after_create = false;
};

class KeySetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_.Server.DataDir = data_.path();
    env_.getenv = [this](std::string_view n) { return n == kEncryptionKeyEnv ? env_key_ : std::string(); };
    env_.now = [] { return time::Time::FromUnix(1700000000); };
  }
  std::string StoredPath() { return store_dir_ / "encryption/dravik.key"; }
  void Store(const std::string& text) { store_dir_.Write("encryption/dravik.key", text); }
  Result<bool> RunSetup() { return SetupEncryption(cfg_, ctx_, storage_, env_); }

  qv::testing::TempDir data_, store_dir_;
  FaultyStorage storage_{store_dir_.path(), "persistent", nullptr, std::chrono::nanoseconds(0)};
  Configuration cfg_ = NewDefaultConfiguration();
  SetupEnvironment env_;
  std::string env_key_;
  sync::Context ctx_;
  std::shared_ptr<qv::testing::StringWriter> log_ = std::make_shared<qv::testing::StringWriter>();
  qv::testing::ScopedDefaultLogger logger_{qv::testing::CaptureLogger(log_)};
};

TEST_F(KeySetupTest, CreatesAKeyThenReadsItBack) {
  auto created = RunSetup();
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_TRUE(*created);
  const std::string stored = ReadAll(StoredPath());
  EXPECT_EQ(stored.size(), 1024u);
  EXPECT_EQ(stored.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(cfg_.KeySource().Location(), KeyLocationType::kPersistentStorage);
  EXPECT_EQ(cfg_.KeySource().Value()->HexString(), stored);

  Configuration again = NewDefaultConfiguration();
  again.Server.DataDir = data_.path();
  auto second = SetupEncryption(again, ctx_, storage_, env_);
  ASSERT_TRUE(second);
  EXPECT_FALSE(*second);
  EXPECT_EQ(again.KeySource().Value()->HexString(), stored);
  EXPECT_EQ(ReadAll(StoredPath()), stored);
}

TEST_F(KeySetupTest, AKeyReplacedRightAfterItsStoreIsNotUsed) {
  // Values sealed with a key that is no longer stored could never be opened again.
  storage_.overwrite_after_create = KeyText("9d");
  auto created = RunSetup();
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_FALSE(*created);  // the key in use is the other run's
  EXPECT_TRUE(cfg_.KeySource().Value()->HexString() == KeyText("9d")) << "the run kept a key that is no longer stored";
  auto sealed = Encrypt(cfg_, "value");
  ASSERT_TRUE(sealed);
  auto stored = crypt::NewKeyFromBytes(ReadAll(StoredPath()));
  ASSERT_TRUE(stored);
  auto opened = (*stored)->DecryptBytes(*sealed);
  ASSERT_TRUE(opened) << opened.error().Message();
  EXPECT_EQ(*opened, "value");
}

TEST_F(KeySetupTest, AStoreReportedRefusedThatLandedIsStillANewKey) {
  storage_.refuse_after_create = true;
  auto created = RunSetup();
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_TRUE(*created);
  EXPECT_TRUE(cfg_.KeySource().Value()->HexString() == ReadAll(StoredPath()));
}

TEST_F(KeySetupTest, LegacyFileIsMigratedByteForByte) {
  for (bool explicit_path : {false, true}) {
    SCOPED_TRACE(explicit_path);
    std::filesystem::remove_all(store_dir_ / "encryption");
    std::string legacy = data_ / "dravik.key";
    if (explicit_path) {
      legacy = data_ / "elsewhere.key";
      cfg_.Server.EncryptionKeyPath = legacy;
    }
    const std::string text = KeyText("A7");  // upper case: copied as it is, not rewritten
    data_.Write(std::filesystem::path(legacy).filename().string(), text);
    log_->out.clear();
    auto created = RunSetup();
    ASSERT_TRUE(created) << created.error().Message();
    EXPECT_FALSE(*created);
    EXPECT_EQ(ReadAll(StoredPath()), text);
    const std::string backup = legacy + ".bak.1700000000";
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_EQ(ReadAll(backup), text);
    EXPECT_EQ(cfg_.KeySource().Value()->HexString(), KeyText("a7"));
    const std::string logged = log_->Text();
    EXPECT_NE(logged.find("level=INFO msg=\"Migrating the encryption key file from " + legacy +
                          " to persistent storage at /persistent/encryption/dravik.key.\""),
              std::string::npos)
        << logged;
    EXPECT_NE(logged.find("The original key file has been backed up to " + backup + ".\""), std::string::npos);
    EXPECT_EQ(logged.find("Server.EncryptionKeyPath") != std::string::npos, explicit_path);
    std::filesystem::remove(backup);
  }
}

TEST_F(KeySetupTest, LegacyFileBesideAStoredKeyStaysInPlace) {
  Store(KeyText("11"));
  data_.Write("dravik.key", KeyText("22"));
  ASSERT_TRUE(RunSetup());
  EXPECT_EQ(storage_.puts, 0);
  EXPECT_EQ(ReadAll(data_ / "dravik.key"), KeyText("22"));
  EXPECT_EQ(cfg_.KeySource().Value()->HexString(), KeyText("11"));
  EXPECT_NE(log_->Text().find("The local key from " + (data_ / "dravik.key") + " will not be migrated."),
            std::string::npos);
}

TEST_F(KeySetupTest, FailedLookUpBesideALegacyFileIsAnError) {
  Store(KeyText("11"));
  data_.Write("dravik.key", KeyText("22"));
  storage_.fail_get = true;
  auto r = RunSetup();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("storage is unreachable"), std::string::npos);
  EXPECT_EQ(storage_.puts, 0);
  EXPECT_EQ(ReadAll(StoredPath()), KeyText("11"));
  EXPECT_TRUE(std::filesystem::exists(data_ / "dravik.key"));
  EXPECT_EQ(cfg_.KeySource().Location(), KeyLocationType::kNone);
}

TEST_F(KeySetupTest, EnvironmentVariableWinsOverTheStoredKey) {
  Store("not a key at all");  // never parsed
  env_key_ = KeyText("5e");
  auto r = RunSetup();
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_FALSE(*r);
  EXPECT_EQ(cfg_.KeySource().Location(), KeyLocationType::kEnvironment);
  EXPECT_EQ(cfg_.KeySource().Value()->HexString(), KeyText("5e"));
  EXPECT_NE(log_->Text().find("level=WARN msg=\"The 'VANTOR_ENCRYPTION_KEY' environment variable is set, and a key "
                              "file exists on persistent storage. The environment variable will take precedence.\\n\""),
            std::string::npos)
      << log_->Text();
}

TEST_F(KeySetupTest, KeyTextsThatDoNotParse) {
  struct Case {
    const char* name;
    std::string env, stored, want;
  };
  const Case cases[] = {
      {"variable", "short", "", "Could not initialize encryption key from the non-empty VANTOR_ENCRYPTION_KEY "
                                "environment variable: Encryption keys must be 512 bytes when decoded"},
      {"stored", "", std::string(1024, '!'), "Could not initialize encryption key. failed to decode secret: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env_key_ = c.env;
    std::filesystem::remove_all(store_dir_ / "encryption");
    if (!c.stored.empty()) Store(c.stored);
    auto r = RunSetup();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message().rfind(c.want, 0), 0u) << r.error().Message();
    EXPECT_EQ(cfg_.KeySource().Location(), KeyLocationType::kNone);
  }
}

// First runs at once against one bucket of the fake S3 peer, which refuses to create an object that
// exists when asked with "If-None-Match: *", as S3 does.
TEST(KeySetupOverS3, FirstRunsTogetherMakeOneKey) {
  qv::testing::FakeServer peer;
  ASSERT_TRUE(peer.ok());
  peer.SetScript({{"rules", {{{"prefix", "/bkt/"}, {"objects", {{"if_none_match", true}}}}}}});
  auto svc = storage::s3::NewS3Wrapper(qv::testing::S3PeerOptions(peer.Url()));
  ASSERT_TRUE(svc);
  qv::testing::ScopedDefaultLogger quiet{qv::testing::CaptureLogger(std::make_shared<qv::testing::StringWriter>())};
  constexpr int kRuns = 6;
  for (int attempt = 0; attempt < 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string prefix = "p" + std::to_string(attempt);
    storage::s3::S3StorageServer store("bkt", prefix, *svc, nullptr);
    qv::testing::TempDir data;
    std::vector<Configuration> cfgs(kRuns, NewDefaultConfiguration());
    std::vector<Result<bool>> created(kRuns, Error::New("not run"));
    std::vector<Result<std::string>> sealed(kRuns, Error::New("not run"));
    std::atomic<int> waiting{kRuns};
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.emplace_back([&, i] {
        cfgs[i].Server.DataDir = data.path();
        SetupEnvironment env{[](std::string_view) { return std::string(); }, [] { return time::Time::FromUnix(1); }};
        waiting--;
        while (waiting > 0) std::this_thread::yield();
        created[i] = SetupEncryption(cfgs[i], sync::Context(), store, env);
        if (created[i]) sealed[i] = Encrypt(cfgs[i], "value " + std::to_string(i));
      });
    }
    for (auto& t : runs) t.join();
    auto got = store.Get(sync::Context(), "encryption", "dravik.key");
    ASSERT_TRUE(got && got->found);
    auto key = crypt::NewKeyFromReader(*got->reader);
    IgnoreError(got->reader->Close(), "the key is read whole");
    ASSERT_TRUE(key) << key.error().Message();
    int made = 0;
    for (int i = 0; i < kRuns; ++i) {
      SCOPED_TRACE(i);
      ASSERT_TRUE(created[i]) << created[i].error().Message();
      made += *created[i] ? 1 : 0;
      ASSERT_TRUE(sealed[i]);
      auto opened = (*key)->DecryptBytes(*sealed[i]);
      ASSERT_TRUE(opened) << opened.error().Message();
      EXPECT_EQ(*opened, "value " + std::to_string(i));
    }
    EXPECT_EQ(made, 1);
  }
}

class EncryptValueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = *crypt::NewKeyFromBytes(KeyText("3c"));
    cfg_.SetKeySource(Key(key_, KeyLocationType::kPersistentStorage));
    streams_.write_out = [this](std::string_view d) -> io::IoResult {
      out_.append(d);
      return {d.size(), Error()};
    };
  }
  // The value whose payload was written, checking the final line feed.
  std::string Decrypted() {
    EXPECT_FALSE(out_.empty());
    EXPECT_EQ(out_.back(), '\n');
    auto plain = key_->DecryptBytes(out_.substr(0, out_.size() - 1));
    EXPECT_TRUE(plain) << plain.error().Message();
    return plain ? *plain : "";
  }
  std::shared_ptr<const crypt::Key> key_;
  Configuration cfg_ = NewDefaultConfiguration();
  EncryptValueStreams streams_;
  std::string out_;
};

TEST_F(EncryptValueTest, PipedInput) {
  struct Case {
    std::string input, want;
  };
  for (const Case& c : {Case{"secret\n", "secret"}, Case{"with cr\r\n", "with cr\r"}, Case{"no line feed", "no line feed"},
                        Case{"first\nsecond\n", "first"}, Case{"", ""}, Case{"\n", ""}}) {
    SCOPED_TRACE(c.input);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ASSERT_EQ(::write(p[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    ::close(p[1]);
    streams_.in_fd = p[0];
    out_.clear();
    Error err = EncryptValue(cfg_, streams_);
    ::close(p[0]);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(Decrypted(), c.want);
  }
}

TEST_F(EncryptValueTest, TerminalPromptsOnStandardErrorWithoutEcho) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int err_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  streams_.in_fd = slave;
  streams_.err_fd = err_pipe[1];
  Error err;
  std::thread reader([&] { err = EncryptValue(cfg_, streams_); });
  // Type only once echo is off, as a person would after the prompt.
  bool quiet = false;
  for (int i = 0; i < 15000 && !quiet; ++i) {  // up to 30 s: a loaded machine starts the reader late
    termios t{};
    quiet = ::tcgetattr(slave, &t) == 0 && !(t.c_lflag & ECHO);
    if (!quiet) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(quiet);
  ASSERT_EQ(::write(master, "typed secret\n", 13), 13);
  reader.join();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(Decrypted(), "typed secret");
  ::close(err_pipe[1]);
  char buf[256];
  ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "Encryption: Enter the plain text value below.\n");
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  n = ::read(master, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0).find("typed"), std::string::npos);  // not echoed
  ::close(err_pipe[0]);
  ::close(slave);
  ::close(master);
}

TEST_F(EncryptValueTest, ShortWriteAndMissingKey) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ::close(p[1]);
  streams_.in_fd = p[0];
  streams_.write_out = [](std::string_view d) -> io::IoResult { return {d.size() - 1, Error()}; };
  EXPECT_EQ(EncryptValue(cfg_, streams_).Message(), "Encryption: Unexpected length. The output may be incomplete");
  ::close(p[0]);

  Configuration keyless = NewDefaultConfiguration();
  EXPECT_FALSE(Encrypt(keyless, "x"));
}

TEST_F(EncryptValueTest, FipsSettingChoosesTheForm) {
  for (bool fips : {false, true}) {
    cfg_.Server.UseFIPSEncryption = fips;
    auto payload = Encrypt(cfg_, "pw");
    ASSERT_TRUE(payload);
    auto raw = text::kStdEncoding.Decode(*payload);
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[0] == 2 && raw->size() == 1 + 12 + 2 + 16, fips);
    EXPECT_EQ(*key_->DecryptBytes(*payload), "pw");
  }
}

}  // namespace
}  // namespace qv::config
