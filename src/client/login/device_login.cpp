#include "client/login/device_login.h"

#include "client/login/pkce.h"
#include "client/login/seams.h"
#include "foundation/io/read_file.h"
#include "foundation/json/json.h"
#include "foundation/text/strings.h"

namespace qv::login {

namespace {

struct VerificationRecord {
  bool BrowserSuccess = false;
  std::string VerificationURI;
  std::string UserCode;

  QV_RECORD(VerificationRecord, QV_FIELD(BrowserSuccess, "browser_success", "-"),
            QV_FIELD(VerificationURI, "verification_uri", "-"), QV_FIELD(UserCode, "user_code", "-"))
};

}  // namespace

Result<std::string> exchangeToken(operations::AdminClient& client, const Session& session,
                                  const std::string& identity_token_file) {
  std::string identity_token;
  if (!identity_token_file.empty()) {
    Result<std::string> content = io::ReadSmallFile(session.ctx, identity_token_file);
    if (!content)
      return WrapMessage(content.error(), "error reading identity token file: " + content.error().Message());
    identity_token = std::string(text::TrimSpace(*content));
  } else {
    Result<std::string> got = directDevice(client, session);
    if (!got) return WrapMessage(got.error(), "error getting identity token: " + got.error().Message());
    identity_token = std::move(*got);
  }
  Result<operations::TokenExchangeResponse> exchanged = client.AuthDeviceTokenExchange(session.ctx, identity_token);
  if (!exchanged)
    return WrapMessage(exchanged.error(),
                       "error exchanging identity token for Vantor token: " + exchanged.error().Message());
  return exchanged->AccessToken;
}

Result<std::string> directDevice(operations::AdminClient& client, const Session& session) {
  Result<std::string> verifier = ProcessSeams().NewPKCEVerifier();
  if (!verifier) return WrapMessage(verifier.error(), "error generating PKCE verifier: " + verifier.error().Message());
  return directPKCE(client, session, NewPKCEChallenge(*verifier), *verifier);
}

Result<std::string> directPKCE(operations::AdminClient& client, const Session& session, const std::string& challenge,
                               const std::string& verifier) {
  Result<operations::DeviceAuthResponse> device = client.AuthDeviceInit(session.ctx, challenge);
  if (!device) return device.error();
  const std::string& open =
      device->VerificationURIComplete.empty() ? device->VerificationURI : device->VerificationURIComplete;
  BrowserStart browser = ProcessSeams().openUrl(open, OperatingSystemName());

  std::ostream& out = *session.out;
  if (session.output_format == "json") {
    Result<std::string> text =
        json::MarshalIndent(VerificationRecord{browser.started, device->VerificationURI, device->UserCode}, "", "  ");
    if (!text)
      return WrapMessage(text.error(),
                         "error marshalling verification URL and user code to JSON: " + text.error().Message());
    out << *text << "\n";
  } else {
    out << "Attempting to open the verification URL in the browser...\n";
    if (!browser.started) out << "Unable to open browser, manually open the link below and enter the code.\n";
    out << "\nPlease browse to " << device->VerificationURI << " and enter code " << device->UserCode << "\n";
  }
  out.flush();

  Result<operations::AccessTokenResponse> access = client.AuthDeviceComplete(session.ctx, verifier, device->DeviceCode);
  if (!access) return WrapMessage(access.error(), "error getting device access token: " + access.error().Message());
  return access->IDToken;
}

}  // namespace qv::login
