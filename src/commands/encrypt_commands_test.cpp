/*
 * Tests the encrypt commands' functions directly, without parsing a command line. Input comes from
 * real pipes and key files live in temporary folders, so reads, file modes and leftover files are
 * observed as the system reports them. The EncryptValueTest fixture keeps one data folder per test
 * while each Config call makes a fresh configuration over it; two configurations in one test thus
 * act like two runs of the command sharing a stored key.
 */
#include "commands/encrypt_commands.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "config/crypt/key.h"
#include "foundation/testing/pipe.h"
#include "foundation/testing/temp_dir.h"
#include "platform/files.h"

namespace qv::commands {
namespace {

using testing::ReadAll;

unsigned ModeOf(const std::string& path) {
  platform::FileStatus st;
  EXPECT_FALSE(platform::Status(path, &st)) << path;
  // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file type
  // bits.
  return st.mode & 07777;
}

// A pipe holding input, its writing end closed: the reader sees the bytes, then the end of input.
struct Input {
  // All the input is written before anyone reads, so it must fit into the pipe's buffer. Without
  // closing the writer, a test of ended input would wait for more bytes.
  explicit Input(const std::string& bytes) {
    EXPECT_EQ(pipe.Write(bytes), static_cast<long>(bytes.size()));
    pipe.CloseWriter();
  }
  // What the code under test left unread; it shows how far that code consumed its input.
  std::string Rest() const { return pipe.ReadRest(); }
  int fd() const { return pipe.r; }
  testing::TestPipe pipe;
};

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is iterated in no particular order, so the names are sorted to be compared with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NewKeyText, RandomLowerHexThatReadsAsAKey) {
  Result<std::string> a = NewKeyText(), b = NewKeyText();
  ASSERT_TRUE(a && b);
  // 512 random bytes at two hexadecimal characters each.
  ASSERT_EQ(a->size(), 1024u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos) << *a;
  EXPECT_NE(*a, *b);
  Result<std::shared_ptr<const crypt::Key>> key = crypt::NewKeyFromBytes(*a);
  ASSERT_TRUE(key) << key.error().Message();
  // Reading the text as a key and writing it out again must give the same characters, or a stored
  // key would differ from the one in use.
  EXPECT_EQ((*key)->HexString(), *a);
}

TEST(WriteKeyFile, NewFilesEndPrivateAndExistingOnesKeepTheirMode) {
  testing::TempDir dir;
  const std::string fresh = dir / "fresh.key";
  ASSERT_FALSE(WriteKeyFile(fresh, "abc"));
  EXPECT_EQ(ReadAll(fresh), "abc");
  EXPECT_EQ(ModeOf(fresh), 0600u);

  // The old text is longer than the new one, so any remainder of it would show in the comparison
  // below.
  const std::string old = dir.Write("old.key", "a much longer previous key text");
  // 0640 differs from the 0600 of new files, which tells a kept mode from a freshly set one.
  ASSERT_FALSE(platform::ChangeMode(old, 0640));
  ASSERT_FALSE(WriteKeyFile(old, "new"));
  EXPECT_EQ(ReadAll(old), "new");  // replaced whole, nothing of the old text after it
  EXPECT_EQ(ModeOf(old), 0640u);  // as a truncation leaves it
  EXPECT_EQ(FilesIn(dir.path()), (std::vector<std::string>{"fresh.key", "old.key"}));  // no temporary left
}

// Covers a missing parent folder, which fails on opening, and a path that is itself a folder,
// which WriteKeyFile refuses before it tries to replace anything.
TEST(WriteKeyFile, FailuresNameThePathGiven) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  const struct {
    std::string path, message;
  } cases[] = {
      {dir / "missing/k.key", "open " + (dir / "missing/k.key") + ": no such file or directory"},
      {dir / "folder", "open " + (dir / "folder") + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Error err = WriteKeyFile(c.path, "k");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.message);
  }
  // Looks both beside and inside the folder, since a temporary file could have been left in either
  // place.
  EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"folder"});
  EXPECT_TRUE(FilesIn(dir / "folder").empty());
}

// The full wording is repeated here rather than shared with the code, so a change to the warning
// or the question has to be made in both places.
constexpr std::string_view kPrompt =
    "This command will rotate the encryption key. Encrypted values in the database will be rotated to use the new "
    "key. Encrypted values in the configuration file will need to be manually updated. All existing API tokens "
    "will not work after rotating the encryption key and new ones will need to be generated after the rotation."
    "\n\nWould you like to continue (press Y to confirm, any other key to cancel)?\n> ";

