// Test helper: a connection to the throw-away PostgreSQL cluster that scripts/test starts and names in
// QV_TEST_PG (a libpq connection string). Tests that need it skip, saying why, when it is unset.
//
//   QV_PG_TEST_DB_OR_SKIP(db);   // declares qv::testing::PgTestDb db, or GTEST_SKIPs
//   db.Exec("CREATE TEMP TABLE t (id uuid)");
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <libpq-fe.h>

#include <gtest/gtest.h>

namespace qv::testing {

struct PgResultFree {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

class PgTestDb {
 public:
  // The connection string, or empty when no cluster was started.
  static std::string ConnString() {
    const char* s = std::getenv("QV_TEST_PG");
    return s ? s : "";
  }

  PgTestDb() = default;
  PgTestDb(const PgTestDb&) = delete;
  PgTestDb& operator=(const PgTestDb&) = delete;
  ~PgTestDb() {
    if (conn_) PQfinish(conn_);
  }

  // Connects; on failure returns libpq's message.
  std::string Connect(const std::string& conninfo) {
    conn_ = PQconnectdb(conninfo.c_str());
    if (PQstatus(conn_) != CONNECTION_OK) return PQerrorMessage(conn_);
    return "";
  }

  PGconn* conn() const { return conn_; }

  // Runs a statement without parameters; an empty string on success, else the server's message.
  std::string Exec(const std::string& sql) {
    PgResult r(PQexec(conn_, sql.c_str()));
    ExecStatusType st = PQresultStatus(r.get());
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return "";
    return PQresultErrorMessage(r.get());
  }

 private:
  PGconn* conn_ = nullptr;
};

}  // namespace qv::testing

#define QV_PG_TEST_DB_OR_SKIP(db)                                                   \
  ::qv::testing::PgTestDb db;                                                       \
  do {                                                                              \
    std::string qv_pg_conn = ::qv::testing::PgTestDb::ConnString();                 \
    if (qv_pg_conn.empty()) GTEST_SKIP() << "QV_TEST_PG is not set (scripts/test starts a cluster)"; \
    std::string qv_pg_err = db.Connect(qv_pg_conn);                                 \
    ASSERT_EQ(qv_pg_err, "") << "connecting to QV_TEST_PG";                         \
  } while (0)
