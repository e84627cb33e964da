// Keeping the token a login obtained: the address's entry of the user's token file, then the
// file's path printed in the chosen output format.
#pragma once

#include <string>

#include "client/login/session.h"
#include "foundation/errors.h"

namespace qv::login {

// auth_type is "classic", "sso" or "snowflake"; a "snowflake" entry needs an address of a
// Snowflake domain and the connection's name.
Error writeTokenToFile(const Session& session, const std::string& address, const std::string& token,
                       const std::string& auth_type, const std::string& connection_name);

// The Snowflake token that a Snowflake-hosted server's gateway takes as proxy token, from the named
// connection of the user's Snowflake connection files.
Result<std::string> fetchSnowflakeToken(const Session& session, const std::string& connection_name,
                                        const std::string& address);

}  // namespace qv::login
