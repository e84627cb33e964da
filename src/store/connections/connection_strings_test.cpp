#include "store/connections/connection_strings.h"

#include <gtest/gtest.h>

#include "store/connections/test_config.h"
#include "store/sql/driver_names.h"

namespace qv::connections {
namespace {

using testing::PgParams;
using testing::ScopedConfig;

TEST(ReplacePostgresPassword, PasswordsReadBackByLibpq) {
  struct Case {
    std::string url, password, want_user, want_password;
  } cases[] = {
      {"postgres://joe:{$}@db.example:5432/app", "pa:ss", "joe", "pa:ss"},
      {"postgres://joe:{$}@db.example/app", "p@ss w%rd", "joe", "p@ss w%rd"},
      {"postgres://j%3Ao%40e%25%20x@db.example/app", "a:b@c%d e", "j:o@e% x", "a:b@c%d e"},
      {"postgres://db.example/app", "only:pw", "", "only:pw"},
      {"postgres://joe:old@db.example/app", "new@one", "joe", "new@one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<std::string> got = ReplacePostgresPassword(c.url, c.password);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->find("{$}"), std::string::npos);
    auto params = PgParams(*got);
    ASSERT_FALSE(params.empty()) << *got;
    EXPECT_EQ(params["user"], c.want_user);
    EXPECT_EQ(params["password"], c.want_password);
    EXPECT_EQ(params["host"], "db.example");
    EXPECT_EQ(params["dbname"], "app");
  }
}

TEST(ReplacePostgresPassword, PlaceholderAndEmptyPassword) {
  // Only the first placeholder goes; an empty password leaves the user information as written.
  EXPECT_EQ(*ReplacePostgresPassword("postgres://joe:{$}@h/db", ""), "postgres://joe:@h/db");
  EXPECT_EQ(*ReplacePostgresPassword("postgres://joe:{$}@h/db?x={$}", ""), "postgres://joe:@h/db?x={$}");
  EXPECT_EQ(*ReplacePostgresPassword("postgres://h/db", ""), "postgres://h/db");
  Result<std::string> bad = ReplacePostgresPassword("postgres://joe:{$}@h:port/db", "secret");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "The URL cannot be parsed");
  EXPECT_TRUE(bad.error().Causes().empty());
}

TEST(ConnectionStrings, KindsAndParseFailures) {
  ScopedConfig c;
  c->Sqlite.SetDbPaths("/data/main.db", "/data/metrics.db");
  EXPECT_EQ(*GetCoreConnectionString(sql::kSqliteDriver, *c), "/data/main.db");
  EXPECT_EQ(*GetMetricsConnectionString(sql::kSqliteDriver, *c), "/data/metrics.db");
  EXPECT_EQ(GetCoreConnectionString("mysql", *c).error().Message(), "unknown core database provider: mysql");
  EXPECT_EQ(GetMetricsConnectionString("mysql", *c).error().Message(), "unknown metrics database provider: mysql");

  c->Postgres.URL = "postgres://u@h:bad/db";
  EXPECT_EQ(GetCoreConnectionString(sql::kPostgresDriver, *c).error().Message(),
            "Unable to build a connection URL from Postgres.URL: The URL cannot be parsed");
  EXPECT_EQ(GetMetricsConnectionString(sql::kPostgresDriver, *c).error().Message(),
            "unable to build a connection URL from Postgres.UsageDataURL: The URL cannot be parsed");

  // The table sets answer through the installed functions.
  c->Postgres.URL = "postgres://u:{$}@h/db";
  c->Postgres.Password.SetValue("pw");
  EXPECT_EQ(*schema::MainTableSet().ConnectionString(sql::kPostgresDriver), "postgres://u:pw@h/db");
  EXPECT_EQ(*schema::MetricsTableSet().ConnectionString(sql::kSqliteDriver), "/data/metrics.db");
}

TEST(ConnectionStrings, OnlyPostgresAddressesAreTaken) {
  ScopedConfig c;
  // A key/value string would be read as one host name, the password in it shown in the error.
  for (const char* url : {"host=127.0.0.1 port=5432 user=mig password=plainsecret dbname=nope",
                          "mysql://u:plainsecret@h/db", "//u:plainsecret@h/db", "postgres:u:plainsecret@h/db"}) {
    SCOPED_TRACE(url);
    c->Postgres.URL = url;
    c->Postgres.UsageDataURL = "";
    EXPECT_EQ(GetCoreConnectionString(sql::kPostgresDriver, *c).error().Message(),
              "Postgres.URL must be a postgres:// or postgresql:// address");
    EXPECT_EQ(GetMetricsConnectionString(sql::kPostgresDriver, *c).error().Message(),
              "Postgres.UsageDataURL must be a postgres:// or postgresql:// address");
  }
  c->Postgres.URL = "PostgreSQL://u@h/db";
  c->Postgres.UsageDataURL = "postgres://u@h/usage";
  EXPECT_TRUE(GetCoreConnectionString(sql::kPostgresDriver, *c));
  EXPECT_TRUE(GetMetricsConnectionString(sql::kPostgresDriver, *c));
  c->Postgres.UsageDataURL = "dbname=usage";
  EXPECT_EQ(GetMetricsConnectionString(sql::kPostgresDriver, *c).error().Message(),
            "Postgres.UsageDataURL must be a postgres:// or postgresql:// address");
}

TEST(ConnectionStrings, UsageDataDefaults) {
  struct Case {
    const char* name;
    std::string usage_url, usage_password;
    std::string want_url, want_password, want_string;
  } cases[] = {
      {"only the main settings", "", "", "postgres://u@main/db", "mainpw", "postgres://u:mainpw@main/db"},
      {"same address, no password", "postgres://u@main/db", "", "postgres://u@main/db", "mainpw",
       "postgres://u:mainpw@main/db"},
      {"another address keeps its empty password", "postgres://m@metrics/db", "", "postgres://m@metrics/db", "",
       "postgres://m@metrics/db"},
      {"another address keeps its own password", "postgres://m@metrics/db", "mpw", "postgres://m@metrics/db", "mpw",
       "postgres://m:mpw@metrics/db"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ScopedConfig c;
    c->Postgres.URL = "postgres://u@main/db";
    c->Postgres.Password.SetValue("mainpw");
    c->Postgres.UsageDataURL = k.usage_url;
    c->Postgres.UsageDataPassword.SetValue(k.usage_password);
    Result<std::string> got = GetMetricsConnectionString(sql::kPostgresDriver, *c);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, k.want_string);
    // The defaults are written into the configuration for later readers.
    EXPECT_EQ(c->Postgres.UsageDataURL, k.want_url);
    EXPECT_EQ(c->Postgres.UsageDataPassword.Raw(), k.want_password);
  }
}

TEST(ReadPgAddress, SchemaPasswordAndSettingsOfOneReading) {
  struct Case {
    std::string url, want_schema, want_options;
  } cases[] = {
      {"postgres://u@h/db?options=-csearch_path%3Dfirst,second", "first", "-csearch_path=first,second"},
      {"postgres://u@h/db?options=--search_path%3Dalt", "alt", "--search_path=alt"},
      {"postgres://u@h/db?options=-cstatement_timeout%3D5&options=-csearch_path%3Dlater", "later",
       "-csearch_path=later"},
      {"postgres://u@h/db?search_path=one,two", "one,two", "-c search_path=one,two"},
      {"postgres://u@h/db?options=-csearch_path%3Dwins&search_path=loses", "wins", "-csearch_path=wins -c search_path=loses"},
      {"postgres://u:{$}@h/db?search_path=s", "s", "-c search_path=s"},
      {"postgres://u@h/db?sslmode=disable", "", ""},
  };
  ScopedConfig c;
  c->Postgres.Password.SetValue("p@ss word");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    c->Postgres.URL = k.url;
    Result<PgAddress> got = ReadPgAddress(schema::MainTableSet(), *c);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->schema, k.want_schema);
    EXPECT_EQ(got->password, "p@ss word");
    // The record's parts agree with what the text says when read on its own.
    EXPECT_EQ(got->text, *GetCoreConnectionString(sql::kPostgresDriver, *c));
    EXPECT_EQ(got->settings.params, PgAddressOfText(got->text)->settings.params);
    EXPECT_EQ(got->settings.params["password"], "p@ss word");
    EXPECT_EQ(got->settings.params["host"], "h");
    EXPECT_EQ(got->settings.params.count("search_path"), 0u);
    auto options = got->settings.params.find("options");
    EXPECT_EQ(options == got->settings.params.end() ? "" : options->second, k.want_options);
  }
  // The metrics set reads its own address when there is one, else the main one with its password.
  c->Postgres.URL = "postgres://u@h/db?search_path=main_s";
  EXPECT_EQ(ReadPgAddress(schema::MetricsTableSet(), *c)->schema, "main_s");
  EXPECT_EQ(ReadPgAddress(schema::MetricsTableSet(), *c)->password, "p@ss word");
  c->Postgres.UsageDataURL = "postgres://m:own@h/db?search_path=metrics_s";
  c->Postgres.UsageDataPassword.SetValue("");
  EXPECT_EQ(ReadPgAddress(schema::MetricsTableSet(), *c)->schema, "metrics_s");
  EXPECT_EQ(ReadPgAddress(schema::MetricsTableSet(), *c)->password, "own");
  EXPECT_EQ(ReadPgAddress(schema::MainTableSet(), *c)->schema, "main_s");

