// Obtaining an API token without the user typing one: an identity token from a file, or from the
// device authorization flow in which the user approves the login in a browser, exchanged at the
// server for an API token.
#pragma once

#include <string>

#include "client/login/session.h"
#include "client/operations/admin_client.h"
#include "foundation/errors.h"

namespace qv::login {

// The API token for the identity token in the file at identity_token_file (its content without
// surrounding white space), or, when the path is empty, for one obtained by the device flow.
Result<std::string> exchangeToken(operations::AdminClient& client, const Session& session,
                                  const std::string& identity_token_file);
// The device flow with a fresh PKCE verifier; gives the identity token.
Result<std::string> directDevice(operations::AdminClient& client, const Session& session);
// The device flow with the given proof key: asks for a device code, sends the user to the
// verification address, then waits for the server's answer to the completion.
Result<std::string> directPKCE(operations::AdminClient& client, const Session& session, const std::string& challenge,
                               const std::string& verifier);

}  // namespace qv::login
