#include "client/login/store_token.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

#include "client/connection/token_file.h"
#include "client/login/seams.h"
#include "foundation/io/read_file.h"
#include "foundation/path/host_path.h"
#include "foundation/testing/env.h"
#include "foundation/testing/temp_dir.h"
#include "platform/files.h"

namespace qv::login {
namespace {

class StoreTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Seams seams = DefaultSeams();
    seams.homeDir = [this]() -> Result<std::string> {
      if (home_error_) return home_error_;
      return home_.path();
    };
    scope_ = std::make_unique<ScopedSeams>(seams);
  }
  Session With(std::string format) { return Session{sync::Background(), &out_, std::move(format)}; }
  // In the system's form, as the path is printed.
  std::string TokenFile() const { return path::HostJoin(home_.path(), ".jqd/tokens.toml"); }
  std::string FileText() const {
    Result<std::string> t = io::ReadFile(TokenFile());
    return t ? *t : "<" + t.error().Message() + ">";
  }

  qv::testing::TempDir home_;
  Error home_error_;
  std::ostringstream out_;
  std::unique_ptr<ScopedSeams> scope_;
};

TEST_F(StoreTokenTest, PrintedPerFormat) {
  struct Case {
    std::string format, printed;
  };
  for (const Case& c : std::vector<Case>{
           {"human", "JQD token saved to " + TokenFile() + "\n"},
           {"json", "{\n  \"path\": " + nlohmann::json(TokenFile()).dump() + "\n}\n"},
           {"yaml", ""},
       }) {
    out_.str("");
    ASSERT_FALSE(writeTokenToFile(With(c.format), "https://qv.example", "tok", "classic", ""));
    EXPECT_EQ(out_.str(), c.printed) << c.format;
  }
}

TEST_F(StoreTokenTest, EntriesKeptPerAddress) {
  ASSERT_FALSE(writeTokenToFile(With("human"), "https://a.example", "first", "classic", ""));
  ASSERT_FALSE(writeTokenToFile(With("human"), "https://b.example", "sso-token", "sso", ""));
  ASSERT_FALSE(writeTokenToFile(With("human"), "https://a.example", "second", "classic", ""));
  ASSERT_FALSE(writeTokenToFile(With("human"), "https://x.snowflakecomputing.app", "sf", "snowflake", "my-conn"));
  EXPECT_EQ(FileText(),
            "[[connections]]\naddress = \"https://a.example\"\ntoken = \"second\"\nauth_type = \"classic\"\n\n"
            "[[connections]]\naddress = \"https://b.example\"\ntoken = \"sso-token\"\nauth_type = \"sso\"\n\n"
            "[[connections]]\naddress = \"https://x.snowflakecomputing.app\"\ntoken = \"sf\"\n"
            "snowflake_connection = \"my-conn\"\nauth_type = \"snowflake\"\n");
  platform::FileStatus st;
  ASSERT_FALSE(platform::Status(TokenFile(), &st));
  EXPECT_EQ(st.mode & 0777, 0600u);
}

TEST_F(StoreTokenTest, RefusalsLeaveTheFileAsItWas) {
  const std::string domains = ".snowflakecomputing.app, .snowflake.app";
  struct Case {
    std::string name, address, auth, connection, message;
  };
  std::vector<Case> cases = {
      {"snowflake outside its domains", "https://qv.example", "snowflake", "c",
       "the Snowflake connection can only be created with valid Snowflake domains: " + domains},
      {"snowflake without a name", "https://x.snowflake.app", "snowflake", "",
       "the Snowflake connection name is required for Snowflake connections"},
      {"a name for another kind", "https://x.snowflake.app", "sso", "c",
       "unable to set connection in token file: snowflake connection name can only be set for snowflake auth type"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeTokenToFile(With("human"), c.address, "t", c.auth, c.connection).Message(), c.message) << c.name;
  }
  EXPECT_EQ(FileText(), "");  // created empty by the loading, never written
  EXPECT_EQ(out_.str(), "");

  home_error_ = Error::New("$HOME is not defined");
  EXPECT_EQ(writeTokenToFile(With("human"), "https://a", "t", "classic", "").Message(),
            "unable to determine home directory: $HOME is not defined");
}

TEST(FetchSnowflakeToken, OnlyForSnowflakeDomains) {
  std::ostringstream out;
  Result<std::string> r = fetchSnowflakeToken(Session{sync::Background(), &out, "human"}, "conn", "https://qv.example");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(),
            "the --snowflake-connection flag can only be used with valid Snowflake domains: .snowflakecomputing.app, "
            ".snowflake.app");

  qv::testing::TempDir home;
  qv::testing::SetEnv("SNOWFLAKE_HOME", home.path().c_str());
  r = fetchSnowflakeToken(Session{sync::Background(), &out, "human"}, "absent-conn", "https://x.snowflake.app");
  qv::testing::UnsetEnv("SNOWFLAKE_HOME");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message().rfind("unable to generate Snowflake token: ", 0), 0u) << r.error().Message();
}

}  // namespace
}  // namespace qv::login
