#include "config/eviction_validation.h"

#include <algorithm>

#include <fmt/format.h>
#include <re2/re2.h>

#include "foundation/text/case.h"
#include "foundation/text/strings.h"

namespace qv::config {
namespace {

bool IsStorageClass(std::string_view name) {
  const auto& names = StorageClassNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Items of the server's store that eviction would lose for good: the launcher's own files, the
// packages that are not cached copies of anything, and the persistent store of keys and state.
bool NeverEvicted(std::string_view name) {
  return name == "launcher" || name == "packages" || name == "persistent";
}

// Checked in UTF-8 mode, as the patterns will be matched against UTF-8 item names: a Latin-1
// parse accepts and rejects a few escapes (code points above U+00FF) differently.
bool Compiles(const std::string& pattern) {
  RE2::Options opts;
  opts.set_log_errors(false);
  return RE2(pattern, opts).ok();
}

Error CheckEvictedClasses(const std::string& setting) {
  for (const std::string& raw : text::Split(setting, ",")) {
    const std::string item(text::TrimSpace(text::ToLower(raw)));
    if (!IsStorageClass(item)) {
      return Errorf("'{}' is not a valid storage class for Server.EvictedStorageClasses", item);
    }
    if (NeverEvicted(item)) {
      return Errorf("Server.EvictedStorageClasses may not contain the '{}' storage class", item);
    }
  }
  return {};
}

}  // namespace

Error checkExceptions(const std::vector<std::string>& expressions, std::string_view name) {
  for (const std::string& expr : expressions) {
    if (expr.empty() || Compiles(expr)) continue;
    const std::string setting = name.empty() ? std::string("[EvictionPolicy] Exceptions")
                                             : fmt::format("[EvictionPolicy \"{}\"] Exceptions", name);
    return Errorf("{} contains a value that cannot be parsed as a regular expression: '{}'", setting, expr);
  }
  return {};
}

Error ValidateJanitorSettings(Configuration& c) {
  if (Error err = CheckEvictedClasses(c.Server.EvictedStorageClasses)) return err;

  if (auto unnamed = c.EvictionPolicy.find(""); unnamed != c.EvictionPolicy.end()) {
    c.Default_EvictionPolicy.MaxAge = unnamed->second.MaxAge;
    c.Default_EvictionPolicy.Exceptions = std::move(unnamed->second.Exceptions);
    c.EvictionPolicy.erase(unnamed);
  }
  if (Error err = checkExceptions(c.Default_EvictionPolicy.Exceptions, "")) return err;

  for (const auto& [name, policy] : c.EvictionPolicy) {
    if (!IsStorageClass(name)) return Errorf("'{}' is not a valid storage class for [EvictionPolicy]", name);
    if (NeverEvicted(name)) {
      return Errorf("[EvictionPolicy] may not contain an entry for the '{}' storage class", name);
    }
    if (Error err = checkExceptions(policy.Exceptions, name)) return err;
  }
  return {};
}

}  // namespace qv::config
