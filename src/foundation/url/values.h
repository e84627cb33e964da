// Query values: each key maps to its values in the order they were added. Encode gives the
// "URL encoded" form with keys sorted bytewise, as Go's url.Values.Encode does.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::url {

// The values of a query, key by key.
class Values {
 public:
  Values() = default;
  Values(std::initializer_list<std::pair<const std::string, std::vector<std::string>>> init) : map_(init) {}

  // The first value of key, or "" when it has none.
  std::string Get(std::string_view key) const;
  // Replaces the values of key by value.
  void Set(std::string_view key, std::string value);
  // Appends value to the values of key.
  void Add(std::string_view key, std::string value);
  void Del(std::string_view key);
  bool Has(std::string_view key) const;
  // All values of key, in order (empty when none).
  const std::vector<std::string>& All(std::string_view key) const;

  bool empty() const { return map_.empty(); }
  size_t size() const { return map_.size(); }
  auto begin() const { return map_.begin(); }
  auto end() const { return map_.end(); }

  // "a=1&a=2&b=x+y": keys sorted, each key's values in order, both query-escaped.
  std::string Encode() const;

  bool operator==(const Values&) const = default;

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> map_;
};

// The values of a URL-encoded query. Malformed pairs are skipped; the error (if any) describes the
// first one, and the result still holds every valid pair.
struct ParsedQuery {
  Values values;
  Error error;
};
ParsedQuery ParseQuery(std::string_view query);

}  // namespace qv::url
