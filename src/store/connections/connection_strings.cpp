#include "store/connections/connection_strings.h"

#include <fmt/format.h>

#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/url/escape.h"
#include "foundation/url/url.h"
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
}  // namespace

Result<std::string> ReplacePostgresPassword(std::string_view url, std::string_view password) {
  Result<url::URL> u = url::Parse(WithoutPlaceholder(url));
  if (!u) return Error::New("The URL cannot be parsed");
  if (!password.empty()) {
    std::string user = u->User ? u->User->username : "";
    u->User = url::Userinfo{user, std::string(password)};
  }
  return u->String();
}

Result<std::string> GetCoreConnectionString(std::string_view kind, const config::Configuration& c) {
  if (kind == sql::kPostgresDriver) {
    if (Error err = NotAPostgresAddress(c.Postgres.URL, "Postgres.URL")) return err;
    std::string password = c.Postgres.Password.TryDecrypt(c.KeySource().Value());
    Result<std::string> s = ReplacePostgresPassword(c.Postgres.URL, password);
    if (!s) return Errorf("Unable to build a connection URL from Postgres.URL: {}", s.error());
    return s;
  }
  if (kind == sql::kSqliteDriver) return c.Sqlite.DbPath();
  return Errorf("unknown core database provider: {}", kind);
}

Result<std::string> GetMetricsConnectionString(std::string_view kind, config::Configuration& c) {
  if (kind == sql::kPostgresDriver) {
    config::PostgresConfig& pg = c.Postgres;
    if (pg.UsageDataURL.empty() && !pg.UsageDataPassword.IsSet()) {
      pg.UsageDataURL = pg.URL;
      pg.UsageDataPassword = pg.Password;
    } else if (pg.UsageDataURL == pg.URL && !pg.UsageDataPassword.IsSet()) {
      pg.UsageDataPassword = pg.Password;
    }
    if (Error err = NotAPostgresAddress(pg.UsageDataURL, "Postgres.UsageDataURL")) return err;
    std::string password = pg.UsageDataPassword.TryDecrypt(c.KeySource().Value());
    Result<std::string> s = ReplacePostgresPassword(pg.UsageDataURL, password);
    if (!s) return Errorf("unable to build a connection URL from Postgres.UsageDataURL: {}", s.error());
    return s;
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

std::string GetDbSchema(const schema::TableSet& set, const config::Configuration& c) {
  std::string raw = c.Postgres.URL;
  if (set.Name() != "main" && !c.Postgres.UsageDataURL.empty()) raw = c.Postgres.UsageDataURL;
  Result<url::URL> u = url::Parse(WithoutPlaceholder(raw));
  if (!u) return "";
  url::Values q = u->Query();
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
