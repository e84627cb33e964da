// Setting and removing the process's environment variables from tests, the same on every system
// (a variable set empty is removed on Windows, whose C runtime keeps no empty ones). Header only: used
// by test binaries, linked into nothing else.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/files.h"

namespace qv::testing {

inline void SetEnv(const char* name, const char* value) { (void)platform::SetEnvironment(name, value); }

inline void UnsetEnv(const char* name) { (void)platform::UnsetEnvironment(name); }

// Sets a variable for one scope (removes it for none) and puts the value before back when it ends.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), old_(platform::EnvironmentValue(name_)) {
    Set(value);
  }
  // value nullptr: the variable is removed.
  ScopedEnv(std::string name, const char* value)
      : ScopedEnv(std::move(name), value != nullptr ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnv() { Set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) const {
    if (value) {
      SetEnv(name_.c_str(), value->c_str());
    } else {
      UnsetEnv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace qv::testing
