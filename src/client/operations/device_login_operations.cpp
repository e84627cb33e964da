// The device login: the device authorization with the PKCE challenge, the completion with the
// verifier (answered when the user has decided), and the exchange of the identity token for an API
// token. Each is a form POST whose failures pass unchanged; the answer is the body's first JSON value.
#include "client/operations/quvo_admin_client.h"
#include "foundation/json/json.h"
#include "foundation/url/values.h"

namespace qv::operations {

using client::Body;
using client::Call;
using client::OnTransport;

namespace {

// The first JSON value of text, as a stream decoder reads it: what follows a complete object or
// array is not looked at. The reader only parses whole documents, so it is handed the text up to
// the bracket that closes the first one; anything else is parsed whole.
std::string_view FirstValueText(std::string_view text) {
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || (text[i] != '{' && text[i] != '[')) return text;
  int depth = 0;
  bool in_string = false, escaped = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return text.substr(0, i + 1);
    }
  }
  return text;
}

template <class T>
Result<T> PostForm(const client::QUVOClient& c, const Ctx& ctx, std::string path, const url::Values& form) {
  Call call{"POST", std::move(path), {}, client::FormBody(form)};
  call.on_transport = OnTransport::kUnchanged;
  Result<client::Response> resp = client::Send(c, ctx, call);
  if (!resp) return resp.error();
  if (Error err = client::CheckStatus(call, *resp)) return err;
  Result<std::string> body = resp->ReadBody();
  if (!body) return body.error();
  T out{};
  if (Error err = json::Unmarshal(FirstValueText(*body), out)) return err;
  return out;
}

}  // namespace

Result<DeviceAuthResponse> QUVOAdminClient::AuthDeviceInit(const Ctx& ctx, const std::string& challenge) {
  Result<DeviceAuthResponse> r = PostForm<DeviceAuthResponse>(
      client_, ctx, "/device", url::Values{{"code_challenge", {challenge}}, {"code_challenge_method", {"S256"}}});
  if (r && r->VerificationURI.empty()) r->VerificationURI = r->VerificationURL;
  return r;
}

Result<AccessTokenResponse> QUVOAdminClient::AuthDeviceComplete(const Ctx& ctx, const std::string& verifier,
                                                                const std::string& device_code) {
  return PostForm<AccessTokenResponse>(client_, ctx, "/device_access",
                                       url::Values{{"code_verifier", {verifier}}, {"device_code", {device_code}}});
}

Result<TokenExchangeResponse> QUVOAdminClient::AuthDeviceTokenExchange(const Ctx& ctx,
                                                                       const std::string& identity_token) {
  return PostForm<TokenExchangeResponse>(
      client_, ctx, "/token",
      url::Values{{"grant_type", {"urn:ietf:params:oauth:grant-type:token-exchange"}},
                  {"subject_token", {identity_token}},
                  {"subject_token_type", {"urn:ietf:params:oauth:token-type:id_token"}}});
}

}  // namespace qv::operations
