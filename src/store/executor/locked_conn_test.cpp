#include "store/executor/locked_conn.h"

#include <gtest/gtest.h>

#include "foundation/testing/string_writer.h"
#include "foundation/testing/temp_dir.h"
#include "store/executor/base_conn.h"
#include "store/sql/sqlite_driver.h"

namespace qv::executor {
namespace {

const sync::Context kBg = sync::Background();

class LockedConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = sql::OpenSqlite("file:" + dir_.path() + "/l.db");
    ASSERT_TRUE(db);
    db_ = std::shared_ptr<sql::DB>(std::move(*db));
    ASSERT_TRUE(db_->Exec(kBg, "CREATE TABLE queue (id INTEGER); CREATE TABLE t (x INTEGER)"));
  }
  std::shared_ptr<LockedConn> Locked(std::int64_t period) {
    return std::make_shared<LockedConn>(std::make_shared<BaseConn>(db_), period, logger_);
  }
  std::int64_t Rows() {
    std::int64_t n = -1;
    EXPECT_FALSE(db_->Get(kBg, sql::Into(n), "SELECT COUNT(*) FROM t"));
    return n;
  }

  testing::TempDir dir_;
  std::shared_ptr<sql::DB> db_;
  std::shared_ptr<testing::StringWriter> out_ = std::make_shared<testing::StringWriter>();
  log::LineLogger logger_{out_};
};

TEST_F(LockedConnTest, EachQueryIsRefusedUntilItsTurnComes) {
  auto locked = Locked(3);
  const std::string insert = "INSERT INTO t (x) VALUES (1)";
  for (int i = 1; i <= 6; ++i) {
    auto r = locked->Exec(kBg, insert);
    bool allowed = i % 3 == 0;
    EXPECT_EQ(static_cast<bool>(r), allowed) << i;
    if (!allowed) {
      EXPECT_TRUE(r.error().Is(ErrLockedInJest()));
    }
    EXPECT_EQ(Rows(), i / 3) << "a refused statement does not run";
  }
  // Another query keeps its own count, and every operation is checked.
  std::int64_t n = 0;
  EXPECT_EQ(locked->Get(kBg, sql::Into(n), "SELECT COUNT(*) FROM t").Message(), "database is locked in jest");
  std::vector<std::int64_t> xs;
  EXPECT_TRUE(locked->Select(kBg, sql::AppendTo(xs), "SELECT x FROM t").Is(ErrLockedInJest()));
  EXPECT_FALSE(locked->Queryx(kBg, "SELECT x FROM t"));
  EXPECT_EQ(locked->DriverName(), "sqlite");
  EXPECT_EQ(locked->Rebind("?"), "?");
  EXPECT_EQ(out_->Text(), "");
}

TEST_F(LockedConnTest, APeriodOfOneAllowsEverything) {
  auto locked = Locked(1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(locked->Exec(kBg, "INSERT INTO t (x) VALUES (1)"));
  EXPECT_EQ(Rows(), 3);
}

TEST_F(LockedConnTest, OnlyQueueCountsAreLogged) {
  auto locked = Locked(2);
  std::int64_t n = 0;
  const std::string q = "SELECT count(q.id) FROM queue q\n\tWHERE q.id > 0";
  EXPECT_TRUE(locked->Get(kBg, sql::Into(n), q));
  EXPECT_FALSE(locked->Get(kBg, sql::Into(n), q));
  std::string text = out_->Text();
  EXPECT_NE(text.find("denying query SELECT count(q.id) FROM queue q WHERE q.id > 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("allowing query SELECT count(q.id) FROM queue q WHERE q.id > 0\n"), std::string::npos) << text;
  // The logged text is cut to 140 bytes.
  out_->out.clear();
  std::string long_query = "SELECT count(q.id) FROM queue q WHERE " + std::string(200, '1') + " = 1";
  (void)locked->CheckQuery(long_query);
  EXPECT_EQ(out_->Text().substr(20), "denying query " + long_query.substr(0, 140) + "\n");
}

}  // namespace
}  // namespace qv::executor
