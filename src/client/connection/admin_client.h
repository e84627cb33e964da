// The process's one client of the repository server: remote over HTTP(S) when an address is given
// (option or VANTOR_ADDRESS), else the server on this host over its local socket. The remote client's
// credentials come from VANTOR_TOKEN, else from the user's token file, where an entry of a
// Snowflake-hosted server also yields a fresh Snowflake proxy token each time a client is built.
//
// Handed out as a shared client record (RemoteClient and DomainSocketClient are both one QUVOClient);
// the table of server operations is reached through it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/connection/global_options.h"
#include "client/http_client.h"
#include "client/quvo_client.h"
#include "foundation/errors.h"

namespace qv::connection {

using AdminClientPtr = std::shared_ptr<const client::QUVOClient>;

// What building a client reads besides the global options; tests replace it.
struct ClientSources {
  client::EnvLookup env = client::ProcessEnv;
  // The Snowflake access token for a token-file entry: connection name, server address.
  std::function<Result<std::string>(const std::string&, const std::string&)> snowflake_token;
  std::string version;  // empty: the program's release
};

// Builds and keeps the process's client from the global options and the sources above.
class ClientSetup {
 public:
  explicit ClientSetup(GlobalOptions& options, ClientSources sources = {});

  // The kept client, built on first use. A failed build keeps nothing: the next call builds again.
  // Once a client is kept, skip_verify of later calls changes nothing.
  Result<AdminClientPtr> GetAdminClient(bool skip_verify);
  Result<AdminClientPtr> tryGetAdminClientWithRemote(bool skip_verify);
  // A new client: remote when allow_remote and the remote address is not empty, else local.
  Result<AdminClientPtr> newAdminClient(bool allow_remote, bool skip_verify);

  // --address, else VANTOR_ADDRESS, without any trailing "/"; empty in local mode.
  std::string GetRemoteAddr() const;
  bool IsRemote() const { return !GetRemoteAddr().empty(); }

  // The kept client when there is one; otherwise a remote client of GetRemoteAddr with exactly these
  // tokens, which is not kept. Neither the environment's tokens nor the token file are read.
  AdminClientPtr GetRemoteClient(const std::string& token, const std::string& proxy_token);

  // Lets go of the kept client, whose connections close once no caller holds it; the next
  // GetAdminClient builds another.
  void EndClient() { client_.reset(); }

  Result<AdminClientPtr> newRemoteAdminClient(const std::string& address, bool skip_verify);
  // Aborts the program with "no configuration" when none is installed.
  Result<AdminClientPtr> newDomainAdminClient();

 private:
  AdminClientPtr Remote(const std::string& address, std::string token, std::string proxy_token, bool skip_verify) const;

  GlobalOptions& options_;
  ClientSources sources_;
  AdminClientPtr client_;
};

// The transports of the two clients: the remote one has only its overall time-out; the local socket's
// also limits the dial (30 s) and a TLS handshake (10 s).
client::TransportOptions RemoteTransport(client::EnvLookup env, bool skip_verify);
client::TransportOptions DomainSocketTransport(client::EnvLookup env);

// The process's set-up over Globals() and the process environment, and its operations.
ClientSetup& ProcessClientSetup();
Result<AdminClientPtr> GetAdminClient(bool skip_verify);
std::string GetRemoteAddr();
bool IsRemote();
AdminClientPtr GetRemoteClient(const std::string& token, const std::string& proxy_token);
// Closes the process's client and its connections. A program calls it before main returns: the TLS
// library's own exit handler runs ahead of the destructors of static objects made before the library
// started, and a connection closed after it would draw the random bytes of its closing record from
// freed state.
void EndProcessClient();

}  // namespace qv::connection
