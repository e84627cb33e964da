// The user's Snowflake connections, read from the connection files that Snowflake's own tools keep:
// connections.toml (one table per connection) or config.toml (a "connections" table), searched in a
// fixed order of folders, with per-field overrides from the environment. Read anew on every call.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/http_client.h"
#include "foundation/errors.h"

namespace qv::keypair {

struct Connection {
  std::string Account;
  std::string User;
  std::string PrivateKeyFile;
  std::string Token;          // read, not used
  std::string Authenticator;  // read, not used
  std::string Role;
  std::string PrivateKeyPath;  // the older name of the key file's path
};

using Connections = std::map<std::string, Connection>;

// The file to read and whether it is a config.toml.
struct ConnectionsFile {
  std::string path;
  bool is_config_toml = false;
};

// The connection files as found through env; every call reads them anew.
class defaultConnections {
 public:
  // env gives SNOWFLAKE_HOME, XDG_CONFIG_HOME, HOME and the override variables.
  explicit defaultConnections(client::EnvLookup env = client::ProcessEnv) : env_(std::move(env)) {}

  Result<Connection> Get(const std::string& name) const;
  Result<Connections> List() const;
  Result<ConnectionsFile> connectionsPath() const;
  std::vector<std::string> findConfigDirs() const;

 private:
  client::EnvLookup env_;
};

Result<Connections> parseConnectionsToml(std::string_view text);
Result<Connections> parseConfigToml(std::string_view text);
// Every defined SNOWFLAKE_CONNECTIONS_<NAME>_<FIELD> replaces that field, even with empty text.
void applyEnvVarOverrides(Connections& connections, const client::EnvLookup& env);
// "SNOWFLAKE_CONNECTIONS_%s_%s" with both parts in upper case.
std::string envVarName(std::string_view connection, std::string_view field);

}  // namespace qv::keypair
