#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "store/migration/migrator.h"
#include "store/sql/driver_names.h"

namespace qv::migration {
namespace {

// A PostgreSQL-like target that records its statements and fails the ones it is told to.
class RecordingStore final : public MigratorStore {
 public:
  std::vector<executor::ForeignKey> keys;
  std::string failing;  // a statement that fails
  std::vector<std::string> statements;
  int listed = 0;
  std::chrono::milliseconds takes{0};  // how long each statement runs
  int most_at_once = 0;

  std::string DriverName() const override { return std::string(sql::kPostgresDriver); }
  Result<sql::ExecResult> Exec(const sync::Context&, std::string_view query, const sql::Args&) override {
    {
      std::lock_guard lock(mu_);
      most_at_once = std::max(most_at_once, ++running_);
    }
    std::this_thread::sleep_for(takes);
    std::lock_guard lock(mu_);
    --running_;
    statements.emplace_back(query);
    if (query == failing) return Errorf("cannot run {}", query);
    return sql::ExecResult{};
  }
  Error Get(const sync::Context&, const sql::RowScanner&, std::string_view, const sql::Args&) override {
    return Error::New("not used");
  }
  Result<std::vector<executor::ForeignKey>> ListForeignKeys(const sync::Context&) override {
    ++listed;
    return keys;
  }
  Result<sql::Rows> Queryx(const sync::Context&, std::string_view, const sql::Args&) override {
    return Error::New("no such table");
  }
  std::string Rebind(std::string_view q) const override { return std::string(q); }
  Error UpdateSequences(const sync::Context&) override { return {}; }
  Result<std::unique_ptr<MigratorTx>> Begin(const sync::Context&) override { return Error::New("not used"); }
  void PinConnection() override {}
  void UnpinConnection() override {}

  size_t Position(const std::string& s) const {
    return static_cast<size_t>(std::find(statements.begin(), statements.end(), s) - statements.begin());
  }

 private:
  std::mutex mu_;
  int running_ = 0;
};

TEST(DropAll, EmptiesReferencingTablesFirstAndReportsTheFirstFailure) {
  RecordingStore source, target;
  target.keys = {{"packages", "sources"}, {"package_links", "packages"}, {"package_links", "packages"},
                 {"repos_sources_map", "sources"}, {"packages", "not_listed"}};
  const TableNames tables{"package_links", "packages", "repos_sources_map", "sources"};
  DefaultMigrator m;
  for (int round = 0; round < 20; ++round) {  // the tasks race; the order must hold every time
    target.statements.clear();
    ASSERT_FALSE(m.DropAll(sync::Background(), source, target, false, tables));
    ASSERT_EQ(target.statements.size(), 4u);
    EXPECT_LT(target.Position("DELETE FROM \"package_links\""), target.Position("DELETE FROM \"packages\""));
    EXPECT_LT(target.Position("DELETE FROM \"packages\""), target.Position("DELETE FROM \"sources\""));
    EXPECT_LT(target.Position("DELETE FROM \"repos_sources_map\""), target.Position("DELETE FROM \"sources\""));
  }

  // A failed table still lets the tables waiting for it go on.
  target.statements.clear();
  target.failing = "DELETE FROM \"packages\"";
  Error err = m.DropAll(sync::Background(), source, target, false, tables);
  EXPECT_EQ(err.Message(), "cannot run DELETE FROM \"packages\"");
  EXPECT_EQ(target.statements.size(), 4u);
}

TEST(DropAll, RunsNoMoreDeletesAtOnceThanTheConnectionBudget) {
  RecordingStore source, target;
  target.takes = std::chrono::milliseconds(5);
  TableNames tables;
  for (int i = 0; i < 8; ++i) tables.push_back("t" + std::to_string(i));
  DefaultMigrator m;
  m.max_connections = 2;
  ASSERT_FALSE(m.DropAll(sync::Background(), source, target, false, tables));
  EXPECT_EQ(target.statements.size(), tables.size());
  EXPECT_EQ(target.most_at_once, 2);
}

TEST(DropAll, TowardSqliteSwitchesKeysOffAndListsTheSourceKeys) {
  RecordingStore source, target;
  source.keys = {{"packages", "sources"}};
  DefaultMigrator m;
  ASSERT_FALSE(m.DropAll(sync::Background(), source, target, true, {"packages", "sources"}));
  ASSERT_FALSE(target.statements.empty());
  EXPECT_EQ(target.statements[0], "PRAGMA foreign_keys = OFF");
  EXPECT_EQ(target.statements.size(), 3u);
  EXPECT_EQ(source.listed, 1);
  EXPECT_EQ(target.listed, 0);
}

TEST(CheckTables, FailedProbesCountAsEmpty) {
  RecordingStore target;
  DefaultMigrator m;
  EXPECT_FALSE(m.CheckTables(sync::Background(), target, {"packages", "sources"}, schema::MainTableSet()));
}

}  // namespace
}  // namespace qv::migration
