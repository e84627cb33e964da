// Test helper: a fresh default configuration for one test, handed to the store's openings and
// connection strings, and the throw-away cluster's connection settings in the URL form the store reads.
#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>

#include "config/configuration.h"
#include "store/connections/connection_strings.h"
#include "store/connections/db_conn.h"

namespace qv::connections::testing {

// Owns the fresh configuration of one test, with the store's connection-string functions installed.
class ScopedConfig {
 public:
  ScopedConfig() : c_(std::make_shared<config::Configuration>(config::NewDefaultConfiguration())) {
    InstallConnectionStringFuncs(c_);
  }
  config::Configuration* operator->() const { return c_.get(); }
  config::Configuration& operator*() const { return *c_; }
  const std::shared_ptr<config::Configuration>& get() const { return c_; }
  // Opening options that read this configuration.
  OpenOptions Options() const {
    OpenOptions o;
    o.config = c_;
    return o;
  }

 private:
  std::shared_ptr<config::Configuration> c_;
};

// libpq's reading of a connection string, keyword to value; empty on a parse failure.
inline std::map<std::string, std::string> PgParams(const std::string& conninfo) {
  std::map<std::string, std::string> out;
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
  if (!opts) {
    if (err) PQfreemem(err);
    return out;
  }
  for (PQconninfoOption* o = opts; o->keyword; ++o)
    if (o->val) out[o->keyword] = o->val;
  PQconninfoFree(opts);
  return out;
}

// "postgresql://USER@localhost:PORT/DB?host=DIR" for a key=value connection string whose host is a
// socket folder, or "postgresql://USER@HOST:PORT/DB" for a TCP host.
inline std::string PgUrl(const std::string& conninfo, const std::string& dbname, const std::string& user = "") {
  auto p = PgParams(conninfo);
  std::string host = p["host"];
  std::string u = user.empty() ? p["user"] : user;
  if (!host.empty() && host[0] == '/')
    return "postgresql://" + u + "@localhost:" + p["port"] + "/" + dbname + "?host=" + host;
  return "postgresql://" + u + "@" + host + ":" + p["port"] + "/" + dbname;
}

}  // namespace qv::connections::testing
