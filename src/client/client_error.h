// ClientError: an operation's failure that keeps the HTTP status of the answer (or -1 when no
// answer came), so that command handlers can find it anywhere in an error's chain of causes and
// act on the status (422: the thing already exists).
#pragma once

#include <string>

#include "foundation/errors.h"

namespace qv::client {

// The detail of an error the server answered: the status code, the whole text and the cause.
class ClientError : public ErrorDetail {
 public:
  ClientError(Error err, std::string msg, int code) : Err(std::move(err)), Msg(std::move(msg)), Code(code) {}

  int StatusCode() const { return Code; }

  Error Err;        // the cause; may be no error
  std::string Msg;  // the error's whole text
  int Code;
};

// An error whose text is msg, carrying a ClientError with the cause err (when there is one) and code.
Error NewClientError(Error err, std::string msg, int code);
// The ClientError made from err: its text, err as the cause and the status code.
Error AsClientError(const Error& err, int code);
// The nearest ClientError in the chain, or nullptr.
inline const ClientError* FindClientError(const Error& err) { return err.As<ClientError>(); }

}  // namespace qv::client
