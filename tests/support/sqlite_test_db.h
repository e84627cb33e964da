// Test helper: a private in-memory SQLite database over the C API, for tests that need a real
// SQLite column before the store layer exists.
#pragma once

#include <string>

#include <sqlite3.h>

namespace qv::testing {

class SqliteTestDb {
 public:
  SqliteTestDb() { sqlite3_open(":memory:", &db_); }
  SqliteTestDb(const SqliteTestDb&) = delete;
  SqliteTestDb& operator=(const SqliteTestDb&) = delete;
  ~SqliteTestDb() { sqlite3_close(db_); }

  sqlite3* db() const { return db_; }

  // Runs statements without parameters; an empty string on success, else SQLite's message.
  std::string Exec(const std::string& sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return "";
    std::string out = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace qv::testing
