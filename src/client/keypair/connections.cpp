#include "client/keypair/connections.h"

#include <fmt/format.h>

#include "client/toml_reading.h"
#include "foundation/io/read_file.h"
#include "foundation/text/case.h"
#include "platform/files.h"

namespace qv::keypair {

namespace {

Error ReadConnection(const std::string& name, const toml::table& table, Connection& out) {
  struct Field {
    std::string_view key;
    std::string Connection::*member;
  };
  static constexpr Field kFields[] = {
      {"account", &Connection::Account},
      {"user", &Connection::User},
      {"private_key_file", &Connection::PrivateKeyFile},
      {"token", &Connection::Token},
      {"authenticator", &Connection::Authenticator},
      {"role", &Connection::Role},
      {"private_key_path", &Connection::PrivateKeyPath},
  };
  for (const Field& f : kFields) {
    const toml::node* n = client::FindTomlKey(table, f.key);
    if (!n) continue;
    const auto* s = n->as_string();
    if (!s) return client::TomlTypeError(*n, name + "." + std::string(f.key), "string");
    out.*f.member = s->get();
  }
  return {};
}

Result<Connections> ReadTables(const std::string& context, const toml::table& table) {
  Connections out;
  for (const auto& [key, value] : table) {
    const toml::table* t = value.as_table();
    if (!t) return client::TomlTypeError(value, context + std::string(key.str()), "table");
    Connection c;
    if (Error err = ReadConnection(std::string(key.str()), *t, c)) return err;
    out[std::string(key.str())] = std::move(c);
  }
  return out;
}

bool Exists(const std::string& path) {
  platform::FileStatus st;
  return !platform::Status(path, &st);
}

}  // namespace

Result<Connections> parseConnectionsToml(std::string_view text) {
  Result<toml::table> table = client::ParseToml(text);
  if (!table) return table.error();
  return ReadTables("", *table);
}

Result<Connections> parseConfigToml(std::string_view text) {
  Result<toml::table> table = client::ParseToml(text);
  if (!table) return table.error();
  const toml::node* n = client::FindTomlKey(*table, "connections");
  if (!n) return Connections();
  const toml::table* t = n->as_table();
  if (!t) return Error::New("toml: incompatible types: TOML value for \"connections\" is not a table");
  return ReadTables("connections.", *t);
}

std::string envVarName(std::string_view connection, std::string_view field) {
  return fmt::format("SNOWFLAKE_CONNECTIONS_{}_{}", text::ToUpper(connection), text::ToUpper(field));
}

void applyEnvVarOverrides(Connections& connections, const client::EnvLookup& env) {
  struct Field {
    std::string_view name;
    std::string Connection::*member;
  };
  static constexpr Field kFields[] = {
      {"Account", &Connection::Account},
      {"User", &Connection::User},
      {"Private_Key_File", &Connection::PrivateKeyFile},
      {"Token", &Connection::Token},
      {"Authenticator", &Connection::Authenticator},
      {"Private_Key_Path", &Connection::PrivateKeyPath},
      {"Role", &Connection::Role},
  };
  for (auto& [name, conn] : connections)
    for (const Field& f : kFields)
      if (std::optional<std::string> v = env(envVarName(name, f.name))) conn.*f.member = *v;
}

std::vector<std::string> defaultConnections::findConfigDirs() const {
  std::vector<std::string> dirs;
  auto set = [&](const char* name) -> std::string {
    std::optional<std::string> v = env_(name);
    return v ? *v : std::string();
  };
  std::string home = set("HOME");
  if (std::string v = set("SNOWFLAKE_HOME"); !v.empty()) dirs.push_back(v);
  if (!home.empty()) dirs.push_back(home + "/.snowflake");
  if (std::string v = set("XDG_CONFIG_HOME"); !v.empty()) dirs.push_back(v + "/snowflake");
  if (!home.empty()) dirs.push_back(home + "/AppData/Local/snowflake");
  return dirs;
}

Result<ConnectionsFile> defaultConnections::connectionsPath() const {
  std::vector<std::string> dirs = findConfigDirs();
  // Every folder is searched for a connections.toml before any config.toml counts.
  for (const std::string& d : dirs)
    if (Exists(d + "/connections.toml")) return ConnectionsFile{d + "/connections.toml", false};
  for (const std::string& d : dirs)
    if (Exists(d + "/config.toml")) return ConnectionsFile{d + "/config.toml", true};
  return Error::New("unable to find a connections.toml or config.toml");
}

Result<Connections> defaultConnections::List() const {
  Result<ConnectionsFile> file = connectionsPath();
  if (!file) return file.error();
  Result<std::string> text = io::ReadSmallFile(sync::Background(), file->path, {.regular_only = true});
  if (!text) return text.error();
  Result<Connections> conns = file->is_config_toml ? parseConfigToml(*text) : parseConnectionsToml(*text);
  if (!conns) return conns.error();
  for (auto& [name, c] : *conns)
    if (c.PrivateKeyFile.empty() && !c.PrivateKeyPath.empty()) c.PrivateKeyFile = c.PrivateKeyPath;
  applyEnvVarOverrides(*conns, env_);
  return conns;
}

Result<Connection> defaultConnections::Get(const std::string& name) const {
  Result<Connections> all = List();
  if (!all) return all.error();
  auto it = all->find(name);
  if (it == all->end()) return Error::New("connection " + name + " not found");
  return it->second;
}

}  // namespace qv::keypair
