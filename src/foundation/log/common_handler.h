// The key=value and JSON output formats, in the forms the server's peers parse:
//   time=2006-01-02T15:04:05.000Z07:00 level=INFO msg="hello world" count=3
//   {"time":"2006-01-02T15:04:05.999999999Z07:00","level":"INFO","msg":"hello world","count":3}
// Each record is one line, written to the destination with a single call under the handler's lock.
#pragma once

#include <memory>

#include "foundation/log/handler.h"
#include "foundation/log/writer.h"

namespace qv::log {

// key=value: texts are quoted (Go's %q) when empty or when they hold a blank, '=', '"', a control
// character, other white space, an unprintable rune or invalid UTF-8; group members are keyed
// "group.key".
std::shared_ptr<Handler> NewTextHandler(std::shared_ptr<Writer> w, HandlerOptions opts = {});
// One JSON object per line; groups are nested objects, the code position is
// {"function":...,"file":...,"line":...}, durations are nanosecond counts, errors their message.
std::shared_ptr<Handler> NewJSONHandler(std::shared_ptr<Writer> w, HandlerOptions opts = {});

// The line the process-wide logger writes before another is installed: "LEVEL msg key=value", handed
// to the standard line logger, which adds the date and time.
std::shared_ptr<Handler> NewDefaultHandler();

}  // namespace qv::log
