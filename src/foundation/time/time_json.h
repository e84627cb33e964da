// The JSON form of a point in time in records: an RFC 3339 string with up to nine fraction digits,
// read strictly; null leaves the time as it was.
#pragma once

#include <string>

#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/time/time.h"

namespace qv::time {

// "Time.MarshalJSON: year outside of range [0,9999]" and the like when the time has no RFC 3339 form.
Result<std::string> MarshalTimeJSONText(const time::Time& t);
// A JSON string holding strict RFC 3339 text (taken between the quotes as received); any other value
// fails with "Time.UnmarshalJSON: input is not a JSON string".
Result<time::Time> UnmarshalTimeJSON(const json::Node& n);

}  // namespace qv::time

namespace qv::json {

// Times on the wire: an RFC 3339 text with nanoseconds, refused for years that the form cannot hold.
template <>
struct Codec<time::Time> {
  static std::string Name() { return "time.Time"; }
  static void Write(Writer& w, const time::Time& t) {
    Result<std::string> s = time::MarshalTimeJSONText(t);
    if (!s) return w.Fail(s.error());
    w.String(*s);
  }
  static Error Read(const Node& n, time::Time& t) {
    Result<time::Time> r = time::UnmarshalTimeJSON(n);
    if (!r) return r.error();
    t = *r;
    return {};
  }
};

}  // namespace qv::json
