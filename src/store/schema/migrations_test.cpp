#include "store/schema/migrations.h"

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"
#include "store/sql/databases_test_support.h"

namespace qv::schema {
namespace {

using testing::Engine;
const sync::Context kBg = sync::Background();

// The standard log's lines without their date and time.
class CapturedLog {
 public:
  CapturedLog() : out_(std::make_shared<testing::StringWriter>()), logger_(out_) { settings.log = &logger_; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string text = out_->Text();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start + 20, end - start - 20));  // "2006/01/02 15:04:05 "
      start = end + 1;
    }
    return lines;
  }
  MigrationSettings settings;

 private:
  std::shared_ptr<testing::StringWriter> out_;
  log::LineLogger logger_;
};

using Files = std::map<std::string, std::string, std::less<>>;

// The same script under both suffixes.
void Both(Files& files, const std::string& stem, const std::string& script) {
  files[stem + ".lite.sql"] = script;
  files[stem + ".pg.sql"] = script;
}

TableSet SyntheticSet(const std::string& name, const std::string& meta, Files files) {
  return TableSet{name, {}, nullptr, meta, std::make_shared<MapTree>(std::move(files))};
}

// A main tree at version 50 whose steps 10 to 50 each leave a trace.
Files MainSteps() {
  Files f;
  Both(f, "main/dravik-db", "CREATE TABLE store_metadata (current_schema_version INTEGER);\n"
                            "CREATE TABLE steps (n INTEGER);\n"
                            "INSERT INTO store_metadata (current_schema_version) VALUES (50);\n");
  for (int n = 10; n <= 50; n += 10) Both(f, "main/upgrade/" + std::to_string(n), "-- step\nINSERT INTO steps (n) VALUES (" + std::to_string(n) + ");\n");
  return f;
}

class MigrationsTest : public ::testing::TestWithParam<Engine> {
 protected:
  static void AtVersion(sql::DB& db, int version, const std::string& table = "store_metadata") {
    ASSERT_TRUE(db.Exec(kBg, "CREATE TABLE " + table + " (current_schema_version INTEGER); CREATE TABLE steps (n INTEGER); "
                             "INSERT INTO " + table + " (current_schema_version) VALUES (" + std::to_string(version) + ")"));
  }
  static std::int64_t Version(sql::DB& db, const std::string& table = "store_metadata") {
    std::int64_t v = -1;
    EXPECT_FALSE(db.Get(kBg, sql::Into(v), "SELECT current_schema_version FROM " + table));
    return v;
  }
  static std::vector<std::int64_t> Steps(sql::DB& db) {
    std::vector<std::int64_t> steps;
    EXPECT_FALSE(db.Select(kBg, sql::AppendTo(steps), "SELECT n FROM steps ORDER BY n"));
    return steps;
  }
  std::string Suffix() const { return GetParam() == Engine::kSqlite ? "lite.sql" : "pg.sql"; }
};

TEST_P(MigrationsTest, AFreshDatabaseGetsTheBaseScriptWithoutSteps) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  CapturedLog log;
  TableSet set = SyntheticSet("main", "store_metadata", MainSteps());
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), set, log.settings));
  EXPECT_EQ(Version(*f.db()), 50);
  EXPECT_TRUE(Steps(*f.db()).empty());
  // Opening again finds it current.
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), set, log.settings));
  EXPECT_TRUE(log.Lines().empty());
}

TEST_P(MigrationsTest, UpgradesFromTheMiddleOneStepAtATime) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  AtVersion(*f.db(), 30);
  CapturedLog log;
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", MainSteps()), log.settings));
  EXPECT_EQ(Version(*f.db()), 50);
  EXPECT_EQ(Steps(*f.db()), (std::vector<std::int64_t>{40, 50}));
  std::string s = Suffix();
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             "Performing main database upgrade: version 30 to 50",
                             "Performing upgrade actions to 'main' in main/upgrade/40." + s + "... ",
                             "OK",
                             "Performing upgrade actions to 'main' in main/upgrade/50." + s + "... ",
                             "OK",
                             "main database successfully upgraded to version 50",
                         }));
}

TEST_P(MigrationsTest, AFailingStepLeavesTheLastCommittedVersion) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  AtVersion(*f.db(), 20);
  Files files = MainSteps();
  Both(files, "main/upgrade/40", "INSERT INTO steps (n) VALUES (40);\nINSERT INTO no_such_table (n) VALUES (1);\n");
  CapturedLog log;
  Error err = RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", files), log.settings);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("update/migrate schema error: ")) << err.Message();
  EXPECT_TRUE(err.Message().ends_with(": migration error")) << err.Message();
  EXPECT_TRUE(err.Is(ErrMigration()));
  EXPECT_EQ(Version(*f.db()), 30);
  EXPECT_EQ(Steps(*f.db()), std::vector<std::int64_t>{30});  // the failed step's first insert is gone

  // The next opening resumes from there.
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", MainSteps()), log.settings));
  EXPECT_EQ(Version(*f.db()), 50);
  EXPECT_EQ(Steps(*f.db()), (std::vector<std::int64_t>{30, 40, 50}));
}

