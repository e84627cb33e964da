// The two table sets of the server's databases, main and metrics: their names, tables (read from the
// base scripts at start-up), version tables, script trees and connection-string functions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "foundation/errors.h"
#include "store/schema/file_tree.h"

namespace qv::schema {

using ConnectionStringFunc = std::function<Result<std::string>(std::string_view kind)>;

// One table set: its name, sorted tables, version table, script tree and connection strings.
struct TableSet {
  std::string name;
  std::vector<std::string> tables;  // sorted
  ConnectionStringFunc get_connection_string;
  std::string meta_data_table_name;
  std::shared_ptr<const FileTree> files;

  const std::string& Name() const { return name; }
  const std::vector<std::string>& TableNames() const { return tables; }
  const std::string& MetaDataTableName() const { return meta_data_table_name; }
  std::string DBUpgradeDir() const { return name + "/upgrade"; }
  Result<std::string> ConnectionString(std::string_view kind) const;
};

// A stored version newer than the program's scripts.
class ErrVersion : public ErrorDetail {
 public:
  ErrVersion(std::int64_t current, std::int64_t target) : Current(current), Target(target) {}
  std::int64_t Current, Target;
};
// "Current store version is %d; can't move backwards to %d".
Error NewErrVersion(std::int64_t current, std::int64_t target);

// The sorted table names of a base script: "%s/dravik-db.%s.sql" (set name, "lite" or "pg") from the
// set's tree ("main" reads the main tree, any other name the metrics tree). A read failure is
// "PATH: CAUSE".
Result<std::vector<std::string>> ReadSQL(std::string_view name, std::string_view suffix);
// As ReadSQL, from the given tree.
Result<std::vector<std::string>> ReadSQLFrom(const FileTree& tree, std::string_view name, std::string_view suffix);

// The table names of both sets, SQLite and PostgreSQL lists compared; the PostgreSQL list is kept. A
// failure ends the program through the standard log.
std::map<std::string, std::vector<std::string>> BuildTableNamesMap();
// As BuildTableNamesMap, over the given trees.
std::map<std::string, std::vector<std::string>> BuildTableNamesMapFrom(const FileTree& main, const FileTree& metrics);

// The process's two table sets, built on first use (which the programs do at start-up). Their
// connection-string functions are installed by the store's connection code.
TableSet& MainTableSet();
TableSet& MetricsTableSet();

}  // namespace qv::schema

// Written as text, a table set is its name.
template <>
struct fmt::formatter<qv::schema::TableSet> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const qv::schema::TableSet& s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(s.name, ctx);
  }
};
