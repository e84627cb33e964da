// The process's file-mode creation mask set for one test scope (nothing on Windows, which keeps none).
// Header only: used by test binaries, linked into nothing else.
#pragma once

#include "platform/files.h"

namespace qv::testing {

// Sets the mask for one scope; the mask before comes back when it ends.
class WithUmask {
 public:
  explicit WithUmask(unsigned mask) : old_(platform::SetCreationMask(mask)) {}
  ~WithUmask() { platform::SetCreationMask(old_); }
  WithUmask(const WithUmask&) = delete;
  WithUmask& operator=(const WithUmask&) = delete;

 private:
  unsigned old_;
};

}  // namespace qv::testing