TEST_P(MigrationsTest, ANewerStoredVersionFailsUnlessDowngradesAreIgnored) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  AtVersion(*f.db(), 60);
  TableSet set = SyntheticSet("main", "store_metadata", MainSteps());
  CapturedLog log;
  Error err = RunMigrations(kBg, *f.db(), set, log.settings);
  EXPECT_EQ(err.Message(), "Current store version is 60; can't move backwards to 50");
  ASSERT_NE(err.As<ErrVersion>(), nullptr);
  log.settings.ignore_schema_downgrade = true;
  EXPECT_FALSE(RunMigrations(kBg, *f.db(), set, log.settings));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"WARNING:  Current store version is 60; can't move backwards to 50"});
  EXPECT_EQ(Version(*f.db()), 60);
}

TEST_P(MigrationsTest, AVersionBelowTheFirstStepIsRefused) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  AtVersion(*f.db(), 1940);
  Files files;
  Both(files, "main/dravik-db", "CREATE TABLE store_metadata (current_schema_version INTEGER);");
  Both(files, "main/upgrade/1950", "-- the base version\n");
  CapturedLog log;
  Error err = RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", files), log.settings);
  EXPECT_EQ(err.Message(),
            "update/migrate schema error: Store version 1940 is too old: this program carries no upgrade steps "
            "before version 1950: migration error");
  EXPECT_EQ(Version(*f.db()), 1940);
}

TEST_P(MigrationsTest, AVacuumStepRunsOutsideTheTransactionOnSqliteOnly) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  AtVersion(*f.db(), 30);
  Files files = MainSteps();
  Both(files, "main/upgrade/40", "-- reclaim the space of dropped tables\n\nVACUUM;\n");
  bool lite = GetParam() == Engine::kSqlite;
  if (lite) {
    // Free pages that only a VACUUM gives back.
    ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE big (b BLOB); INSERT INTO big VALUES (zeroblob(200000)); DROP TABLE big"));
  }
  CapturedLog log;
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", files), log.settings));
  EXPECT_EQ(Version(*f.db()), 50);
  EXPECT_EQ(Steps(*f.db()), std::vector<std::int64_t>{50});
  if (lite) {
    std::int64_t free_pages = -1;
    ASSERT_FALSE(f.db()->Get(kBg, sql::Into(free_pages), "PRAGMA freelist_count"));
    EXPECT_EQ(free_pages, 0);
  }
}

TEST_P(MigrationsTest, TheOldMetricsVersionTableIsRenamedThenUpgraded) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  AtVersion(*f.db(), 70);
  Files files;
  Both(files, "metrics/dravik-db", "CREATE TABLE metrics_store_metadata (current_schema_version INTEGER);\n"
                                   "INSERT INTO metrics_store_metadata (current_schema_version) VALUES (90);\n");
  for (int n : {70, 80, 90}) Both(files, "metrics/upgrade/" + std::to_string(n), "INSERT INTO steps (n) VALUES (" + std::to_string(n) + ");");
  CapturedLog log;
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), SyntheticSet("metrics", "metrics_store_metadata", files), log.settings));
  EXPECT_EQ(Version(*f.db(), "metrics_store_metadata"), 90);
  EXPECT_EQ(Steps(*f.db()), (std::vector<std::int64_t>{80, 90}));
  EXPECT_EQ(SchemaPresent(kBg, *f.db(), "store_metadata", "").Message(), "schema not present");
}

TEST_P(MigrationsTest, TheMainVersionTableOfASharedDatabaseIsLeftAlone) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  AtVersion(*f.db(), 1950);
  Files files;
  Both(files, "metrics/dravik-db", "CREATE TABLE metrics_store_metadata (current_schema_version INTEGER);\n"
                                   "INSERT INTO metrics_store_metadata (current_schema_version) VALUES (90);\n");
  Both(files, "metrics/upgrade/90", "-- none");
  CapturedLog log;
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), SyntheticSet("metrics", "metrics_store_metadata", files), log.settings));
  EXPECT_EQ(Version(*f.db(), "metrics_store_metadata"), 90);
  EXPECT_EQ(Version(*f.db()), 1950);
}

