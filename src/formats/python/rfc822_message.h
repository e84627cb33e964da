// The reader of the RFC 822 style messages that core-metadata files are: header fields up to the
// first empty line, then the body. Lines, continuations and header names follow the usual MIME
// header rules, so a file reads the same here as in the tools that wrote it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::python {

struct Rfc822Message {
  // Canonical header name (text::CanonicalHeaderKey) -> every value of that header, in file order.
  std::map<std::string, std::vector<std::string>> headers;
  std::string body;
};

// Reads text as a message. Continuation lines (starting with a space or a tab) are joined to their
// header with one space, except for the long texts "Description" and "License": there each
// continuation line follows a line feed as it was written, its leading blanks included. Text that ends inside the header block is accepted when it holds at least
// one header ("EOF" otherwise); a line without a colon or with a bad name fails with a
// "malformed MIME header" message.
Result<Rfc822Message> ReadRfc822Message(std::string_view text);

}  // namespace qv::python
