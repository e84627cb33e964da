#include "store/connections/connection_strings.h"

#include <fmt/format.h>

#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/url/escape.h"
#include "foundation/url/url.h"
#include "store/connections/pg_settings.h"
#include "store/sql/driver_names.h"

namespace qv::connections {
namespace {

constexpr std::string_view kPlaceholder = "{$}";

std::string WithoutPlaceholder(std::string_view url) {
  std::string s(url);
  if (size_t at = s.find(kPlaceholder); at != std::string::npos) s.erase(at, kPlaceholder.size());
  return s;
}

// libpq also takes "key=value" strings, but the password is put into the address as a URL, which
// would turn such a string into one host name and show the password in the error; only addresses
// are taken, before any connection is tried.
Error NotAPostgresAddress(std::string_view url, std::string_view setting) {
  const size_t sep = url.find("://");
  const std::string scheme = text::ToLower(url.substr(0, sep));
  if (sep != std::string_view::npos && (scheme == "postgres" || scheme == "postgresql")) return {};
  return Errorf("{} must be a postgres:// or postgresql:// address", setting);
}

// The address with the "{$}" dropped, parsed, and its password put in when one is given.
Result<url::URL> AddressWithPassword(std::string_view url, std::string_view password) {
  Result<url::URL> u = url::Parse(WithoutPlaceholder(url));
  if (!u) return Error::New("The URL cannot be parsed");
  if (!password.empty()) {
    std::string user = u->User ? u->User->username : "";
    u->User = url::Userinfo{user, std::string(password)};
  }
  return u;
}

// The schema an address names ("options=-csearch_path=..." or "search_path=..."), or empty.
std::string SchemaOf(const url::URL& u) {
  url::Values q = u.Query();
  for (const std::string& option : q.All("options")) {
    for (std::string_view prefix : {std::string_view("-csearch_path="), std::string_view("--search_path=")}) {
      if (option.starts_with(prefix)) {
        std::string rest = option.substr(prefix.size());
        return rest.substr(0, rest.find(','));
      }
    }
  }
  if (q.Has("search_path")) return q.Get("search_path");
  return "";
}

// The main address and password, or the usage-data ones, which default to the main ones where they
// are left empty (written into c for later readers); the setting's name for messages.
struct ConfiguredAddress {
  std::string url;
  std::string password;
  std::string_view setting;
};

Result<ConfiguredAddress> MainAddress(const config::Configuration& c) {
  if (Error err = NotAPostgresAddress(c.Postgres.URL, "Postgres.URL")) return err;
  return ConfiguredAddress{c.Postgres.URL, c.Postgres.Password.TryDecrypt(c.KeySource().Value()), "Postgres.URL"};
}

Result<ConfiguredAddress> UsageDataAddress(config::Configuration& c) {
  config::PostgresConfig& pg = c.Postgres;
  if (pg.UsageDataURL.empty() && !pg.UsageDataPassword.IsSet()) {
    pg.UsageDataURL = pg.URL;
    pg.UsageDataPassword = pg.Password;
  } else if (pg.UsageDataURL == pg.URL && !pg.UsageDataPassword.IsSet()) {
    pg.UsageDataPassword = pg.Password;
  }
  if (Error err = NotAPostgresAddress(pg.UsageDataURL, "Postgres.UsageDataURL")) return err;
  return ConfiguredAddress{pg.UsageDataURL, pg.UsageDataPassword.TryDecrypt(c.KeySource().Value()),
                           "Postgres.UsageDataURL"};
}

// The address as the driver is given it: "Unable to build a connection URL from SETTING: ..." (the
// usage-data address's message starts in lower case) when it cannot be parsed.
Result<std::string> TextOf(const Result<url::URL>& u, const ConfiguredAddress& configured) {
  if (!u) {
    const bool main = configured.setting == "Postgres.URL";
    return Errorf("{} a connection URL from {}: {}", main ? "Unable to build" : "unable to build", configured.setting,
                  u.error());
  }
  return u->String();
}

// The record of an address parsed once; libpq reads it once more for its own settings.
Result<PgAddress> RecordOf(url::URL u) {
  PgAddress out;
  out.text = u.String();
  out.schema = SchemaOf(u);
  Result<sql::PgConnConfig> settings = PgConfigOfURL(std::move(u));
  if (!settings) return settings.error();
  out.settings = std::move(*settings);
  if (auto p = out.settings.params.find("password"); p != out.settings.params.end()) out.password = p->second;
  return out;
}

}  // namespace

Result<std::string> ReplacePostgresPassword(std::string_view url, std::string_view password) {
  Result<url::URL> u = AddressWithPassword(url, password);
  if (!u) return u.error();
  return u->String();
}

Result<PgAddress> ReadPgAddress(const schema::TableSet& set, config::Configuration& c) {
  Result<ConfiguredAddress> configured = set.Name() == "main" ? MainAddress(c) : UsageDataAddress(c);
  if (!configured) return configured.error();
  Result<url::URL> u = AddressWithPassword(configured->url, configured->password);
  if (!u) return TextOf(u, *configured).error();
  return RecordOf(std::move(*u));
}

Result<PgAddress> PgAddressOfText(std::string_view conn_string) {
  if (conn_string.starts_with("postgres://") || conn_string.starts_with("postgresql://")) {
    if (Result<url::URL> u = url::Parse(conn_string)) return RecordOf(std::move(*u));
  }
  Result<sql::PgConnConfig> settings = sql::ParsePgConnString(conn_string);  // libpq's own message
  if (!settings) return settings.error();
  PgAddress out;
  out.text = std::string(conn_string);
  out.settings = std::move(*settings);
  if (auto p = out.settings.params.find("password"); p != out.settings.params.end()) out.password = p->second;
  return out;
}

Result<std::string> GetCoreConnectionString(std::string_view kind, const config::Configuration& c) {
  if (kind == sql::kPostgresDriver) {
    Result<ConfiguredAddress> configured = MainAddress(c);
    if (!configured) return configured.error();
    return TextOf(AddressWithPassword(configured->url, configured->password), *configured);
  }
  if (kind == sql::kSqliteDriver) return c.Sqlite.DbPath();
  return Errorf("unknown core database provider: {}", kind);
}

Result<std::string> GetMetricsConnectionString(std::string_view kind, config::Configuration& c) {
  if (kind == sql::kPostgresDriver) {
    Result<ConfiguredAddress> configured = UsageDataAddress(c);
    if (!configured) return configured.error();
    return TextOf(AddressWithPassword(configured->url, configured->password), *configured);
  }
  if (kind == sql::kSqliteDriver) return c.Sqlite.MetricsDbPath();
  return Errorf("unknown metrics database provider: {}", kind);
}

namespace {

schema::ConnectionStringFunc CoreFunc(std::shared_ptr<config::Configuration> c) {
  return [c = std::move(c)](std::string_view kind) { return GetCoreConnectionString(kind, *c); };
}
schema::ConnectionStringFunc MetricsFunc(std::shared_ptr<config::Configuration> c) {
  return [c = std::move(c)](std::string_view kind) { return GetMetricsConnectionString(kind, *c); };
}

}  // namespace

void InstallConnectionStringFuncs(std::shared_ptr<config::Configuration> c) {
  schema::MainTableSet().get_connection_string = CoreFunc(c);
  schema::MetricsTableSet().get_connection_string = MetricsFunc(std::move(c));
}

void EnsureConnectionStringFuncs(std::shared_ptr<config::Configuration> c) {
  if (!schema::MainTableSet().get_connection_string) schema::MainTableSet().get_connection_string = CoreFunc(c);
  if (!schema::MetricsTableSet().get_connection_string)
    schema::MetricsTableSet().get_connection_string = MetricsFunc(std::move(c));
}

std::string DbURI(std::string_view path, const config::Configuration& c) {
  std::string params = "_txlock=immediate&_pragma=foreign_keys(1)";
  if (c.Sqlite.WriteAheadLogging) params += "&_pragma=journal_mode('WAL')";
  if (c.Sqlite.BusyTimeout >= 0) params += fmt::format("&_pragma=busy_timeout({})", c.Sqlite.BusyTimeout);
  return fmt::format("file:{}?{}", path, params);
}

std::string FormatPgDbVersion(long long n) {
  long long major = n / 10000;
  long long minor = n > 99999 ? n % 10000 : (n % 10000) / 100;
  return fmt::format("{}.{}", major, minor);
}

namespace {

std::string Redacted(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    if (s.empty()) continue;
    text = text::ReplaceAll(text, s, "xxxxx");
    text = text::ReplaceAll(text, url::Escape(s, url::Encoding::kUserPassword), "xxxxx");
    text = text::ReplaceAll(text, url::QueryEscape(s), "xxxxx");
  }
  return text;
}

bool ChainHolds(const Error& err, const std::vector<std::string>& secrets) {
  if (Redacted(err.Message(), secrets) != err.Message()) return true;
  for (const Error& c : err.Causes())
    if (ChainHolds(c, secrets)) return true;
  return false;
}

}  // namespace

Error RedactSecrets(const Error& err, const std::vector<std::string>& secrets) {
  if (!err || !ChainHolds(err, secrets)) return err;
  return Error::New(Redacted(err.Message(), secrets));
}

std::vector<std::string> ConfiguredSecrets(const config::Configuration& c) {
  const auto& key = c.KeySource().Value();
  return {c.Postgres.Password.TryDecrypt(key), c.Postgres.UsageDataPassword.TryDecrypt(key)};
}

}  // namespace qv::connections
