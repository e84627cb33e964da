#include "http/headers.h"

#include <algorithm>

#include "foundation/text/case.h"
#include "foundation/text/quote.h"

namespace qv::http {

std::string Headers::Get(std::string_view name) const {
  for (const Field& f : fields_)
    if (text::EqualFoldAscii(f.name, name)) return f.value;
  return {};
}

bool Headers::Has(std::string_view name) const {
  for (const Field& f : fields_)
    if (text::EqualFoldAscii(f.name, name)) return true;
  return false;
}

void Headers::Set(std::string_view name, std::string value) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (!text::EqualFoldAscii(fields_[i].name, name)) continue;
    fields_[i].value = std::move(value);
    for (size_t j = fields_.size(); j-- > i + 1;)
      if (text::EqualFoldAscii(fields_[j].name, name)) fields_.erase(fields_.begin() + static_cast<long>(j));
    return;
  }
  fields_.push_back({std::string(name), std::move(value)});
}

void Headers::Add(std::string name, std::string value) { fields_.push_back({std::move(name), std::move(value)}); }

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return text::EqualFoldAscii(f.name, name); });
}

Error CheckHeaderValues(const Headers& headers) {
  for (const Headers::Field& f : headers.fields()) {
    bool valid = std::none_of(f.value.begin(), f.value.end(), [](char c) {
      auto b = static_cast<unsigned char>(c);
      return (b < 0x20 && b != '\t') || b == 0x7f;
    });
    if (!valid) return Error::New("net/http: invalid header field value for " + text::Quote(f.name));
  }
  return {};
}

}  // namespace qv::http