TEST_P(MigrationsTest, BrokenTreesAndVersionTables) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  CapturedLog log;
  Files no_base;
  Both(no_base, "main/upgrade/10", "");
  Error err = RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", no_base), log.settings);
  EXPECT_EQ(err.Message(), "load schema error: open main/dravik-db." + Suffix() + ": file does not exist: migration error");

  Files bad_base;
  Both(bad_base, "main/dravik-db", "CREATE TABLE store_metadata (current_schema_version INTEGER);\nNOT SQL AT ALL;\n");
  err = RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", bad_base), log.settings);
  EXPECT_TRUE(err.Message().starts_with("load schema error: ")) << err.Message();
  EXPECT_TRUE(err.Is(ErrMigration()));

  ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE IF NOT EXISTS store_metadata (current_schema_version INTEGER)"));
  ASSERT_TRUE(f.db()->Exec(kBg, "DELETE FROM store_metadata"));
  err = RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", MainSteps()), log.settings);
  EXPECT_EQ(err.Message(), "Couldn't determine schema version: missing data in store_metadata");

  Files no_steps = MainSteps();
  for (int n = 10; n <= 50; n += 10) no_steps.erase("main/upgrade/" + std::to_string(n) + "." + Suffix());
  ASSERT_TRUE(f.db()->Exec(kBg, "INSERT INTO store_metadata (current_schema_version) VALUES (10)"));
  err = RunMigrations(kBg, *f.db(), SyntheticSet("main", "store_metadata", no_steps), log.settings);
  EXPECT_EQ(err.Message(), "Unable to find any database schema migration files in main/upgrade with file extension '" +
                               Suffix() + "'");
}

INSTANTIATE_TEST_SUITE_P(Engines, MigrationsTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         testing::EngineName);

TEST(NeedVacuum, OnlyALoneVacuumLine) {
  struct Case {
    std::string script;
    std::optional<std::string> want;
  } cases[] = {
      {"-- compact the file\n\nVACUUM;\n", "VACUUM;"},
      {"VACUUM main;\r\n  \t\n", "VACUUM main;"},
      {"VACUUM;\nVACUUM;\n", std::nullopt},
      {"VACUUM;\nDELETE FROM t;\n", std::nullopt},
      {"  VACUUM;\n", std::nullopt},
      {"VACUUM\n", std::nullopt},
      {"-- nothing\n", std::nullopt},
      {std::string(70000, 'x') + "\nVACUUM;\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedVacuum(c.script), c.want) << c.script.substr(0, 40);
}

TEST(GetSchemaVersions, ReadsTheNumbersOfOneKind) {
  Files files = {{"main/upgrade/100.lite.sql", ""}, {"main/upgrade/20.lite.sql", ""}, {"main/upgrade/30.pg.sql", ""}};
  auto versions = GetSchemaVersions(SyntheticSet("main", "store_metadata", files), "lite.sql");
  ASSERT_TRUE(versions);
  EXPECT_EQ(*versions, (std::vector<std::int64_t>{20, 100}));
  files["main/upgrade/x1.lite.sql"] = "";
  EXPECT_EQ(GetSchemaVersions(SyntheticSet("main", "store_metadata", files), "lite.sql").error().Message(),
            "strconv.ParseInt: parsing \"x1\": invalid syntax");
}

TEST(GetSuffix, ByDriverName) {
  auto lite = sql::OpenSqlite("file:/nonexistent/x.db");
  ASSERT_TRUE(lite);
  EXPECT_EQ(*GetSuffix(**lite), "lite.sql");
  auto pg = sql::OpenPostgres({});
  ASSERT_TRUE(pg);
  EXPECT_EQ(*GetSuffix(**pg), "pg.sql");
}

TEST(EnsureCollation, CreatesItOnceOnNewEnoughServers) {
  QV_FRESH_DB_OR_SKIP(f, Engine::kPostgres);
  auto count = [&] {
    std::int64_t n = -1;
    EXPECT_FALSE(f.db()->Get(kBg, sql::Into(n), "SELECT COUNT(*) FROM pg_collation WHERE collname = 'case_insensitive'"));
    return n;
  };
  EXPECT_FALSE(EnsureCollation(kBg, *f.db(), "postgresql", 110022));
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(EnsureCollation(kBg, *f.db(), "sqlite", 0));
  auto out = std::make_shared<testing::StringWriter>();
  testing::ScopedDefaultLogger scoped(testing::CaptureLogger(out));
  ASSERT_FALSE(EnsureCollation(kBg, *f.db(), "postgresql", 150000));
  ASSERT_FALSE(EnsureCollation(kBg, *f.db(), "postgresql", 150000));
  EXPECT_EQ(count(), 1);
  EXPECT_NE(out->Text().find("level=INFO msg=\"Created 'case_insensitive' collation successfully.\""), std::string::npos)
      << out->Text();
  EXPECT_NE(out->Text().find("level=DEBUG msg=\"Verified that collation 'case_insensitive' already exists.\""),
            std::string::npos);
  // The collation compares without regard to case.
  bool same = false;
  ASSERT_FALSE(f.db()->Get(kBg, sql::Into(same), "SELECT 'ABC' = 'abc' COLLATE case_insensitive"));
  EXPECT_TRUE(same);
}

}  // namespace
}  // namespace qv::schema
