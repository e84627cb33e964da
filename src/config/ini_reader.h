// Reads the configuration file into a configuration record by walking the key table, then lets
// environment variables PREFIX_SECTION[_SUBSECTION]_KEY override any key.
#pragma once

#include <istream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "config/ini_syntax.h"
#include "config/key_table.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::config {

// The problems of one read: at most one fatal error (reading stopped there) and the warnings
// before it. Its text: "fatal:" and the error on a line of its own, then "warning:" or
// "warnings:" and one line per warning.
class IniProblems : public ErrorDetail {
 public:
  Error fatal;
  std::vector<Error> warnings;
};
// The problem list of an error, or nullptr when it is another error.
const IniProblems* AsIniProblems(const Error& err);

using EnvMap = std::map<std::string, std::string, std::less<>>;
// The process environment, each entry split at its first "=".
EnvMap MapFromEnviron();

// Opens the file (its error unchanged), skips a byte-order mark, reads it with the overrides of
// the current environment. The file is read as a small file (io::ReadSmallFile), a pipe waited on
// with ctx.
Error ReadFileWithEnvInto(const sync::Context& ctx, const std::string& path, std::string_view prefix,
                          Configuration& target);
Error ReadWithEnvInto(std::istream& in, std::string_view prefix, Configuration& target);
// The file's items into target, then (unless that was fatal) the overrides of env. Returns the
// read's problem list, a fatal error, or the first override that did not convert.
Error ReadWithMapInto(std::istream& in, const EnvMap& env, std::string_view prefix, Configuration& target);

// Applies parsed items to target: warnings for what the record does not have, a fatal error for a
// value that does not convert. Returns the problem list, or no error.
Error ApplyIniItems(const std::vector<IniItem>& items, Configuration& target);
// The override pass alone; prefix ends in "_".
Error ApplyEnvOverrides(const EnvMap& env, std::string_view prefix, Configuration& target);

// The upper-cased name of a key in its variable ("-" as "_").
std::string FieldToEnvVar(const KeyRow& key);

}  // namespace qv::config
