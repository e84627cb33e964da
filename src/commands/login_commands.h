// The login commands: login stores a token the user already has, once the server has accepted it;
// login sso obtains one through the identity provider. Both keep it in the user's token file for the
// server's address.
#pragma once

#include <string>

#include "client/connection/admin_client.h"
#include "client/http_client.h"
#include "client/login/session.h"
#include "foundation/errors.h"

namespace qv::commands {

// What a login reads of its process: where it prints and its context, the client set-up (address,
// skip flag), the environment, the terminal the token is typed at and --snowflake-connection.
struct LoginRun {
  login::Session session;
  connection::ClientSetup* setup = nullptr;
  client::EnvLookup env = client::ProcessEnv;
  int terminal_fd = 0;
  std::string snowflake_connection;
};

Error Login(const LoginRun& run);
Error LoginSso(const LoginRun& run);

}  // namespace qv::commands
