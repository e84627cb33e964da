// A fresh folder for one test, made with mkdtemp below TMPDIR (or /tmp) and removed with all
// its contents when the test ends; on Windows below the user's temporary folder, under a random
// name created exclusively. Header only: used by test binaries, linked into nothing else.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace qv::testing {

// Owns one fresh folder, made on construction and removed with its contents on destruction.
class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp here; create_directory succeeds only for the one caller that made the folder.
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      const auto dir = base / ("qv-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(dir)) {
        path_ = dir.generic_string();
        return;
      }
    }
#else
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qv-test-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path_ = tmpl;
#endif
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
