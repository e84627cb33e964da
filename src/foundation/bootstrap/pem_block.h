// The first PEM block in a text, found by the rules of Go's encoding/pem: any type label, optional
// "Key: Value" headers, base64 body; a malformed candidate is skipped for the next one.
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

}  // namespace qv::bootstrap