TEST(ConfirmRotation, OnlyYesOrYInAnyCaseConfirms) {
  const struct {
    std::string input;
    bool confirmed;
    std::string after_prompt;
  } cases[] = {
      {"y\n", true, ""},
      {"yes\n", true, ""},
      {"  YES \t\n", true, ""},
      {"Y\r\n", true, ""},
      {"yEs\n", true, ""},
      {"n\n", false, ""},
      {"\n", false, ""},
      {"yess\n", false, ""},
      {"y es\n", false, ""},
      // The end of input before a line feed is a failed read, whatever came before it.
      {"", false, "Error reading input: EOF\n"},
      {"yes", false, "Error reading input: EOF\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    Input in(c.input);
    std::ostringstream out;
    Result<bool> confirmed = ConfirmRotation(in.fd(), out);
    // Declining and failed reads still give a value; an error here would mean a cancelled context,
    // and none is cancelled in these cases.
    ASSERT_TRUE(confirmed) << confirmed.error().Message();
    EXPECT_EQ(*confirmed, c.confirmed);
    EXPECT_EQ(out.str(), std::string(kPrompt) + c.after_prompt);
  }
}

// The rest of the input has to stay in the pipe. A reader that fetched a whole block would swallow
// "more input" and fail here.
TEST(ConfirmRotation, ReadsOneLineOnly) {
  Input in("yes\nmore input\n");
  std::ostringstream out;
  Result<bool> confirmed = ConfirmRotation(in.fd(), out);
  ASSERT_TRUE(confirmed) << confirmed.error().Message();
  EXPECT_TRUE(*confirmed);
  EXPECT_EQ(in.Rest(), "more input\n");
}

TEST(PrintRotation, ValuesToUpdateOrNone) {
  using operations::EncryptionResponse;
  using operations::Pair;
  const std::string none =
      "Key rotation with ID '7' in progress. No encrypted configuration values were found, nothing to manually "
      "rotate. Please restart the server. Restarting the server will rotate any encrypted database values.\n";
  auto some = [](std::string id, std::string values) {
    return "Key rotation with ID '" + id +
           "' in progress. The following values are encrypted in the server's configuration and have been "
           "re-encrypted with the new encryption key:\n\n" +
           values +
           "\n\nPlease update these configuration values wherever they are stored and restart the server. "
           "Restarting the server will verify the new encryption key against the encrypted configuration values and "
           "rotate any encrypted database values.\n";
  };
  // The Id 18446744073709551615 is the largest unsigned 64-bit number, and a signed conversion
  // would print it wrongly. The last case drops the valueless pair from the middle and joins the
  // remaining two with a single line feed.
  const struct {
    EncryptionResponse response;
    std::string out;
  } cases[] = {
      {{7, {}}, none},
      {{7, json::List<Pair>::Empty()}, none},
      {{7, json::List<Pair>{{"Database.PostgresPassword", ""}}}, none},  // pairs without a value do not count
      {{18446744073709551615u, json::List<Pair>{{"Database.PostgresPassword", "b64=="}}},
       some("18446744073709551615", "Database.PostgresPassword = b64==")},
      {{3, json::List<Pair>{{"A.X", "1"}, {"B.Y", ""}, {"C.Z", "3"}}}, some("3", "A.X = 1\nC.Z = 3")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response.Id);
    std::ostringstream out;
    ASSERT_FALSE(PrintRotation(out, c.response));
    EXPECT_EQ(out.str(), c.out);
  }
}

// The encrypt command over a configuration whose persistent storage is a fresh folder.
class EncryptValueTest : public ::testing::Test {
 protected:
  // Makes only the persistent folder; the encryption folder below it appears when a key is stored.
  void SetUp() override { std::filesystem::create_directories(data_ / "persistent"); }

  // Every call starts without a key of its own but over the same data folder, so a second
  // configuration can get the first one's key only from storage.
  config::Configuration Config() {
    config::Configuration cfg = config::NewDefaultConfiguration();
    cfg.Server.DataDir = data_.path();
    return cfg;
  }

  // Runs the command with input; gives its output and the configuration's key afterwards.
  std::string Run(config::Configuration& cfg, const std::string& input, std::string env_key = "") {
    config::SetupEnvironment env;
    // Answers the lookup of the key's variable with env_key and every other name with an empty
    // string, so a variable set on the machine running the tests cannot change the outcome.
    env.getenv = [env_key](std::string_view n) { return n == config::kEncryptionKeyEnv ? env_key : std::string(); };
    Input in(input);
    std::ostringstream out;
    Error err = EncryptConfigValue(cfg, in.fd(), out, env);
    EXPECT_FALSE(err) << err.Message();
    return out.str();
  }

  // Takes one output line, which must not be empty, and strips its line feed because that is not
  // part of the payload. The key comes from cfg, so the configuration has to have been through Run
  // first.
  static std::string Decrypt(const config::Configuration& cfg, std::string payload_line) {
    EXPECT_EQ(payload_line.back(), '\n');
    payload_line.pop_back();
    Result<std::string> plain = cfg.KeySource().Value()->Decrypt(payload_line);
    EXPECT_TRUE(plain) << plain.error().Message();
    return plain ? *plain : "";
  }

  // Must stay declared before stored_key_: members are initialised in this order, and stored_key_
  // is built from data_.
  testing::TempDir data_;
  const std::string stored_key_ = data_ / "persistent/encryption/dravik.key";
};

constexpr std::string_view kNewKeyLine =
    "A new JQD encryption key was saved to /persistent/encryption/dravik.key at the [Storage].Persistent location.\n";

TEST_F(EncryptValueTest, MakesTheKeyOnceThenUsesIt) {
  config::Configuration first = Config();
  std::string out = Run(first, "s3cr=t\n");
  ASSERT_TRUE(out.ends_with(kNewKeyLine)) << out;
  // Cuts off the notice, leaving the encrypted value and the line feed that Decrypt expects.
  out.resize(out.size() - kNewKeyLine.size());
  EXPECT_EQ(Decrypt(first, out), "s3cr=t");
  const std::string key_text = ReadAll(stored_key_);
  EXPECT_EQ(key_text, first.KeySource().Value()->HexString());
  EXPECT_EQ(ModeOf(stored_key_), 0600u);

  config::Configuration second = Config();
  // A value may end without a line feed, unlike the answer to the rotation's question, where that
  // counts as a failed read.
  out = Run(second, "no final line feed");
  EXPECT_EQ(second.KeySource().Value()->HexString(), key_text);
  EXPECT_EQ(out.find("A new"), std::string::npos) << out;
  EXPECT_EQ(Decrypt(second, out), "no final line feed");
  // An empty line is a valid value: it is encrypted and decrypts to empty text.
  EXPECT_EQ(Decrypt(second, Run(second, "\n")), "");
}

TEST_F(EncryptValueTest, TheEnvironmentsKeyWinsAndNothingIsStored) {
  Result<std::string> key = NewKeyText();
  ASSERT_TRUE(key);
  config::Configuration cfg = Config();
  const std::string out = Run(cfg, "value\n", *key);
  EXPECT_EQ(cfg.KeySource().Value()->HexString(), *key);
  EXPECT_EQ(Decrypt(cfg, out), "value");
  // The key came from the environment, so none was made and the storage stays without a key file.
  EXPECT_FALSE(std::filesystem::exists(stored_key_));
}

// Both failures share one input and one output stream, so the checks at the end cover them
// together: nothing consumed and nothing printed by either.
TEST_F(EncryptValueTest, FailuresBeforeAnyValueIsRead) {
  config::Configuration bad_key = Config();
  Input in("value\n");
  std::ostringstream out;
  config::SetupEnvironment env;
  env.getenv = [](std::string_view) { return std::string("not a key"); };
  Error err = EncryptConfigValue(bad_key, in.fd(), out, env);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("Error initializing encryption: Could not initialize encryption key from the "
                                        "non-empty VANTOR_ENCRYPTION_KEY environment variable: "))
      << err.Message();

  config::Configuration bad_storage = Config();
  bad_storage.Storage.Persistent = "ftp";
  // Uses the default environment. The storage setting is rejected before the key setup, so no
  // variable is looked up.
  err = EncryptConfigValue(bad_storage, in.fd(), out);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Invalid storage setting 'ftp' for '[Storage].Persistent'");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(in.Rest(), "value\n");  // nothing was read
  EXPECT_FALSE(std::filesystem::exists(stored_key_));
}

}  // namespace
}  // namespace qv::commands
