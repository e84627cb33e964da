#include "config/enumeration.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "foundation/text/case.h"
#include "foundation/text/strings.h"

namespace qv::config {
namespace {

std::string Bracketed(const std::vector<std::string>& values) { return "[" + text::Join(values, " ") + "]"; }

}  // namespace

EnumMatch MatchEnumValue(std::string_view text, std::string_view type_name, const std::vector<std::string>* publics,
                         const std::vector<std::string>* internals) {
  std::string display(type_name);
  if (auto at = display.find("Type"); at != std::string::npos) display.erase(at, 4);
  for (const auto* list : {publics, internals}) {
    if (!list) continue;
    for (const auto& v : *list)
      if (text::EqualFold(text, v)) return {v, {}};
  }
  if (publics && !publics->empty())
    return {std::string(text),
            Errorf("invalid {} value '{}'. Allowed values are {}", display, text, Bracketed(*publics))};
  return {std::string(text), Errorf("invalid {} value '{}'. Allowed internal values are {}", display, text,
                                    Bracketed(internals ? *internals : std::vector<std::string>{}))};
}

Error TLSVersion::UnmarshalText(std::string_view text) {
  auto m = CaseInsensitiveValueInEnum(text, *this);
  value = m.error ? std::string() : m.value;
  return m.error;
}

uint16_t TLSVersion::Version() const {
  if (value == "1.0") return 0x0301;
  if (value == "1.1") return 0x0302;
  if (value == "1.2") return 0x0303;
  if (value == "1.3") return 0x0304;
  return 0;
}

Error SameSiteOptions::UnmarshalText(std::string_view text) {
  auto m = CaseInsensitiveValueInEnum(text, *this);
  value = m.error ? std::string() : m.value;
  return m.error;
}

SameSiteOptions::Mode SameSiteOptions::CookieValue() const {
  if (value.empty()) return Mode::kDefault;
  if (value == "Lax") return Mode::kLax;
  if (value == "Strict") return Mode::kStrict;
  if (value == "None") return Mode::kNone;
  std::fprintf(stderr, "invalid SameSite value %s\n", value.c_str());
  std::abort();
}

}  // namespace qv::config
