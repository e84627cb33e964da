// The base scripts carried by the program, loaded into real databases of both kinds.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "domain/records/blocklist_records.h"
#include "domain/records/source_records.h"
#include "domain/records/token_records.h"
#include "domain/records/transaction_records.h"
#include "foundation/json/record.h"
#include "foundation/testing/string_writer.h"
#include "foundation/time/clock.h"
#include "foundation/time/time_json.h"
#include "store/schema/migrations.h"
#include "store/schema/table_set.h"
#include "store/sql/databases_test_support.h"

namespace qv::schema {
namespace {

using testing::Engine;
const sync::Context kBg = sync::Background();

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Pairs of referencing table and referenced table, in the sorted order ForeignKeys returns. The
// comparison goes position by position, so a new pair belongs at its sorted place, not at the end.
const Pairs kMainForeignKeys = {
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
};

// Main tables that have no column named id. The set is compared whole with what the catalog shows,
// and it also exempts these tables from the generated-key checks, so a new table without an id has
// to be listed here.
const std::set<std::string> kMainWithoutId = {
    "bioconductor_migrated_transactions", "blocklist_version", "cache_objects", "cran_migrated_transactions",
    "curated_packages", "curated_packages_backup", "curated_rsf_data", "git_package_builds", "git_tags",
    "large_objects", "metadata_version", "package_links", "pypi_migrated_transactions", "server_settings",
    "source_member_sources", "store_metadata", "tokens"};

// One column in a form common to both engines, so that the tests can compare types and nullability
// without knowing which catalog they came from.
struct ColumnInfo {
  std::string table, column, type;
  bool nullable = false;
};

class BaseScriptsTest : public ::testing::TestWithParam<Engine> {
 protected:
  bool pg() const { return GetParam() == Engine::kPostgres; }

  // Every column of the table with its declared type (lower case) and whether it takes NULL.
  std::vector<ColumnInfo> Columns(sql::DB& db, const std::string& table) {
    // Both catalog queries are shaped to fill this one row type. SQLite reports notnull as an
    // integer, so the PostgreSQL query turns its YES or NO into 0 or 1. It gives pk as a constant
    // 0, because is_nullable already says NO for primary key columns there.
    struct Row {
      std::string name, type;
      std::int64_t notnull = 0;
      std::int64_t pk = 0;
      QV_RECORD(Row, QV_FIELD(name, "", "name"), QV_FIELD(type, "", "type"), QV_FIELD(notnull, "", "notnull"),
                QV_FIELD(pk, "", "pk"))
    };
    std::vector<Row> rows;
    Error err = pg() ? db.Select(kBg, sql::AppendTo(rows),
                                 "SELECT column_name AS name, data_type AS type, "
                                 "CASE WHEN is_nullable = 'NO' THEN 1 ELSE 0 END AS notnull, 0 AS pk "
                                 "FROM information_schema.columns WHERE table_name = $1 AND table_schema = 'public'",
                                 sql::MakeArgs(table))
                     : db.Select(kBg, sql::AppendTo(rows),
                                 "SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)", sql::MakeArgs(table));
    // An EXPECT, since the fatal ASSERT macros need a function returning void. After a failure the
    // caller goes on with whatever rows were read.
    EXPECT_FALSE(err) << err.Message();
    std::vector<ColumnInfo> out;
    for (Row& r : rows) {
      // SQLite gives the type as the script spells it, so BLOB and blob have to compare equal.
      std::transform(r.type.begin(), r.type.end(), r.type.begin(), ::tolower);
      // SQLite leaves notnull at 0 for a key column not declared NOT NULL, while pk holds its
      // position in the key, counted from 1. A column with notnull 0 and pk 1 is therefore
      // recorded as not nullable; one with 0 and 0 is nullable.
      out.push_back({table, r.name, r.type, r.notnull == 0 && r.pk == 0});
    }
    return out;
  }

