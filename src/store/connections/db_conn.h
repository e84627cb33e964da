// Opening and checking one database handle of either kind: the SQLite file with its application
// functions under a private umask, or PostgreSQL with its retried first connection, the version
// warning and the schema check; then the handle's connection limits from the configuration.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "config/configuration.h"
#include "foundation/errors.h"
#include "foundation/log/line_logger.h"
#include "foundation/sync/context.h"
#include "store/connections/backoff.h"
#include "store/connections/connection_strings.h"
#include "store/schema/table_set.h"
#include "store/sql/db.h"

namespace qv::connections {

// The configuration an opening reads, and what it may be given in place of the real clock, sleeper
// and log.
struct OpenOptions {
  std::shared_ptr<config::Configuration> config;  // none ends the process ("no configuration")
  Backoff backoff;  // max_retries is taken from Postgres.ConnectionRetries
  log::LineLogger* log = &log::StdLogger();
};

struct DbConn {
  std::shared_ptr<sql::DB> db;
  std::int64_t version = 0;  // the server's version number; 0 for SQLite
  std::shared_ptr<const PgAddress> address;  // the PostgreSQL address it was opened from; none for SQLite
};

// Switches binary GUID columns on and registers quvo_generate_uuid_v4 once per process.
void RegisterSqliteCustom();

// No error when the schema exists ("public" is not asked about); else "schema '%s' does not exist".
Error VerifyDbSchema(const sync::Context& ctx, sql::DB& db, std::string_view schema);

Result<DbConn> CreateDbConn(const sync::Context& ctx, std::string_view kind, const schema::TableSet& set,
                            const OpenOptions& options = {});

}  // namespace qv::connections
