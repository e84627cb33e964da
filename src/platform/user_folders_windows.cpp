#include "platform/user_folders.h"

namespace qv::platform {

const char* const kHomeVariable = "USERPROFILE";
const char* const kHomeUnsetText = "%userprofile% is not defined";
const char kPathSeparator = '\\';

std::string NativeSeparators(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace qv::platform