  // Asks the catalog table by table and pairs each referenced table with the table asked about.
  // Sorting at the end makes the result independent of catalog order and of the order of tables;
  // duplicates are kept.
  Pairs ForeignKeys(sql::DB& db, const std::vector<std::string>& tables) {
    Pairs out;
    for (const std::string& t : tables) {
      std::vector<std::string> refs;
      Error err = pg() ? db.Select(kBg, sql::AppendTo(refs),
                                   "SELECT ccu.table_name FROM information_schema.table_constraints tc "
                                   "JOIN information_schema.constraint_column_usage ccu "
                                   "ON tc.constraint_name = ccu.constraint_name "
                                   "WHERE tc.constraint_type = 'FOREIGN KEY' AND tc.table_name = $1",
                                   sql::MakeArgs(t))
                       : db.Select(kBg, sql::AppendTo(refs), "SELECT \"table\" FROM pragma_foreign_key_list(?)",
                                   sql::MakeArgs(t));
      EXPECT_FALSE(err) << err.Message();
      for (std::string& r : refs) out.emplace_back(t, std::move(r));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Starts at -1 so that a failed query cannot pass for an empty table. The table name is joined
  // into the text because SQL placeholders stand for values, not for identifiers.
  std::int64_t Count(sql::DB& db, const std::string& table) {
    std::int64_t n = -1;
    EXPECT_FALSE(db.Get(kBg, sql::Into(n), "SELECT COUNT(*) FROM " + table));
    return n;
  }
};

// All checks share one database and build on each other: the row counts must come before the token
// is inserted, and the second migration run comes last, on a store already in use.
TEST_P(BaseScriptsTest, MainLoadsWithItsFacts) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  sql::DB& db = *f.db();
  MigrationSettings settings;
  ASSERT_FALSE(RunMigrations(kBg, db, MainTableSet(), settings));
  const std::vector<std::string>& tables = MainTableSet().TableNames();

  std::int64_t version = 0;
  ASSERT_FALSE(db.Get(kBg, sql::Into(version), "SELECT current_schema_version FROM store_metadata"));
  // The same number appears as the base version in the message that the refusal test expects, so
  // the two change together.
  EXPECT_EQ(version, 1950);

  // Seeded rows, and nothing else.
  for (const std::string& t : tables) {
    // Exactly these three tables start with one row. A seed added to the script for another table
    // fails here until that table is named.
    bool seeded = t == "macro_transactions" || t == "scheduler" || t == "store_metadata";
    EXPECT_EQ(Count(db, t), seeded ? 1 : 0) << t;
  }
  // The type starts at -1 because the expected value is 0; a column that was never filled in would
  // otherwise look right.
  struct Seed {
    std::string tag, guid;
    std::int64_t type = -1;
    time::Time created, completed;
    QV_RECORD(Seed, QV_FIELD(tag, "", "tag"), QV_FIELD(guid, "", "guid"), QV_FIELD(type, "", "type"),
              QV_FIELD(created, "", "created"), QV_FIELD(completed, "", "completed"))
  } seed;
  ASSERT_FALSE(db.Get(kBg, sql::Into(seed), "SELECT tag, guid, type, created, completed FROM macro_transactions"));
  EXPECT_EQ(seed.tag, "Migration0");
  EXPECT_EQ(seed.guid, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(seed.type, 0);
  // Integer division drops the time of day and leaves midnight UTC: 1700000000 / 86400 is 19675,
  // and 19675 * 86400 is 1699920000. The seed carries a date without a time, so its creation time
  // must equal this.
  std::int64_t today = time::Now().Unix() / 86400 * 86400;
  EXPECT_EQ(seed.created.Unix(), today);
  EXPECT_EQ(seed.created.Nanosecond(), 0);
  EXPECT_EQ(seed.completed.UnixNano(), seed.created.UnixNano());
  std::string scheduler;
  ASSERT_FALSE(db.Get(kBg, sql::Into(scheduler), "SELECT name FROM scheduler"));
  EXPECT_EQ(scheduler, "default");

  // Generated integer keys everywhere but the listed tables; GUID columns by kind.
  std::set<std::string> without_id;
  std::map<std::string, ColumnInfo> guid_columns;
  for (const std::string& t : tables) {
    bool has_id = false;
    for (const ColumnInfo& c : Columns(db, t)) {
      if (c.column == "id") has_id = true;
      // Matches the substring, so progress_guid and attempt_guid are collected along with plain
      // guid. Keys have the form table.column, as in sources.guid.
      if (c.column.find("guid") != std::string::npos) guid_columns[t + "." + c.column] = c;
    }
    if (!has_id) without_id.insert(t);
  }
  // Set equality works both ways: it also fails when a listed table gains an id or leaves the
  // table set.
  EXPECT_EQ(without_id, kMainWithoutId);
  std::string binary = pg() ? "uuid" : "blob";
  // Each value is the expected type and whether the column takes NULL. These GUIDs are stored in
  // binary form, unlike the text columns checked next.
  std::map<std::string, std::pair<std::string, bool>> want_guid = {
      {"sources.guid", {binary, true}},
      {"tokens.guid", {binary, false}},
      {"bioconductor_migrated_transactions.guid", {binary, true}},
  };
  for (const char* text_column : {"macro_transactions.guid", "checkpoints.guid", "sync_stats.checkpoint_guid",
                                  "sync_stats.progress_guid", "queue_group.progress_guid", "taskmere_jobs.guid",
                                  "taskmere_jobs.attempt_guid"}) {
    // Must come before the lookup by operator[], which would insert an empty entry for a missing
    // column and hide the real cause.
    ASSERT_TRUE(guid_columns.count(text_column)) << text_column;
    const std::string& type = guid_columns[text_column].type;
    EXPECT_TRUE(type == "text" || type == "character varying") << text_column << ": " << type;
  }
  for (const auto& [column, want] : want_guid) {
    ASSERT_TRUE(guid_columns.count(column)) << column;
    EXPECT_EQ(guid_columns[column].type, want.first) << column;
    EXPECT_EQ(guid_columns[column].nullable, want.second) << column;
  }

  EXPECT_EQ(ForeignKeys(db, tables), kMainForeignKeys);

  if (pg()) {
    struct Deferred {
      std::string table_name, is_deferrable, initially_deferred;
      QV_RECORD(Deferred, QV_FIELD(table_name, "", "table_name"), QV_FIELD(is_deferrable, "", "is_deferrable"),
                QV_FIELD(initially_deferred, "", "initially_deferred"))
    };
    std::vector<Deferred> deferred;
    // The information_schema columns have domain types of their own; the casts turn them into
    // plain text for the string fields. The ordering by table name is what the index checks below
    // rely on.
    ASSERT_FALSE(db.Select(kBg, sql::AppendTo(deferred),
                           "SELECT table_name::text AS table_name, is_deferrable::text AS is_deferrable, "
                           "initially_deferred::text AS initially_deferred FROM information_schema.table_constraints "
                           "WHERE constraint_type = 'FOREIGN KEY' AND is_deferrable = 'YES' ORDER BY table_name"));
    // Two tables with two foreign keys each, as kMainForeignKeys lists them. Sorted by name,
    // curated_rsf_data takes indexes 0 and 1, pypi_projects_macro_association 2 and 3. The
    // assertion stops the test before the loop could index past the end.
    ASSERT_EQ(deferred.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(deferred[i].table_name, i < 2 ? "curated_rsf_data" : "pypi_projects_macro_association");
      // Initially deferred constraints are checked at commit, so a transaction may insert the
      // referencing row before the referenced one.
      EXPECT_EQ(deferred[i].initially_deferred, "YES");
    }
    // Every other table has a serial key with its own sequence.
    for (const std::string& t : tables) {
      if (kMainWithoutId.count(t)) continue;
      std::string sequence;
      // pg_get_serial_sequence returns NULL when no sequence belongs to the column; COALESCE keeps
      // that NULL out of the string read.
      EXPECT_FALSE(db.Get(kBg, sql::Into(sequence), "SELECT COALESCE(pg_get_serial_sequence($1, 'id'), '')", sql::MakeArgs(t)));
      EXPECT_FALSE(sequence.empty()) << t;
    }
    db::Value v;
    ASSERT_FALSE(db.Get(kBg, sql::Into(v), "SELECT quvo_generate_uuid_v4()"));
    ASSERT_TRUE(v.is_bytes() && v.bytes().size() == 16);
    // The high four bits of byte 6 hold the UUID version: 0x4a >> 4 is 4. The cast to unsigned
    // keeps a byte of 0x80 or more from being sign-extended before the shift.
    EXPECT_EQ(static_cast<unsigned char>(v.bytes()[6]) >> 4, 4);
  } else {
    std::vector<std::string> integrity, fk_problems;
    // A sound database answers with the single row "ok"; otherwise the rows describe the problems
    // found.
    ASSERT_FALSE(db.Select(kBg, sql::AppendTo(integrity), "PRAGMA integrity_check"));
    EXPECT_EQ(integrity, std::vector<std::string>{"ok"});
    auto rows = db.Query(kBg, "PRAGMA foreign_key_check");
    ASSERT_TRUE(rows);
    EXPECT_FALSE(rows->Next());
    for (const std::string& t : tables) {
      if (kMainWithoutId.count(t)) continue;
      std::string ddl;
      ASSERT_FALSE(db.Get(kBg, sql::Into(ddl), "SELECT sql FROM sqlite_master WHERE name = ?", sql::MakeArgs(t)));
      // sqlite_master keeps the text of the CREATE statement, so the spacing and case of this
      // phrase in the script matter.
      EXPECT_NE(ddl.find("id INTEGER PRIMARY KEY AUTOINCREMENT"), std::string::npos) << t;
    }
  }

  // A token keyed by 16 raw bytes, and a source with and without a GUID.
  std::string guid("\x8f\x1e\x2d\x3c\x4b\x5a\x49\x78\x87\x96\xa5\xb4\xc3\xd2\xe1\xf0", 16);
  ASSERT_TRUE(db.Exec(kBg, db.Rebind("INSERT INTO tokens (guid, subject, created) VALUES (?, ?, ?)"),
                      {db::Value::OfBytes(guid), db::Value::OfText("admin"), db::Value::OfInt64(1)}));
  db::Value back;
  // Needs no WHERE clause: tokens was counted as empty above, so the inserted row is the only one.
  // The value must come back as the same 16 bytes from a uuid column as from a blob.
  ASSERT_FALSE(db.Get(kBg, sql::Into(back), "SELECT guid FROM tokens"));
  EXPECT_EQ(back, db::Value::OfBytes(guid));

  // Opening again changes nothing and says nothing.
  auto out = std::make_shared<testing::StringWriter>();
  log::LineLogger quiet(out);
  // Settings hold only a pointer to the logger, which therefore has to live until the run below
  // returns. Anything the run logs lands in out.
  settings.log = &quiet;
  ASSERT_FALSE(RunMigrations(kBg, db, MainTableSet(), settings));
  EXPECT_EQ(out->Text(), "");
  // A second row would mean that the base script had seeded the store again.
  EXPECT_EQ(Count(db, "store_metadata"), 1);
}

// The metrics tables go through the same runner with their own version table and seeds. Few of
// them have an id, so here the tables with one are listed instead of those without.
TEST_P(BaseScriptsTest, MetricsLoadsWithItsFacts) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  sql::DB& db = *f.db();
  ASSERT_FALSE(RunMigrations(kBg, db, MetricsTableSet(), {}));
  std::int64_t version = 0;
  ASSERT_FALSE(db.Get(kBg, sql::Into(version), "SELECT current_schema_version FROM metrics_store_metadata"));
  EXPECT_EQ(version, 90);
  std::set<std::string> with_id;
  for (const std::string& t : MetricsTableSet().TableNames()) {
    bool seeded = t == "schedule" || t == "metrics_store_metadata";
    EXPECT_EQ(Count(db, t), seeded ? 1 : 0) << t;
    for (const ColumnInfo& c : Columns(db, t))
      if (c.column == "id") with_id.insert(t);
  }
  EXPECT_EQ(with_id, (std::set<std::string>{"downloads", "pypi_downloads"}));
  std::string schedule;
  ASSERT_FALSE(db.Get(kBg, sql::Into(schedule), "SELECT name FROM schedule"));
  EXPECT_EQ(schedule, "daily");
  EXPECT_TRUE(ForeignKeys(db, MetricsTableSet().TableNames()).empty());
  EXPECT_FALSE(RunMigrations(kBg, db, MetricsTableSet(), {}));
}

TEST_P(BaseScriptsTest, ADatabaseBelowTheBaseVersionIsRefused) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  ASSERT_FALSE(RunMigrations(kBg, *f.db(), MainTableSet(), {}));
  // Only the recorded version is lowered; the tables stay complete. The refusal must thus come
  // from comparing 1940 with 1950, not from a missing table or column.
  ASSERT_TRUE(f.db()->Exec(kBg, "UPDATE store_metadata SET current_schema_version = 1940"));
  Error err = RunMigrations(kBg, *f.db(), MainTableSet(), {});
  EXPECT_EQ(err.Message(),
            "update/migrate schema error: Store version 1940 is too old: this program carries no upgrade steps "
            "before version 1950: migration error");
}

// The columns of a record, less those a query joins in from other tables.
template <class R>
std::string ColumnList(const std::set<std::string>& joined = {}) {
  // The instance exists only to be walked: the callback takes the column names and ignores the
  // values.
  R rec{};
  std::string out;
  json::ForEachColumn(rec, [&](std::string_view column, const auto&) {
    // Leaves the callback for this column only; the walk goes on with the next. As the separator
    // depends on out being non-empty, skipping the first column leaves no leading comma.
    if (joined.count(std::string(column))) return;
    if (!out.empty()) out += ", ";
    out += column;
  });
  return out;
}

// Every stored record reads from its table: each of its columns exists there and takes the column's
// value kind.
template <class R>
void ReadsFrom(sql::DB& db, const std::string& table, const std::set<std::string>& joined = {}) {
  // Naming the columns, rather than selecting *, makes the database itself reject a record column
  // that the table lacks. The failure message carries the query, and as an EXPECT it lets the
  // remaining records be checked.
  std::vector<R> rows;
  std::string query = "SELECT " + ColumnList<R>(joined) + " FROM " + table;
  Error err = db.Select(kBg, sql::AppendTo(rows), query);
  EXPECT_FALSE(err) << query << ": " << err.Message();
}

TEST_P(BaseScriptsTest, TablesCarryTheColumnsOfTheStoredRecords) {
  QV_FRESH_DB_OR_SKIP(f, GetParam());
  sql::DB& db = *f.db();
  ASSERT_FALSE(RunMigrations(kBg, db, MainTableSet(), {}));
  // The position is not a column of sources but joined in by queries, so it is left out; the same
  // holds for the two names excluded for blocklist_rules.
  ReadsFrom<records::SourceRecord>(db, "sources", {"position"});
  ReadsFrom<records::RepoRecord>(db, "repos");
  ReadsFrom<records::SubscriptionRange>(db, "repos_sources_map");
  ReadsFrom<records::TokenRecord>(db, "tokens");
  ReadsFrom<records::ClusterNodeRecord>(db, "cluster_nodes");
  ReadsFrom<records::KeyRotationsRecord>(db, "key_rotations");
  ReadsFrom<records::DeviceFlowState>(db, "device_flow_state");
  ReadsFrom<records::MacroAudit>(db, "macro_transactions");
  ReadsFrom<records::MacroTransactionAliasRecord>(db, "macro_transaction_aliases");
  ReadsFrom<records::SourcePinRecord>(db, "source_pin_history");
  ReadsFrom<records::SourcePinRecordRSF>(db, "source_pin_history_rsf");
  ReadsFrom<records::UPSIAlias>(db, "upsi_aliases");
  ReadsFrom<records::CuratedRSFSnapshot>(db, "curated_rsf_data");
  ReadsFrom<records::BlocklistRuleRecord>(db, "blocklist_rules", {"source_name", "repo_name"});

  // The seeded transaction as the record the server reads it into.
  records::MacroTransactionRecord seed;
  ASSERT_FALSE(db.Get(kBg, sql::Into(seed), "SELECT " + ColumnList<records::MacroTransactionRecord>() +
                                                 " FROM macro_transactions"));
  EXPECT_EQ(seed.Tag, "Migration0");
  // The seed is the first row of its table, so its generated key is 1.
  EXPECT_EQ(seed.Id, 1u);
  EXPECT_TRUE(seed.Completed.Valid);
  // The seeded transaction belongs to no source: the column is NULL, which the record shows
  // through Valid rather than through a zero id.
  EXPECT_FALSE(seed.SourceId.Valid);
  EXPECT_EQ(seed.Guid, "00000000-0000-0000-0000-000000000000");
}

// Four tests on two engines give eight runs, with EngineName supplying the suffix of each run's
// name.
INSTANTIATE_TEST_SUITE_P(Engines, BaseScriptsTest, ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         testing::EngineName);

}  // namespace
}  // namespace qv::schema
