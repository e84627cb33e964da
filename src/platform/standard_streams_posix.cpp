#include "platform/standard_streams.h"

namespace qv::platform {

void UseBinaryStandardStreams() {}

}  // namespace qv::platform
