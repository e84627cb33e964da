// The error of a failed OpenSSL call: the caller's words, then the first queued OpenSSL reason,
// with the rest of the thread's error queue cleared.
#pragma once

#include <string_view>

#include "foundation/errors.h"

namespace qv::bootstrap {

Error OpenSslError(std::string_view what);

}  // namespace qv::bootstrap
