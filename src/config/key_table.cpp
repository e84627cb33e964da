#include "config/key_table.h"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "config/key_rows_detail.h"
#include "foundation/text/case.h"
#include "foundation/text/number.h"

namespace qv::config {
namespace {

Result<bool> ParseBool(std::string_view text) {
  const std::string l = text::AsciiLower(text);
  if (l == "true" || l == "yes" || l == "on" || l == "1") return true;
  if (l == "false" || l == "no" || l == "off" || l == "0") return false;
  return Errorf("invalid boolean {:?}", std::string(text));
}

// Decimal or 0x-hexadecimal with an optional minus sign, within [min, max].
Result<int64_t> ParseInteger(std::string_view text, int64_t min, int64_t max) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (s.empty() || end != s.data() + s.size() || ec == std::errc::invalid_argument)
    return Errorf("invalid integer {:?}", std::string(text));
  const bool too_big = ec == std::errc::result_out_of_range ||
                       (negative ? magnitude > static_cast<uint64_t>(max) + 1 : magnitude > static_cast<uint64_t>(max));
  const int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  if (too_big || v < min || v > max) return Errorf("integer {:?} out of range", std::string(text));
  return v;
}

}  // namespace

std::string AppliedDefault::Text() const {
  switch (kind) {
    case Kind::kText:
      return std::string(text);
    case Kind::kComputed:
      return compute();
    case Kind::kTemplate:
      break;
  }
  return "";
}

std::string_view KeyTypeName(KeyType t) {
  switch (t) {
    case KeyType::kText: return "text";
    case KeyType::kBool: return "boolean";
    case KeyType::kInt: return "integer";
    case KeyType::kUint32: return "unsigned 32-bit";
    case KeyType::kFloat: return "number";
    case KeyType::kTextList: return "list of text";
    case KeyType::kDuration: return "Duration";
    case KeyType::kByteSize: return "byte size";
    case KeyType::kMemoryCacheSize: return "MemoryCacheSizeSetting";
    case KeyType::kDateString: return "DateString";
    case KeyType::kFeatureFlags: return "FeatureFlags";
    case KeyType::kTLSVersion: return "TLSVersion";
    case KeyType::kSameSite: return "SameSiteOptions";
    case KeyType::kAccessLogFormat: return "AccessLogFormat";
    case KeyType::kEncryptedString: return "EncryptedString";
    case KeyType::kOptionalBool: return "optional boolean";
    case KeyType::kVersion: return "Version";
  }
  return "";
}

std::span<const SectionRow> Sections() {
  static const std::vector<SectionRow> sections = [] {
    std::vector<SectionRow> out(detail::SectionDefinitions().begin(), detail::SectionDefinitions().end());
    const auto keys = detail::AllKeyRows();
    size_t at = 0;
    for (auto& s : out) {
      size_t first = at;
      while (at < keys.size() && keys[at].section == s.name) ++at;
      s.keys = keys.subspan(first, at - first);
    }
    // Rows out of section order would leave keys unreached: a fault of the table itself.
    if (at != keys.size()) std::abort();
    return out;
  }();
  return sections;
}

std::span<const KeyRow> Keys() { return detail::AllKeyRows(); }

const SectionRow* FindSection(std::string_view name) {
  for (const auto& s : Sections())
    if (s.name == name) return &s;
  return nullptr;
}

const KeyRow* FindKey(const SectionRow& section, std::string_view name) {
  for (const auto& k : section.keys)
    if (k.name == name) return &k;
  return nullptr;
}

std::string AppliedDefaultText(std::string_view section, std::string_view key) {
  const SectionRow* s = FindSection(section);
  const KeyRow* k = s ? FindKey(*s, key) : nullptr;
  return k ? k->applied.Text() : std::string();
}

void* SectionRecord(Configuration& c, const SectionRow& s) { return s.record ? s.record(c) : nullptr; }

void* Subsection(Configuration& c, const SectionRow& s, std::string_view sub, bool create) {
  if (s.kind != SectionKind::kMap) return nullptr;
  if (void* found = s.find(c, sub)) return found;
  if (!create) return nullptr;
  const void* start = nullptr;
  if (!s.template_name.empty()) {
    if (const SectionRow* t = FindSection(s.template_name)) start = t->record(c);
  }
  return s.add(c, sub, start);
}

