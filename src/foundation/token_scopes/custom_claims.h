// The claims a token carries besides the registered ones: its scopes (scope name to any JSON value,
// as the server grants them) and its type. The server keeps them in a token's info document.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/json/map.h"
#include "foundation/json/record.h"

namespace qv::token_scopes {

// A claim value of any JSON kind, kept as the JSON text it was read from ("null" for null).
struct ClaimValue {
  std::string json = "null";

  void WriteJSON(json::Writer& w) const { w.Raw(json); }
  Error ReadJSON(const json::Node& n) {
    json = std::string(n.raw());
    return {};
  }
  static std::string_view JsonTypeName() { return "interface {}"; }

  bool operator==(const ClaimValue&) const = default;
};

struct CustomClaimsInfo {
  json::Map<ClaimValue> Scopes;  // absent when the claims name none
  std::string Type;

  QV_RECORD(CustomClaimsInfo, QV_FIELD(Scopes, "scopes", "-"), QV_FIELD(Type, "jqd_type", "-"))
};

}  // namespace qv::token_scopes
