#include "store/connections/azure_token.h"

#include <curl/curl.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "config/configuration.h"
#include "foundation/url/escape.h"
#include "store/connections/connection_strings.h"

namespace qv::connections {
namespace {

size_t Append(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

Result<std::string> TokenSource::Token(const sync::Context& ctx) {
  std::lock_guard lock(mu_);
  if (!token_.empty() && std::chrono::steady_clock::now() + std::chrono::minutes(1) < expiry_) return token_;
  return Fetch(ctx);
}

Result<std::string> TokenSource::Fetch(const sync::Context& ctx) {
  if (Error err = ctx.Err()) return err;
  std::string body = "grant_type=client_credentials";
  body += "&client_id=" + url::QueryEscape(settings_->ClientID);
  body += "&client_secret=" + url::QueryEscape(settings_->ClientSecret);
  std::string scopes;
  for (const std::string& s : settings_->Scopes) scopes += (scopes.empty() ? "" : " ") + s;
  body += "&scope=" + url::QueryEscape(scopes);

  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Error::New("cannot start an HTTP request");
  std::string answer;
  char curl_error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl.get(), CURLOPT_URL, settings_->TokenURL.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, curl_error);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  long timeout_ms = 60000;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - sync::Clock::now()).count();
    timeout_ms = std::max<long>(1, static_cast<long>(left));
  }
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, timeout_ms);
  CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK) {
    return Errorf("Post \"{}\": {}", settings_->TokenURL, curl_error[0] ? curl_error : curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  nlohmann::json j = nlohmann::json::parse(answer, nullptr, false);
  if (status < 200 || status > 299) {
    std::string reason;
    if (j.is_object() && j.contains("error") && j["error"].is_string()) reason = ": " + j["error"].get<std::string>();
    return RedactSecrets(Errorf("oauth2: cannot fetch token: status {}{}", status, reason),
                         {settings_->ClientSecret});
  }
  if (!j.is_object() || !j.contains("access_token") || !j["access_token"].is_string() ||
      j["access_token"].get<std::string>().empty()) {
    return Error::New("oauth2: server response missing access_token");
  }
  token_ = j["access_token"].get<std::string>();
  long long expires_in = 3600;
  if (j.contains("expires_in")) {
    if (j["expires_in"].is_number_integer()) expires_in = j["expires_in"].get<long long>();
    else if (j["expires_in"].is_string()) expires_in = std::atoll(j["expires_in"].get<std::string>().c_str());
  }
  expiry_ = std::chrono::steady_clock::now() + std::chrono::seconds(expires_in);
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
