// The server's service mode: online or offline.
#pragma once

#include <string>

namespace qv::kinds {

struct ServiceMode {
  bool online = false;
  std::string String() const { return online ? "online" : "offline"; }
};

}  // namespace qv::kinds
