#include "store/connections/db_conn.h"

#include <sys/stat.h>

#include <mutex>

#include "config/configuration.h"
#include "domain/records/guid.h"
#include "foundation/text/strings.h"
#include "store/connections/azure_token.h"
#include "store/connections/connection_strings.h"
#include "store/sql/driver_names.h"
#include "store/sql/pg_driver.h"
#include "store/sql/sqlite_driver.h"

namespace qv::connections {
namespace {

// Files created while the handle opens get no permissions for group or others.
class PrivateUmask {
 public:
  PrivateUmask() : old_(::umask(077)) {}
  ~PrivateUmask() { ::umask(old_); }
  PrivateUmask(const PrivateUmask&) = delete;
  PrivateUmask& operator=(const PrivateUmask&) = delete;

 private:
  mode_t old_;
};

Result<std::int64_t> GetPgDbVersion(const sync::Context& ctx, sql::DB& db) {
  std::int64_t n = 0;
  if (Error err = db.Get(ctx, sql::Into(n), "SHOW server_version_num")) return err;
  return n;
}

Result<std::shared_ptr<sql::DB>> OpenPostgresHandle(const sync::Context& ctx, const PgAddress& address,
                                                    const config::Configuration& c, const OpenOptions& options,
                                                    std::int64_t& version) {
  sql::PgConnConfig settings = address.settings;
  settings.before_connect = MaybeUpdateBeforeConnect(c.AzureClient());

  Backoff backoff = options.backoff;
  backoff.max_retries = c.Postgres.ConnectionRetries;
  std::shared_ptr<sql::DB> db;
  Error err = Retry(ctx, backoff, [&]() -> Error {
    if (db) IgnoreError(db->Close(), "store closing errors are ignored; the next attempt follows");
    Result<std::unique_ptr<sql::DB>> opened = sql::OpenPostgres(settings);
    if (!opened) return opened.error();
    db = std::move(*opened);
    return db->Ping(ctx);
  });
  if (err) {
    if (db) IgnoreError(db->Close(), "store closing errors are ignored; the opening's error is reported");
    return err;
  }

  Result<std::int64_t> v = GetPgDbVersion(ctx, *db);
  if (!v) {
    IgnoreError(db->Close(), "store closing errors are ignored; the version query's error is reported");
    return v.error();
  }
  version = *v;
  if (version < 120000) {
    options.log->Printf(
        "WARNING: Brenn Vantor does not support the {} version of Postgres. Please consider upgrading to at least {}.",
        FormatPgDbVersion(version), FormatPgDbVersion(120000));
  }
  if (!address.schema.empty()) {
    if (Error e = VerifyDbSchema(ctx, *db, text::TrimSpace(address.schema))) {
      IgnoreError(db->Close(), "store closing errors are ignored; the schema check's error is reported");
      return e;
    }
  }
  return db;
}

}  // namespace

void RegisterSqliteCustom() {
  records::UseBinaryGUIDs = true;
  static std::once_flag once;
  std::call_once(once, [] {
    sql::RegisterSqliteFunction("quvo_generate_uuid_v4", 0, false, [](std::span<const db::Value>) {
      return db::Value::OfBytes(records::NewGUID().MarshalBinary());
    });
  });
}

Error VerifyDbSchema(const sync::Context& ctx, sql::DB& db, std::string_view schema) {
  if (schema == "public") return {};
  bool exists = false;
  std::string query = db.Rebind("SELECT EXISTS(SELECT 1 FROM information_schema.schemata WHERE schema_name = ?)");
  if (Error err = db.Get(ctx, sql::Into(exists), query, {db::Value::OfText(std::string(schema))})) return err;
  if (!exists) return Errorf("schema '{}' does not exist", schema);
  return {};
}

Result<DbConn> CreateDbConn(const sync::Context& parent, std::string_view kind, const schema::TableSet& set,
                            const OpenOptions& options) {
  if (!options.config) options.log->Fatal("no configuration");
  config::Configuration& c = *options.config;

  sync::Context ctx = parent;
  sync::CancelFunc cancel = [] {};
  if (c.Database.ConnectionTimeout.ns > 0) {
    std::tie(ctx, cancel) = sync::WithTimeout(parent, std::chrono::nanoseconds(c.Database.ConnectionTimeout.ns));
  }
  struct CancelOnExit {
    sync::CancelFunc& f;
    ~CancelOnExit() { f(); }
  } cancel_on_exit{cancel};

  DbConn out;
  if (kind == sql::kPostgresDriver) {
    // The address is read once, into the record the handle, the pool and the redaction all use.
    std::vector<std::string> secrets = ConfiguredSecrets(c);
    Result<PgAddress> address = ReadPgAddress(set, c);
    if (!address) return RedactSecrets(address.error(), secrets);
    secrets.push_back(address->password);
    Result<std::shared_ptr<sql::DB>> db = OpenPostgresHandle(ctx, *address, c, options, out.version);
    if (!db) return RedactSecrets(db.error(), secrets);
    out.db = std::move(*db);
    out.address = std::make_shared<const PgAddress>(std::move(*address));
  } else {
    Result<std::string> path = set.ConnectionString(kind);
    if (!path) return path.error();
    if (kind != sql::kSqliteDriver) return Errorf("Unsupported database provider: '{}'", kind);
    PrivateUmask umask;
    RegisterSqliteCustom();
    Result<std::unique_ptr<sql::DB>> opened = sql::OpenSqlite(DbURI(*path, c));
    if (!opened) return opened.error();
    out.db = std::move(*opened);
    if (Error err = out.db->Ping(ctx)) {
      IgnoreError(out.db->Close(), "store closing errors are ignored; the ping's error is reported");
      return err;
    }
  }
  out.db->SetMaxIdleConns(static_cast<int>(c.Database.MaxIdleConnections));
  out.db->SetMaxOpenConns(static_cast<int>(c.Database.MaxOpenConnections));
  out.db->SetConnMaxLifetime(std::chrono::nanoseconds(c.Database.ConnectionMaxLifetime.ns));
  return out;
}

}  // namespace qv::connections
