// ErrStd: a user error kept as a message template and its arguments, so a caller can tell it apart
// and still print it. The template uses printf verbs (%s %v %d %q %t %%) with the standard library's
// marks for a missing, surplus or mismatched argument.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "foundation/errors.h"

namespace qv::pins {

using ErrStdArg = std::variant<std::string, std::int64_t, std::uint64_t, double, bool>;

// The detail of such an error: the template and its arguments.
class ErrStd : public ErrorDetail {
 public:
  ErrStd(std::string tmpl, std::vector<ErrStdArg> args = {}) : ErrStdErr(std::move(tmpl)), Args(std::move(args)) {}

  std::string ErrStdErr;
  std::vector<ErrStdArg> Args;

  // The template formatted with the arguments; the template unchanged when there are none.
  std::string Error() const;
  // An error value carrying this record as its kind.
  qv::Error AsError() const;
};

}  // namespace qv::pins
