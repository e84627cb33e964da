// The name of a database kind ("sqlite", "postgres", ...), as the configuration and the store give it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qv::kinds {

// The two database kinds by name. Each is also the driver name a handle of that kind reports; the
// configuration's "postgres" and the command line's "sqlite3" are other forms of these.
inline constexpr std::string_view kSqliteKind = "sqlite";
inline constexpr std::string_view kPostgresKind = "postgresql";

// A database kind's name, compared as written.
class Provider {
 public:
  Provider() = default;
  explicit Provider(std::string text) : text_(std::move(text)) {}

  const std::string& Name() const { return text_; }

  bool operator==(const Provider&) const = default;

 private:
  std::string text_;
};

}  // namespace qv::kinds
