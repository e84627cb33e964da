#include "store/connections/azure_token.h"

#include <algorithm>
#include <cstdlib>

#include "config/configuration.h"
#include "foundation/json/json.h"
#include "foundation/url/url.h"
#include "foundation/url/values.h"
#include "store/connections/connection_strings.h"

namespace qv::connections {
namespace {

// The token's lifetime in seconds, which endpoints write as a number or as a string of digits.
struct ExpiresIn {
  long long seconds = 3600;
  Error ReadJSON(const json::Node& n) {
    if (n.kind() == json::Kind::kNumber) seconds = std::atoll(std::string(n.number()).c_str());
    else if (n.kind() == json::Kind::kString) seconds = std::atoll(n.string().c_str());
    return {};
  }
  void WriteJSON(json::Writer& w) const { json::Write(w, seconds); }
};

struct TokenAnswer {
  std::string access_token;
  std::string error;
  ExpiresIn expires_in;
  QV_RECORD(TokenAnswer, QV_FIELD(access_token, "access_token", ""), QV_FIELD(error, "error", ""),
            QV_FIELD(expires_in, "expires_in", ""))
};

}  // namespace

Result<std::string> TokenSource::Token(const sync::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!token_.empty() && std::chrono::steady_clock::now() + std::chrono::minutes(1) < expiry_) return token_;
  return Fetch(ctx);
}

Result<std::string> TokenSource::Fetch(const sync::Context& ctx) {
  if (Error err = ctx.Err()) return err;
  std::string scopes;
  for (const std::string& s : settings_->Scopes) scopes += (scopes.empty() ? "" : " ") + s;
  url::Values form;
  form.Set("grant_type", "client_credentials");
  form.Set("client_id", settings_->ClientID);
  form.Set("client_secret", settings_->ClientSecret);
  form.Set("scope", scopes);
  std::string body = form.Encode();

  http::Request req;
  req.method = "POST";
  req.url = settings_->TokenURL;
  req.header.Set("Content-Type", "application/x-www-form-urlencoded");
  req.body = http::Body::Borrowed(body);
  req.timeout = std::chrono::seconds(60);
  if (auto deadline = ctx.Deadline())
    req.timeout = std::max(std::chrono::milliseconds(1),
                           std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - sync::Clock::now()));
  std::string prefix = "Post \"" + url::HidePasswordInText(settings_->TokenURL) + "\": ";
  Result<http::Exchange> done = session_.Perform(ctx, req);
  if (!done) return Error::New(prefix + done.error().Message());
  if (done->failure == http::Failure::kCancelled) return Error::New(prefix + ctx.Err().Message());
  if (!done->ok()) return Error::New(prefix + done->Cause());

  int status = done->response.status;
  TokenAnswer answer;
  IgnoreError(json::Unmarshal(done->response.body, answer), "a malformed answer shows as the fields it lacks");
  if (status < 200 || status > 299) {
    std::string reason = answer.error.empty() ? "" : ": " + answer.error;
    return RedactSecrets(Errorf("oauth2: cannot fetch token: status {}{}", status, reason),
                         {settings_->ClientSecret});
  }
  if (answer.access_token.empty()) return Error::New("oauth2: server response missing access_token");
  token_ = answer.access_token;
  expiry_ = std::chrono::steady_clock::now() + std::chrono::seconds(answer.expires_in.seconds);
  return token_;
}

BeforeConnect MaybeUpdateBeforeConnect(std::shared_ptr<const config::AzureClientSettings> client) {
  if (!client) return nullptr;
  auto source = std::make_shared<TokenSource>(std::move(client));
  return [source](const sync::Context& ctx, std::map<std::string, std::string>& params) -> Error {
    // The connection's context bounds the request, so an interrupt does not wait for the endpoint.
    Result<std::string> token = source->Token(ctx);
    if (!token) return Wrap(token.error(), "unable to acquire Azure credentials");
    params["password"] = *token;
    return {};
  };
}

}  // namespace qv::connections
