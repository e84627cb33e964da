#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <initializer_list>

namespace qv::platform {

void UseBinaryStandardStreams() {
  for (int fd : {0, 1, 2}) (void)::_setmode(fd, _O_BINARY);  // fails only for a stream that is not open
}

}  // namespace qv::platform
