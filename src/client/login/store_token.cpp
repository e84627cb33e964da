#include "client/login/store_token.h"

#include "client/connection/token_file.h"
#include "client/keypair/generate_token.h"
#include "client/keypair/snowflake_domains.h"
#include "client/login/seams.h"
#include "foundation/json/json.h"

namespace qv::login {

namespace {

struct SavedFileRecord {
  std::string Path;

  QV_RECORD(SavedFileRecord, QV_FIELD(Path, "path", "-"))
};

}  // namespace

Error writeTokenToFile(const Session& session, const std::string& address, const std::string& token,
                       const std::string& auth_type, const std::string& connection_name) {
  Result<std::string> home = ProcessSeams().homeDir();
  if (!home) return WrapMessage(home.error(), "unable to determine home directory: " + home.error().Message());
  Result<connection::TokenFileData> file = connection::LoadTokenFile(*home);
  if (!file) return file.error();

  if (auth_type == "snowflake") {
    if (!keypair::IsSnowflakeAddress(address))
      return Error::New("the Snowflake connection can only be created with valid Snowflake domains: " +
                        keypair::SnowflakeDomainList());
    if (connection_name.empty())
      return Error::New("the Snowflake connection name is required for Snowflake connections");
  }
  if (Error err = file->SetConnection(address, token, auth_type, connection_name))
    return WrapMessage(err, "unable to set connection in token file: " + err.Message());
  if (Error err = file->Save()) return WrapMessage(err, "unable to save token file: " + err.Message());

  std::ostream& out = *session.out;
  if (session.output_format == "human") {
    out << "JQD token saved to " << file->Path << "\n";
  } else if (session.output_format == "json") {
    Result<std::string> text = json::MarshalIndent(SavedFileRecord{file->Path}, "", "  ");
    if (!text) return WrapMessage(text.error(), "error marshalling token file path to JSON: " + text.error().Message());
    out << *text << "\n";
  }
  out.flush();
  return {};
}

Result<std::string> fetchSnowflakeToken(const Session& session, const std::string& connection_name,
                                        const std::string& address) {
  if (!keypair::IsSnowflakeAddress(address))
    return Error::New("the --snowflake-connection flag can only be used with valid Snowflake domains: " +
                      keypair::SnowflakeDomainList());
  Result<std::string> token = keypair::GenerateSnowflakeToken(session.ctx, connection_name, address);
  if (!token) return WrapMessage(token.error(), "unable to generate Snowflake token: " + token.error().Message());
  return token;
}

}  // namespace qv::login