Error SetFromText(const KeyRow& key, void* record, std::string_view text) {
  void* m = key.Member(record);
  switch (key.type) {
    case KeyType::kText:
      *static_cast<std::string*>(m) = std::string(text);
      return {};
    case KeyType::kBool: {
      auto b = ParseBool(text);
      if (!b) return b.error();
      *static_cast<bool*>(m) = *b;
      return {};
    }
    case KeyType::kInt: {
      auto v = ParseInteger(text, INT64_MIN, INT64_MAX);
      if (!v) return v.error();
      *static_cast<int64_t*>(m) = *v;
      return {};
    }
    case KeyType::kUint32: {
      auto v = ParseInteger(text, 0, UINT32_MAX);
      if (!v) return v.error();
      *static_cast<uint32_t*>(m) = static_cast<uint32_t>(*v);
      return {};
    }
    case KeyType::kFloat: {
      double d = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
      if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return Errorf("invalid number {:?}", std::string(text));
      *static_cast<double*>(m) = d;
      return {};
    }
    case KeyType::kTextList:
      static_cast<std::vector<std::string>*>(m)->emplace_back(text);
      return {};
    case KeyType::kDuration:
      return static_cast<Duration*>(m)->UnmarshalText(text);
    case KeyType::kByteSize:
      return static_cast<ByteSize*>(m)->UnmarshalText(text);
    case KeyType::kMemoryCacheSize:
      return static_cast<MemoryCacheSizeSetting*>(m)->UnmarshalText(text);
    case KeyType::kDateString:
      return static_cast<DateString*>(m)->UnmarshalText(text);
    case KeyType::kFeatureFlags:
      return static_cast<FeatureFlags*>(m)->UnmarshalText(text);
    case KeyType::kTLSVersion:
      return static_cast<TLSVersion*>(m)->UnmarshalText(text);
    case KeyType::kSameSite:
      return static_cast<SameSiteOptions*>(m)->UnmarshalText(text);
    case KeyType::kAccessLogFormat:
      return static_cast<AccessLogFormat*>(m)->UnmarshalText(text);
    case KeyType::kEncryptedString:
      return static_cast<EncryptedString*>(m)->UnmarshalText(text);
    case KeyType::kOptionalBool: {
      auto& o = *static_cast<std::optional<bool>*>(m);
      if (text.empty()) {
        o.reset();
        return {};
      }
      auto b = ParseBool(text);
      if (!b) return b.error();
      o = *b;
      return {};
    }
    case KeyType::kVersion:
      return static_cast<version::dotted::Version*>(m)->UnmarshalText(text);
  }
  return {};
}

std::vector<std::string> ToTexts(const KeyRow& key, const void* record) {
  const void* m = key.Member(record);
  if (key.type == KeyType::kTextList) return *static_cast<const std::vector<std::string>*>(m);
  if (key.type == KeyType::kFeatureFlags) return static_cast<const FeatureFlags*>(m)->names;
  return {ToText(key, record)};
}

std::string ToText(const KeyRow& key, const void* record) {
  const void* m = key.Member(record);
  switch (key.type) {
    case KeyType::kText: return *static_cast<const std::string*>(m);
    case KeyType::kBool: return *static_cast<const bool*>(m) ? "true" : "false";
    case KeyType::kInt: return fmt::format("{}", *static_cast<const int64_t*>(m));
    case KeyType::kUint32: return fmt::format("{}", *static_cast<const uint32_t*>(m));
    case KeyType::kFloat: return text::FormatFloatV(*static_cast<const double*>(m));
    case KeyType::kTextList:
    case KeyType::kFeatureFlags: return fmt::format("{}", fmt::join(ToTexts(key, record), ","));
    case KeyType::kDuration: return static_cast<const Duration*>(m)->String();
    case KeyType::kByteSize: return static_cast<const ByteSize*>(m)->String();
    case KeyType::kMemoryCacheSize: return static_cast<const MemoryCacheSizeSetting*>(m)->MarshalText();
    case KeyType::kDateString: return static_cast<const DateString*>(m)->value;
    case KeyType::kTLSVersion: return static_cast<const TLSVersion*>(m)->value;
    case KeyType::kSameSite: return static_cast<const SameSiteOptions*>(m)->value;
    case KeyType::kAccessLogFormat: return static_cast<const AccessLogFormat*>(m)->value;
    case KeyType::kEncryptedString: return static_cast<const EncryptedString*>(m)->Raw();
    case KeyType::kOptionalBool: {
      const auto& o = *static_cast<const std::optional<bool>*>(m);
      return !o ? "" : *o ? "true" : "false";
    }
    case KeyType::kVersion: return static_cast<const version::dotted::Version*>(m)->Raw;
  }
  return "";
}

void ClearList(const KeyRow& key, void* record) {
  void* m = key.Member(record);
  if (key.type == KeyType::kTextList) static_cast<std::vector<std::string>*>(m)->clear();
  if (key.type == KeyType::kFeatureFlags) static_cast<FeatureFlags*>(m)->names.clear();
}

}  // namespace qv::config
