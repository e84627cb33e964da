// The option variables that add (and add binary) and update both bind: the source, the snapshot, the
// commit switch, the CSV report path and the hidden transaction id mean the same to both.
#pragma once

#include <string>

namespace qv::commands {

struct PackageCommandOptions {
  std::string source, snapshot, csv_out, transaction_id;
  bool commit = false;
};

inline PackageCommandOptions& PackageOptions() {
  static PackageCommandOptions o;
  return o;
}

}  // namespace qv::commands
