// A private folder for the targets whose readers take paths rather than bytes: made once per process
// under TMPDIR (scripts/fuzz points that at its own work folder) and removed when the process ends.
#pragma once
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qv::fuzz {

inline const std::string& ScratchDir() {
  // Never destroyed: the exit handler that removes the folder runs after static destructors would.
  static const std::string& dir = *[] {
    const char* tmp = std::getenv("TMPDIR");
    auto* name = new std::string(std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-fuzz-XXXXXX");
    if (!::mkdtemp(name->data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDir(), ignored);
    });
    return name;
  }();
  return dir;
}

// Writes bytes to the file name inside the scratch folder (replacing what was there) and returns its path.
inline std::string WriteScratchFile(std::string_view name, std::string_view bytes) {
  std::string path = ScratchDir() + "/" + std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::perror(path.c_str());
    std::abort();
  }
  return path;
}

}  // namespace qv::fuzz
