// login and login sso.
#include "commands/login_commands.h"

#include "client/login/seams.h"
#include "client/login/secret_prompt.h"
#include "client/login/store_token.h"
#include "client/operations/admin_client.h"
#include "commands/process.h"
#include "commands/registration.h"

namespace qv::commands {

namespace {

constexpr std::string_view kNoAddress =
    "either the --address flag or VANTOR_ADDRESS environment variable must be set to authenticate";

// An unset variable and one set to an empty string both give "", so the callers below treat them
// alike.
std::string Env(const client::EnvLookup& env, const std::string& name) { return env(name).value_or(""); }

// The proxy token and the kind of entry: a Snowflake token for --snowflake-connection, otherwise
// VANTOR_PROXY_TOKEN and the given kind.
struct Proxy {
  std::string token, auth_type;
};
// A Snowflake token is fetched for the given server address, and a failed fetch ends the login;
// there is no fallback to VANTOR_PROXY_TOKEN. The value of otherwise is used only without a
// connection name, since a Snowflake login is always marked "snowflake".
Result<Proxy> ChooseProxy(const LoginRun& run, const std::string& address, std::string otherwise) {
  if (run.snowflake_connection.empty()) return Proxy{Env(run.env, "VANTOR_PROXY_TOKEN"), std::move(otherwise)};
  Result<std::string> token = login::ProcessSeams().fetchSnowflakeToken(run.session, run.snowflake_connection, address);
  if (!token) return token.error();
  return Proxy{std::move(*token), "snowflake"};
}

// The flags of login and login sso both write to this one string. Being static, it keeps its
// address for as long as the flags refer to it.
std::string& SnowflakeConnection() {
  static std::string name;
  return name;
}

// Called when a command runs, after the flags are parsed, because it copies the connection name.
// The session points to the command's output stream, so the result must not outlive cmd. The
// environment and the terminal keep the defaults of LoginRun.
LoginRun ProcessRun(cli::Command& cmd) {
  LoginRun run;
  run.session = login::Session{Ctx(), &cmd.Out(), Globals().output_format};
  run.setup = &connection::ProcessClientSetup();
  run.snowflake_connection = SnowflakeConnection();
  return run;
}

Error runLogin(cli::Command& cmd, const cli::Args&) { return Login(ProcessRun(cmd)); }
Error runLoginSso(cli::Command& cmd, const cli::Args&) { return LoginSso(ProcessRun(cmd)); }

}  // namespace

// The order matters: the token is found first, then the proxy token, then the server is asked to
// verify, and the write to the token file comes last. Any earlier failure returns before that
// write.
Error Login(const LoginRun& run) {
  const std::string address = run.setup->GetRemoteAddr();
  if (address.empty()) return Error::New(std::string(kNoAddress));
  std::ostream& out = *run.session.out;

  std::string token = Env(run.env, "VANTOR_TOKEN");
  if (!token.empty()) {
    out << "Token already exists in VANTOR_TOKEN environment variable. Storing this token.\n";
  } else {
    // The prompt has no newline, so without the flush it could stay in the buffer while the read
    // below waits for the user.
    out << "Enter your token: " << std::flush;
    Result<std::string> typed = login::ReadSecretLine(run.session.ctx, run.terminal_fd);
    if (!typed) return typed.error();
    token = std::move(*typed);
    out << "\n";
  }
  // Shows the message before the requests that follow, which may take a while.
  out.flush();

  Result<Proxy> proxy = ChooseProxy(run, address, "classic");
  if (!proxy) return proxy.error();
  auto client = operations::NewAdminClient(*run.setup->GetRemoteClient(token, proxy->token));
  Result<operations::VerifyAuth> verified = client->VerifyAuth(run.session.ctx);
  if (!verified) return verified.error();
  // The kind of entry is stored along with the token: "classic" here unless a Snowflake connection
  // was named. Without one the connection name passed on is empty.
  return login::writeTokenToFile(run.session, address, token, proxy->auth_type, run.snowflake_connection);
}

Error LoginSso(const LoginRun& run) {
  const std::string address = run.setup->GetRemoteAddr();
  if (address.empty()) return Error::New(std::string(kNoAddress));
  Result<Proxy> proxy = ChooseProxy(run, address, "sso");
  if (!proxy) return proxy.error();
  // There is no user token yet, so the client starts with an empty one and carries just the proxy
  // token, if any. The exchange below runs over this client and yields the token that is stored.
  auto client = operations::NewAdminClient(*run.setup->GetRemoteClient("", proxy->token));
  Result<std::string> token =
      login::ProcessSeams().exchangeToken(*client, run.session, Env(run.env, "VANTOR_IDENTITY_TOKEN_FILE"));
  if (!token) return token.error();
  return login::writeTokenToFile(run.session, address, *token, proxy->auth_type, run.snowflake_connection);
}

void RegisterLoginCommands(CommandTree& tree) {
  const std::string usage = "Snowflake connection name for Quorvel Snowflake authentication";
  cli::Command& login = tree.At("login");
  login.run = runLogin;
  login.example = "  quvo login\n  quvo login --snowflake-connection my-snowflake-conn\n";
  login.Flags().String(&SnowflakeConnection(), "snowflake-connection", 0, "", usage);

  cli::Command& sso = tree.At("login sso");
  sso.run = runLoginSso;
  sso.example = "  quvo login sso\n  quvo login sso --snowflake-connection my-snowflake-conn\n";
  sso.Flags().String(&SnowflakeConnection(), "snowflake-connection", 0, "", usage);
}

}  // namespace qv::commands
