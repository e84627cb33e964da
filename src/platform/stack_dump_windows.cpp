/*
 * Supplies the empty answers for Windows: no signal, no frames.
 */
#include "platform/stack_dump.h"

namespace qv::platform {

const int kDumpSignal = 0;

std::vector<std::string> CallingStack() { return {}; }

}  // namespace qv::platform
