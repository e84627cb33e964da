#include "store/connections/pg_settings.h"

#include <libpq-fe.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/url/url.h"

namespace qv::connections {
namespace {

const std::set<std::string>& LibpqKeywords() {
  static const std::set<std::string> keywords = [] {
    std::set<std::string> out;
    PQconninfoOption* opts = PQconndefaults();
    for (PQconninfoOption* o = opts; o && o->keyword; ++o) out.insert(o->keyword);
    if (opts) PQconninfoFree(opts);
    return out;
  }();
  return keywords;
}

// A value inside "options": blanks and backslashes are escaped with a backslash.
std::string OptionValue(std::string_view v) {
  std::string out;
  for (char ch : v) {
    if (ch == ' ' || ch == '\\') out += '\\';
    out += ch;
  }
  return out;
}

}  // namespace

Result<sql::PgConnConfig> PgConfigOfURL(url::URL u) {
  url::Values query = u.Query();
  std::vector<std::string> settings;
  url::Values kept;
  for (const auto& [key, values] : query) {
    for (const std::string& v : values) {
      if (LibpqKeywords().count(key)) kept.Add(key, v);
      else settings.push_back("-c " + OptionValue(key) + "=" + OptionValue(v));
    }
  }
  if (!settings.empty()) u.RawQuery = kept.Encode();
  Result<sql::PgConnConfig> parsed = sql::ParsePgConnString(u.String());
  if (!parsed) return parsed;
  std::string& options = parsed->params["options"];
  for (const std::string& s : settings) options += (options.empty() ? "" : " ") + s;
  if (options.empty()) parsed->params.erase("options");
  return parsed;
}

Result<sql::PgConnConfig> ParsePgConnString(std::string_view conn_string) {
  if (!conn_string.starts_with("postgres://") && !conn_string.starts_with("postgresql://"))
    return sql::ParsePgConnString(conn_string);
  Result<url::URL> u = url::Parse(conn_string);
  if (!u) return sql::ParsePgConnString(conn_string);  // libpq's own message
  return PgConfigOfURL(std::move(*u));
}

}  // namespace qv::connections
