// A fresh folder for one test, made below the system's temporary folder (TMPDIR or /tmp; on Windows
// the user's) and removed with all its contents when the test ends. Header only: used by test
// binaries, linked into nothing else.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qv::testing {

// Owns one fresh folder, made on construction and removed with its contents on destruction.
class TempDir {
 public:
  TempDir() : path_(platform::TemporaryFolder() + "/qv-test-XXXXXX") {
    if (Error err = platform::MakeTempDirectory(&path_)) {
      std::fprintf(stderr, "%s\n", err.Message().c_str());
      std::abort();
    }
  }
  ~TempDir() {
    std::error_code ec;
#ifdef _WIN32
    // A read-only file cannot be removed there: tests that take the write bit away give it back here.
    for (const auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, ec);
#endif
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  // Creates the file rel (and its parent folders) holding content; returns its path.
  std::string Write(std::string_view rel, std::string_view content = {}) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  std::string Mkdir(std::string_view rel) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }

 private:
  std::string path_;
};

// The whole of the file at path, as bytes (empty when it cannot be read).
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qv::testing
