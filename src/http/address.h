// The address of one request: its text, which goes on the wire exactly as it was built (or signed),
// and the parse of that text, made once where the request is made so that every layer below reads
// the same parse instead of parsing the text again.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/url/url.h"

namespace qv::http {

// A request's address, parsed as it is set. It never changes apart from its text: a new address is
// a new value.
class Address {
 public:
  // The empty text, which parses to the empty URL.
  Address() : parsed_(url::URL{}) {}
  // Implicit: a request's address is set from its text ("req.url = base + path").
  Address(std::string text) : text_(std::move(text)), parsed_(url::Parse(text_)) {}  // NOLINT
  Address(const char* text) : Address(std::string(text)) {}                          // NOLINT

  const std::string& text() const { return text_; }
  // The parsed text, or the parse error as the URL toolkit words it (the password not yet hidden:
  // url::HidePasswordInError is for whoever prints it).
  const Result<url::URL>& parsed() const { return parsed_; }

  friend bool operator==(const Address& a, std::string_view text) { return a.text_ == text; }
  friend std::ostream& operator<<(std::ostream& out, const Address& a) { return out << a.text_; }

 private:
  std::string text_;
  Result<url::URL> parsed_;
};

}  // namespace qv::http
