// The answers of the device login: the device authorization (RFC 8628), the access token answer
// with its OpenID Connect identity token (RFC 6749 5.1) and the token exchange (RFC 8693), with the
// keys the standards give them.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/record.h"

namespace qv::operations {

// The answer that starts a device login: the codes and the address where the user approves it.
struct DeviceAuthResponse {
  std::string DeviceCode;
  std::string UserCode;
  std::string VerificationURI;
  std::string VerificationURIComplete;
  std::int64_t ExpiresIn = 0;
  std::int64_t Interval = 0;
  // Some servers name the address with the older key; the operation moves it to VerificationURI.
  std::string VerificationURL;

  QV_RECORD(DeviceAuthResponse, QV_FIELD(DeviceCode, "device_code", "-"), QV_FIELD(UserCode, "user_code", "-"),
            QV_FIELD(VerificationURI, "verification_uri", "-"),
            QV_FIELD(VerificationURIComplete, "verification_uri_complete,omitempty", "-"),
            QV_FIELD(ExpiresIn, "expires_in,omitempty", "-"), QV_FIELD(Interval, "interval,omitempty", "-"),
            QV_FIELD(VerificationURL, "verification_url,omitempty", "-"))
};

// Only the keys the login reads: servers differ in how they write expires_in, which is not used.
struct AccessTokenResponse {
  std::string AccessToken;
  std::string TokenType;
  std::string IDToken;

  QV_RECORD(AccessTokenResponse, QV_FIELD(AccessToken, "access_token", "-"), QV_FIELD(TokenType, "token_type", "-"),
            QV_FIELD(IDToken, "id_token,omitempty", "-"))
};

// The answer of an identity-token exchange: the access token and what it is for.
struct TokenExchangeResponse {
  std::string AccessToken;
  std::string IssuedTokenType;
  std::string TokenType;
  std::int64_t ExpiresIn = 0;
  std::string Scope;

  QV_RECORD(TokenExchangeResponse, QV_FIELD(AccessToken, "access_token", "-"),
            QV_FIELD(IssuedTokenType, "issued_token_type", "-"), QV_FIELD(TokenType, "token_type", "-"),
            QV_FIELD(ExpiresIn, "expires_in", "-"), QV_FIELD(Scope, "scope,omitempty", "-"))
};

}  // namespace qv::operations
