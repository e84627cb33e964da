#include "client/connection/admin_client.h"


#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "client/connection/token_file.h"
#include "client/keypair/generate_token.h"
#include "config/loading.h"
#include "foundation/io/read_file.h"
#include "foundation/project/build_identity.h"
#include "foundation/sync/context.h"
#include "foundation/url/url.h"
#include "platform/files.h"
#include "platform/network.h"

namespace qv::connection {

namespace {

constexpr std::string_view kSnowflake = "snowflake";

std::string Env(const client::EnvLookup& env, const std::string& name) { return env(name).value_or(""); }

}  // namespace

ClientSetup::ClientSetup(GlobalOptions& options, ClientSources sources)
    : options_(options), sources_(std::move(sources)) {
  if (!sources_.snowflake_token) {
    client::EnvLookup env = sources_.env;
    sources_.snowflake_token = [env](const std::string& connection, const std::string& address) {
      keypair::ExchangeOptions exchange;
      exchange.env = env;
      return keypair::GenerateSnowflakeToken(sync::Background(), connection, address, std::move(exchange));
    };
  }
  if (sources_.version.empty()) sources_.version = std::string(project::Version);
}

Result<AdminClientPtr> ClientSetup::GetAdminClient(bool skip_verify) {
  return tryGetAdminClientWithRemote(skip_verify);
}

Result<AdminClientPtr> ClientSetup::tryGetAdminClientWithRemote(bool skip_verify) {
  if (client_) return client_;
  Result<AdminClientPtr> built = newAdminClient(true, skip_verify);
  if (built) client_ = *built;
  return built;
}

Result<AdminClientPtr> ClientSetup::newAdminClient(bool allow_remote, bool skip_verify) {
  std::string address = GetRemoteAddr();
  if (allow_remote && !address.empty()) return newRemoteAdminClient(address, skip_verify);
  return newDomainAdminClient();
}

std::string ClientSetup::GetRemoteAddr() const {
  std::string address = Env(sources_.env, "VANTOR_ADDRESS");
  if (!options_.address.empty()) address = options_.address;
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

AdminClientPtr ClientSetup::GetRemoteClient(const std::string& token, const std::string& proxy_token) {
  if (client_) return client_;
  return Remote(GetRemoteAddr(), token, proxy_token, options_.insecure_skip_verify);
}

Result<AdminClientPtr> ClientSetup::newRemoteAdminClient(const std::string& address, bool skip_verify) {
  std::string token = Env(sources_.env, "VANTOR_TOKEN");
  std::string snowflake_proxy_token;
  if (token.empty()) {
    Result<std::string> home = UserHomeDir(sources_.env);
    if (!home) return Wrap(home.error(), "unable to determine home directory");
    const std::string file = TokenFilePath(*home);
    platform::FileStatus st;
    if (Error err = platform::Status(file, &st)) {
      if (!IsNotExist(err)) return Wrap(err, "unable to stat token file");
    } else {
      Result<std::vector<authConnection>> entries = ReadTokenFileEntries(file);
      if (!entries) return entries.error();
      TokenFileData data = newTokenFileData(file);
      data.Connections = std::move(*entries);
      if (const authConnection* entry = data.FindConnectionData(address)) {
        token = entry->Token;
        if (entry->AuthType == kSnowflake) {
          Result<std::string> generated = sources_.snowflake_token(entry->SnowflakeConnection, address);
          if (!generated)
            return WrapMessage(generated.error(), "unable to generate Snowflake token for address " +
                                                      url::HidePasswordInText(address) + " with connection " +
                                                      entry->SnowflakeConnection + ": " + generated.error().Message());
          snowflake_proxy_token = *generated;
        }
      }
    }
  }
  if (token.empty())
    return Error::New(
        "The VANTOR_TOKEN environment variable is not set. Please set this variable or login with `quvo login` to "
        "use remote authentication.");
  std::string proxy_token =
      !snowflake_proxy_token.empty() ? snowflake_proxy_token : Env(sources_.env, "VANTOR_PROXY_TOKEN");
  return Remote(address, std::move(token), std::move(proxy_token), skip_verify);
}

Result<AdminClientPtr> ClientSetup::newDomainAdminClient() {
  std::shared_ptr<config::Configuration> cfg = config::GetConfig();
  if (!cfg) {
    std::fputs("no configuration\n", stderr);
    std::abort();
  }
  const std::string socket = cfg->Server.GetSockFilePath();
  // The server's socket lives in its Linux layout; a Windows build works against remote servers only.
  if (!platform::kReachesLocalServer)
    return Error::New("Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the "
                      "correct configuration?");
  platform::FileStatus st;
  if (Error err = platform::Status(socket, &st))
    return WrapMessage(err,
                       "Could not contact the Brenn Vantor server. Is the dravik service running? Are you using the "
                       "correct configuration?");
  return std::make_shared<const client::QUVOClient>(
      client::NewDomainSocketQUVOClient(socket, sources_.version, DomainSocketTransport(sources_.env)));
}

AdminClientPtr ClientSetup::Remote(const std::string& address, std::string token, std::string proxy_token,
                                   bool skip_verify) const {
  return std::make_shared<const client::QUVOClient>(client::NewRemoteQUVOClient(
      address, std::move(token), std::move(proxy_token), sources_.version, RemoteTransport(sources_.env, skip_verify)));
}

client::TransportOptions RemoteTransport(client::EnvLookup env, bool skip_verify) {
  client::TransportOptions transport;
  transport.env = std::move(env);
  transport.insecure_skip_verify = skip_verify;
  transport.timeout = std::chrono::seconds(600);
  // The overall time-out bounds the dial and the handshakes too: a server that takes the connection
  // and never completes the handshake fails after it.
  transport.connect_timeout = std::chrono::milliseconds(0);
  transport.tls_handshake_timeout = std::chrono::milliseconds(0);
  return transport;
}

client::TransportOptions DomainSocketTransport(client::EnvLookup env) {
  client::TransportOptions transport;
  transport.env = std::move(env);
  transport.timeout = std::chrono::seconds(600);
  transport.connect_timeout = std::chrono::seconds(30);
  transport.tls_handshake_timeout = std::chrono::seconds(10);
  return transport;
}

ClientSetup& ProcessClientSetup() {
  static ClientSetup setup(Globals());
  return setup;
}

Result<AdminClientPtr> GetAdminClient(bool skip_verify) { return ProcessClientSetup().GetAdminClient(skip_verify); }
std::string GetRemoteAddr() { return ProcessClientSetup().GetRemoteAddr(); }
bool IsRemote() { return ProcessClientSetup().IsRemote(); }
AdminClientPtr GetRemoteClient(const std::string& token, const std::string& proxy_token) {
  return ProcessClientSetup().GetRemoteClient(token, proxy_token);
}
void EndProcessClient() { ProcessClientSetup().EndClient(); }

}  // namespace qv::connection
