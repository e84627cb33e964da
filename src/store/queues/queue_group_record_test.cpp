/*
 * Selects one literal row through a throwaway SQLite database into the record, then checks the
 * fields, the group id as seen through the queue interface, and the JSON text.
 */
#include "store/queues/queue_group_record.h"

#include <gtest/gtest.h>

#include "foundation/json/json.h"
#include "foundation/testing/temp_dir.h"
#include "store/sql/sqlite_driver.h"

namespace qv::queues {
namespace {

TEST(QueueGroupRecord, ColumnsJsonAndGroupId) {
  qv::testing::TempDir dir;
  auto db = sql::OpenSqlite("file:" + (dir / "q.db") + "?_txlock=immediate");
  ASSERT_TRUE(db);
  QueueGroupRecord r;
  // Without a FROM clause no table has to exist. The aliases match the record's column names, and
  // the integers 1 and 0 must arrive as true and false.
  ASSERT_FALSE((*db)->Get(sync::Background(), sql::Into(r),
                          "SELECT 7 AS id, 'g' AS name, 1 AS cancelled, 0 AS started, 'pg-1' AS progress_guid, "
                          "9 AS source_id"));
  EXPECT_EQ(r.Id, 7);
  EXPECT_EQ(r.Name, "g");
  EXPECT_TRUE(r.Cancelled);
  EXPECT_FALSE(r.Started);
  EXPECT_EQ(r.ProgressGuid, "pg-1");
  EXPECT_EQ(r.SourceId, 9u);
  const queue::QueueGroupRecord& as_queue = r;
  EXPECT_EQ(as_queue.GroupId(), 7);
  EXPECT_EQ(*json::Marshal(r),
            R"({"id":7,"name":"g","cancelled":true,"started":false,"progress_guid":"pg-1","source_id":9})");
  IgnoreError((*db)->Close(), "a test store's closing errors are ignored, as the store's own are");
}

}  // namespace
}  // namespace qv::queues
