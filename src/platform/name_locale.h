// Running a piece of code with the C library's UTF-8 character set for the calling thread, for
// libraries that convert names through the thread's locale. On Windows the libraries we use convert
// through the system's own UTF-16 names, and nothing changes.
#pragma once

namespace qv::platform {

// Sets the thread's UTF-8 locale for one scope and restores the one before when the scope ends.
class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale();
  ~Utf8ThreadLocale();
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  void* before_ = nullptr;
};

}  // namespace qv::platform
