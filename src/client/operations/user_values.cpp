#include "client/operations/user_values.h"

#include "client/call.h"

namespace qv::operations {
namespace {

bool AllOf(std::string_view v, bool (*ok)(char)) {
  if (v.empty()) return false;
  for (char c : v)
    if (!ok(c)) return false;
  return true;
}
bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Alnum(char c) { return Digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool IsIdSelection(std::string_view v) {
  return v == "all" || AllOf(v, [](char c) { return Digit(c) || c == ',' || c == '-'; });
}

bool IsGuidText(std::string_view v) {
  return AllOf(v, [](char c) { return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-'; });
}

bool IsUrlIdentifier(std::string_view v) {
  return AllOf(v,
               [](char c) { return Alnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '+' || c == '='; });
}

std::string AsTypedOrEscaped(std::string_view v, bool well_formed) {
  return well_formed && !client::IsDotSegment(v) ? std::string(v) : client::Esc(v);
}

}  // namespace qv::operations