  // Failures read as the connection strings' do.
  c->Postgres.URL = "postgres://u@h:bad/db?search_path=s";
  EXPECT_EQ(ReadPgAddress(schema::MainTableSet(), *c).error().Message(),
            "Unable to build a connection URL from Postgres.URL: The URL cannot be parsed");
  c->Postgres.URL = "host=h dbname=db";
  EXPECT_EQ(ReadPgAddress(schema::MainTableSet(), *c).error().Message(),
            "Postgres.URL must be a postgres:// or postgresql:// address");
  c->Postgres.UsageDataURL = "postgres://u@h:bad/db";
  EXPECT_EQ(ReadPgAddress(schema::MetricsTableSet(), *c).error().Message(),
            "unable to build a connection URL from Postgres.UsageDataURL: The URL cannot be parsed");
}

TEST(DbURI, ParametersFollowTheSettings) {
  struct Case {
    bool wal;
    int64_t busy;
    std::string want;
  } cases[] = {
      {true, 8000,
       "file:/d/x y.db?_txlock=immediate&_pragma=foreign_keys(1)&_pragma=journal_mode('WAL')&_pragma=busy_timeout(8000)"},
      {true, -1, "file:/d/x y.db?_txlock=immediate&_pragma=foreign_keys(1)&_pragma=journal_mode('WAL')"},
      {false, 0, "file:/d/x y.db?_txlock=immediate&_pragma=foreign_keys(1)&_pragma=busy_timeout(0)"},
  };
  ScopedConfig c;
  for (const Case& k : cases) {
    c->Sqlite.WriteAheadLogging = k.wal;
    c->Sqlite.BusyTimeout = k.busy;
    EXPECT_EQ(DbURI("/d/x y.db", *c), k.want);
  }
}

TEST(FormatPgDbVersion, MajorAndMinor) {
  EXPECT_EQ(FormatPgDbVersion(120000), "12.0");
  EXPECT_EQ(FormatPgDbVersion(110022), "11.22");
  EXPECT_EQ(FormatPgDbVersion(90624), "9.6");
  EXPECT_EQ(FormatPgDbVersion(150004), "15.4");
}

TEST(RedactSecrets, SecretsGoCausesWithThem) {
  Error inner = Error::New("bad token p%40ss near \"p@ss\"");
  Error outer = Wrap(inner, "opening");
  Error got = RedactSecrets(outer, {"p@ss", ""});
  EXPECT_EQ(got.Message(), "opening: bad token xxxxx near \"xxxxx\"");
  EXPECT_TRUE(got.Causes().empty());
  // A secret only in a cause still makes the whole error plain.
  Error hidden = WrapMessage(inner, "connect failed");
  EXPECT_TRUE(RedactSecrets(hidden, {"p@ss"}).Causes().empty());
  Error clean = Wrap(Error::New("refused"), "dial");
  EXPECT_EQ(RedactSecrets(clean, {"p@ss"}), clean);
}

}  // namespace
}  // namespace qv::connections
