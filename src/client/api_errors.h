// The error bodies of the server's API: DefaultApiError ("code", "error", "payload"), the same with
// a payload of a fixed type, and the OAuth-style TokenErrorResponse; and the fixed errors of
// request-context values that are missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/records/json_columns.h"
#include "foundation/errors.h"
#include "foundation/json/json.h"

namespace qv::client {

// The server's error body; FullBody, when set, is sent as it is in place of the record.
struct DefaultApiError {
  int64_t Code = 0;
  int ResponseCode = 0;
  std::string Message;
  bool IsUser = false;
  records::RawJSON Payload;                  // any JSON value; unset is null
  std::optional<records::RawJSON> FullBody;  // written in place of the record when set

  QV_RECORD(DefaultApiError, QV_FIELD(Code, "code", "-"), QV_FIELD(ResponseCode, "-", "-"),
            QV_FIELD(Message, "error", "-"), QV_FIELD(IsUser, "-", "-"), QV_FIELD(Payload, "payload", "-"),
            QV_FIELD(FullBody, "-", "-"))

  const std::string& Error() const { return Message; }
  int StatusCode() const { return ResponseCode; }
  std::string GetContentType() const { return "application/json"; }
  bool IsUserError() const { return IsUser; }
  // Empty when there is nothing to say beyond the status; nothing when encoding fails.
  std::optional<std::string> GetBody() const;
};

// The same body with a payload of type P.
template <class P>
struct ApiErrorWithTypedPayload {
  int64_t Code = 0;
  int ResponseCode = 0;
  std::string Message;
  bool IsUser = false;
  P Payload{};

  QV_RECORD(ApiErrorWithTypedPayload, QV_FIELD(Code, "code", "-"), QV_FIELD(ResponseCode, "-", "-"),
            QV_FIELD(Message, "error", "-"), QV_FIELD(IsUser, "-", "-"), QV_FIELD(Payload, "payload", "-"))

  const std::string& Error() const { return Message; }
  int StatusCode() const { return ResponseCode; }
  std::string GetContentType() const { return "application/json"; }
  bool IsUserError() const { return IsUser; }
  std::optional<std::string> GetBody() const {
    auto body = json::Marshal(*this);
    if (!body) return std::nullopt;
    return *body;
  }
};

// An OAuth-style error body: the error code and its description.
struct TokenErrorResponse {
  std::string ErrorCode;
  std::string ErrorDescription;

  QV_RECORD(TokenErrorResponse, QV_FIELD(ErrorCode, "error", "-"),
            QV_FIELD(ErrorDescription, "error_description,omitempty", "-"))

  const std::string& Error() const { return ErrorDescription; }
  const std::string& Code() const { return ErrorCode; }
};

// Missing request-context values of the API layer.
namespace apicontext {
const qv::Error& ErrNoAuthorization();     // "no Authorization in context"
const qv::Error& ErrNoBoundary();          // "no Boundary in context"
const qv::Error& ErrNoLocalAddr();         // "no local-addr in context"
const qv::Error& ErrNoServerAddress();     // "no ServerAddress in context"
const qv::Error& ErrNoTokenProvider();     // "no TokenProvider in context"
const qv::Error& ErrNoRegisteredClaims();  // "no RegisteredClaims in context"
}  // namespace apicontext

}  // namespace qv::client
