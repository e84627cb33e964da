// PEM blocks as Go's encoding/pem reads and writes them. Reading finds the first block in a text: any
// type label, optional "Key: Value" headers, base64 body; a malformed candidate is skipped for the next one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qv::bootstrap {

struct PemBlock {
  std::string type;
  std::string bytes;  // the decoded body; the caller clears it when it holds a secret
};

// The first well-formed block, or nothing when there is none.
std::optional<PemBlock> DecodePem(std::string_view data);

// The block's text: the BEGIN line, the base64 body in lines of 64 characters and the END line, each
// ending with a line feed. The result is as secret as the bytes; the caller clears it when it holds one.
std::string EncodePem(std::string_view type, std::string_view bytes);

}  // namespace qv::bootstrap
