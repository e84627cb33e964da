// Connection strings of the server's two databases, worked out from the configuration: PostgreSQL
// addresses with their password put in (the "{$}" placeholder removed), the usage-data settings that
// default to the main ones, the schema an address names, and the SQLite file address with its pragmas.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "foundation/errors.h"
#include "store/schema/table_set.h"
#include "store/sql/pg_driver.h"

namespace qv::connections {

// One PostgreSQL address, read once: what the store's handle, its pool, the schema check and the
// redaction of errors all take from it.
struct PgAddress {
  std::string text;             // the address with its password put in
  sql::PgConnConfig settings;   // libpq's keywords, the query's server settings moved into "options"
  std::string schema;           // the schema the address names, as written, or empty
  std::string password;         // the password libpq connects with, to be kept out of messages
};

// Drops the first "{$}", parses the rest as a URL ("The URL cannot be parsed") and, when password is
// not empty, makes it the URL's password beside the existing user name.
Result<std::string> ReplacePostgresPassword(std::string_view url, std::string_view password);

// The main set's connection string: the PostgreSQL address with its password, or the SQLite file.
Result<std::string> GetCoreConnectionString(std::string_view kind, const config::Configuration& c);
// The metrics set's connection string. For PostgreSQL it first fills the usage-data address and
// password of c from the main ones where they are left empty.
Result<std::string> GetMetricsConnectionString(std::string_view kind, config::Configuration& c);

// The set's PostgreSQL address ("main" reads Postgres.URL, any other set the usage-data address, which
// defaults as GetMetricsConnectionString says), read once; its failures are theirs.
Result<PgAddress> ReadPgAddress(const schema::TableSet& set, config::Configuration& c);
// A connection string of either libpq form read into the same record.
Result<PgAddress> PgAddressOfText(std::string_view conn_string);

// Installs the two functions above, reading c, into the process's table sets.
void InstallConnectionStringFuncs(std::shared_ptr<config::Configuration> c);
// Installs them where a table set has none yet; every store opening starts with this.
void EnsureConnectionStringFuncs(std::shared_ptr<config::Configuration> c);

// "file:PATH?_txlock=immediate&..." with the pragmas c asks for.
std::string DbURI(std::string_view path, const config::Configuration& c);

// A server_version_num as "major.minor" (11.22, 9.6).
std::string FormatPgDbVersion(long long n);

// The error with every occurrence of the secrets (as written and URL-escaped) replaced by "xxxxx".
// An error that held a secret comes back as a plain message without its causes, since they may hold
// it too; others come back unchanged.
Error RedactSecrets(const Error& err, const std::vector<std::string>& secrets);

// The passwords c holds for PostgreSQL, decrypted, for redaction.
std::vector<std::string> ConfiguredSecrets(const config::Configuration& c);

}  // namespace qv::connections
