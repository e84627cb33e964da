// Shared pieces of the tests of the HTTP layer and its users: a fixed environment in place of the
// process's, so a proxy or certificate variable on the test machine changes nothing.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "http/proxy_env.h"

namespace qv::http::testing {

inline EnvLookup FixedEnv(std::map<std::string, std::string> vars = {}) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace qv::http::testing
