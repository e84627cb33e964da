#include "store/executor/store_records.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"
#include "store/executor/base_conn.h"
#include "store/schema/migrations.h"
#include "store/schema/table_set.h"
#include "store/sql/databases_test_support.h"

namespace qv::executor {
namespace {

using testing::Engine;
const sync::Context kBg = sync::Background();

class StoreRecordsTest : public ::testing::Test {
 protected:
  std::shared_ptr<sql::DB> Share(sql::DB* db) { return std::shared_ptr<sql::DB>(db, [](sql::DB*) {}); }
  std::shared_ptr<testing::StringWriter> out_ = std::make_shared<testing::StringWriter>();
  log::LineLogger logger_{out_};
};

TEST_F(StoreRecordsTest, ForeignKeysOfTheMainSchema) {
  QV_FRESH_DB_OR_SKIP(f, Engine::kPostgres);
  ASSERT_FALSE(schema::RunMigrations(kBg, *f.db(), schema::MainTableSet(), {}));
  // A key of a table to itself is left out.
  ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE tree (id BIGSERIAL PRIMARY KEY, parent BIGINT REFERENCES tree (id))"));
  MetricsDbConn store(std::make_shared<BaseConn>(Share(f.db())), 0, Share(f.db()), logger_);
  auto keys = store.ListForeignKeys(kBg);
  ASSERT_TRUE(keys) << keys.error().Message();
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const ForeignKey& k : *keys) pairs.emplace_back(k.Table, k.Foreign);
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {"binaries", "packages"},
                       {"binaries_macro_association", "binaries"},
                       {"binaries_macro_association", "macro_transactions"},
                       {"curated_rsf_data", "macro_transactions"},
                       {"curated_rsf_data", "sources"},
                       {"git_builders", "git_credentials"},
                       {"packages", "sources"},
                       {"pypi_projects_macro_association", "macro_transactions"},
                       {"pypi_projects_macro_association", "pypi_projects"},
                       {"vsx_extension_versions", "macro_transactions"},
                       {"vsx_extension_versions", "vsx_extensions"},
                       {"vsx_extensions", "sources"},
                   }));
}

TEST_F(StoreRecordsTest, NoForeignKeysIsAnEmptyList) {
  QV_FRESH_DB_OR_SKIP(f, Engine::kPostgres);
  MetricsDbConn store(std::make_shared<BaseConn>(Share(f.db())), 0, Share(f.db()), logger_);
  auto keys = store.ListForeignKeys(kBg);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->empty());
}

TEST_F(StoreRecordsTest, SequencesMoveToTheLargestKey) {
  QV_FRESH_DB_OR_SKIP(f, Engine::kPostgres);
  ASSERT_TRUE(f.db()->Exec(kBg, "CREATE TABLE empty_one (id BIGSERIAL PRIMARY KEY, v TEXT); "
                                "CREATE TABLE \"Mixed Case\" (id BIGSERIAL PRIMARY KEY, v TEXT); "
                                "INSERT INTO \"Mixed Case\" (id, v) VALUES (3, 'a'), (40, 'b')"));
  StoreDbConn store(std::make_shared<BaseConn>(Share(f.db())), 0, Share(f.db()), nullptr, 0, logger_);
  ASSERT_FALSE(store.UpdateSequences(kBg));
  std::int64_t next_empty = 0, next_mixed = 0;
  ASSERT_FALSE(f.db()->Get(kBg, sql::Into(next_empty), "INSERT INTO empty_one (v) VALUES ('x') RETURNING id"));
  ASSERT_FALSE(f.db()->Get(kBg, sql::Into(next_mixed), "INSERT INTO \"Mixed Case\" (v) VALUES ('x') RETURNING id"));
  EXPECT_EQ(next_empty, 2);
  EXPECT_EQ(next_mixed, 41);
  std::string text = out_->Text();
  EXPECT_NE(text.find(" SELECT SETVAL('public.\"Mixed Case_id_seq\"', COALESCE(MAX(id), 1) ) FROM public.\"Mixed Case\";\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" SELECT SETVAL('public.empty_one_id_seq', COALESCE(MAX(id), 1) ) FROM public.empty_one;\n"),
            std::string::npos);
}

TEST_F(StoreRecordsTest, CatalogueOperationsNeedPostgreSQL) {
  QV_FRESH_DB_OR_SKIP(f, Engine::kSqlite);
  MetricsDbConn store(std::make_shared<BaseConn>(Share(f.db())), 0, Share(f.db()), logger_);
  EXPECT_EQ(store.ListForeignKeys(kBg).error().Message(), "ListForeignKeys() only works in PostgreSQL");
  EXPECT_EQ(store.UpdateSequences(kBg).Message(), "UpdateSequences() only works in PostgreSQL");
}

}  // namespace
}  // namespace qv::executor
