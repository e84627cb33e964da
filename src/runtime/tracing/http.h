// The few pieces of an HTTP server that request tracing wraps: header maps with canonical keys, the
// response writer a handler writes to, the request it reads and the handler itself, plus the standard
// texts of status codes. The server supplies the real ones; these are the shapes it hands over.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/io/stream.h"
#include "foundation/log/context.h"
#include "foundation/url/url.h"

namespace qv::tracing {

// Header values by canonical key (text::CanonicalHeaderKey), in the order they were added.
class Header {
 public:
  // The first value of key, or "".
  std::string Get(std::string_view key) const;
  void Set(std::string_view key, std::string value);
  void Add(std::string_view key, std::string value);
  const std::map<std::string, std::vector<std::string>>& Values() const { return values_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

// What a handler writes its answer to. Write sends body bytes (an implicit 200 when no status was
// written); WriteHeader sends the status line and the header map.
class ResponseWriter : public io::Writer {
 public:
  virtual tracing::Header& Header() = 0;
  virtual void WriteHeader(int code) = 0;
};

struct Request {
  std::string Method;
  url::URL URL;
  std::string RequestURI;  // as received on the request line
  std::string RemoteAddr;
  tracing::Header Header;
  log::Context Context;  // the request's values; the empty context when it carries none
};

using Handler = std::function<void(ResponseWriter& w, const Request& r)>;

// "Not Found" for 404; "" for a code without a standard text.
std::string_view StatusText(int code);

}  // namespace qv::tracing
