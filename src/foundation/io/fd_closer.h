// Closes a descriptor when the scope that opened it ends, however it ends. For descriptors whose close
// error nobody can act on (a file only read); a writer that must report its close keeps its own.
#pragma once

#include "platform/files.h"

namespace qv::io {

// Owns one descriptor for a scope and closes it, ignoring the close's error.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { IgnoreError(platform::Close(fd_, ""), "nobody can act on it, as said above"); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace qv::io
