#include "client/login/seams.h"

#include "client/connection/token_file.h"
#include "client/login/device_login.h"
#include "client/login/pkce.h"
#include "client/login/store_token.h"

namespace qv::login {

Seams DefaultSeams() {
  Seams s;
  s.newCommand = [](std::string program, std::vector<std::string> args) {
    return NewProcessCommand(std::move(program), std::move(args));
  };
  s.homeDir = [] { return connection::UserHomeDir(); };
  s.exchangeToken = exchangeToken;
  s.fetchSnowflakeToken = fetchSnowflakeToken;
  s.openUrl = openUrl;
  s.NewPKCEVerifier = [] { return NewPKCEVerifierFrom(SecureRandomFill); };
  return s;
}

Seams& ProcessSeams() {
  static Seams seams = DefaultSeams();
  return seams;
}

}  // namespace qv::login
