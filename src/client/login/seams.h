// The steps of the login that are reached through replaceable function values, one process-wide set,
// so that each can be exchanged as a whole: starting external programs, finding the home folder,
// the identity-token exchange, the Snowflake token, opening the browser and the PKCE verifier.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/login/browser.h"
#include "client/login/session.h"
#include "client/operations/admin_client.h"
#include "foundation/errors.h"

namespace qv::login {

// The replaceable steps; ScopedSeams exchanges the process's set for a test.
struct Seams {
  std::function<std::unique_ptr<commandExecutor>(std::string program, std::vector<std::string> args)> newCommand;
  std::function<Result<std::string>()> homeDir;
  // client, session, identity-token file path -> API token
  std::function<Result<std::string>(operations::AdminClient&, const Session&, const std::string&)> exchangeToken;
  // session, Snowflake connection name, address -> Snowflake token
  std::function<Result<std::string>(const Session&, const std::string&, const std::string&)> fetchSnowflakeToken;
  std::function<BrowserStart(const std::string& address, std::string_view os)> openUrl;
  std::function<Result<std::string>()> NewPKCEVerifier;
};

// The process's set, holding the real steps until something replaces one.
Seams& ProcessSeams();
// The real steps.
Seams DefaultSeams();

// Replaces the process's set for one scope (tests) and puts the previous one back.
class ScopedSeams {
 public:
  explicit ScopedSeams(Seams seams) : saved_(ProcessSeams()) { ProcessSeams() = std::move(seams); }
  ~ScopedSeams() { ProcessSeams() = std::move(saved_); }
  ScopedSeams(const ScopedSeams&) = delete;
  ScopedSeams& operator=(const ScopedSeams&) = delete;

 private:
  Seams saved_;
};

}  // namespace qv::login
