// Header fields of a request or an answer as the one HTTP layer keeps them: in the order they were
// added, names compared without regard to ASCII case (and only ASCII case: a Unicode fold would take
// distinct names, such as two invalid bytes, for one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::http {

// The fields in the order they were added; a name may repeat.
class Headers {
 public:
  struct Field {
    std::string name, value;
  };

  // The first value of name, or empty text.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every field of that name with one (at the place of the first).
  void Set(std::string_view name, std::string value);
  void Add(std::string name, std::string value);
  void Del(std::string_view name);

  const std::vector<Field>& fields() const { return fields_; }

 private:
  std::vector<Field> fields_;
};

// A value may hold no control byte but the tab: libcurl sends a value as it is, and a line break in
// it would start a header of the value's choosing. The refusal names the field, never the value:
// "net/http: invalid header field value for \"NAME\"".
Error CheckHeaderValues(const Headers& headers);

}  // namespace qv::http
