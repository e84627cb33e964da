// The one table of every configuration key and section. Reading the file, the environment
// overrides, the naming of secret settings and the documentation of defaults all walk these rows;
// no other code lists keys.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "foundation/errors.h"

namespace qv::config {

enum class KeyType : uint8_t {
  kText,              // std::string
  kBool,              // bool
  kInt,               // int64_t
  kUint32,            // uint32_t
  kFloat,             // double
  kTextList,          // std::vector<std::string>
  kDuration,          // Duration
  kByteSize,          // ByteSize
  kMemoryCacheSize,   // MemoryCacheSizeSetting
  kDateString,        // DateString
  kFeatureFlags,      // FeatureFlags
  kTLSVersion,        // TLSVersion
  kSameSite,          // SameSiteOptions
  kAccessLogFormat,   // AccessLogFormat
  kEncryptedString,   // EncryptedString
  kOptionalBool,      // std::optional<bool>
  kVersion,           // version::dotted::Version
};

// The type's name as the documentation writes it ("text", "Duration", "list of text", ...).
std::string_view KeyTypeName(KeyType t);
// Types whose every text appends an item rather than replacing the value.
inline bool IsListType(KeyType t) { return t == KeyType::kTextList || t == KeyType::kFeatureFlags; }

enum KeyFlag : uint8_t {
  kInternal = 1,  // left out of the public documentation
  kReload = 2,    // takes effect again on a reload by the hang-up signal
  kSecret = 4,    // a secret setting
  kEmbedded = 8,  // a key of the embedded OpenID Connect base record (no environment override)
};

// What NewDefaultConfiguration puts in a key.
struct AppliedDefault {
  enum class Kind : uint8_t { kText, kTemplate, kComputed };
  Kind kind = Kind::kText;
  std::string_view text;            // kText: the value in the type's text form ("" is zero)
  std::string (*compute)() = nullptr;  // kComputed: worked out when the record is made

  // The default as text: kText's text, the computed value, "" for a template key.
  std::string Text() const;
};

// One configuration key: its section and name, the member it fills, its type, defaults, flags and
// documentation.
struct KeyRow {
  std::string_view section;  // section name as in the file ("Server", "Default_Builder")
  std::string_view name;     // key name in the file and in environment overrides
  std::string_view member;   // name of the member it fills
  KeyType type;
  AppliedDefault applied;
  const char* documented;    // the documented default; nullptr: the same as the applied one
  uint8_t flags;
  std::string_view description;
  void* (*member_of)(void* record);

  bool Internal() const { return flags & kInternal; }
  bool Reload() const { return flags & kReload; }
  bool Secret() const { return flags & kSecret; }
  bool Embedded() const { return flags & kEmbedded; }
  std::string DocumentedDefault() const { return documented ? std::string(documented) : applied.Text(); }

  // The member in a record of this row's section (for a map section, a subsection record).
  void* Member(void* record) const { return member_of(record); }
  const void* Member(const void* record) const { return member_of(const_cast<void*>(record)); }
};

enum class SectionKind : uint8_t { kRecord, kMap };

// One section: plain or a map of named subsections, and how its record is reached in a configuration.
struct SectionRow {
  std::string_view name;
  SectionKind kind;
  bool internal;                   // LocalBuilderSystem and Tracing
  bool is_template;                // Default_Builder and Default_EvictionPolicy
  std::string_view template_name;  // a map section's template, or empty
  std::string_view subsection_names;  // the documented subsection names, descriptive only
  // kRecord: the section's record.
  void* (*record)(Configuration&) = nullptr;
  // kMap: the subsection record, or nullptr when absent; Add creates it from start (a record of the
  // map's type) or zero when start is nullptr, and keeps an existing one as it is.
  void* (*find)(Configuration&, std::string_view sub) = nullptr;
  void* (*add)(Configuration&, std::string_view sub, const void* start) = nullptr;
  std::vector<std::string> (*names)(const Configuration&) = nullptr;
  std::span<const KeyRow> keys;  // in member order
};

// Every section in member order; the keys of each in member order.
std::span<const SectionRow> Sections();
std::span<const KeyRow> Keys();
// Case-sensitive lookups; nullptr when absent.
const SectionRow* FindSection(std::string_view name);
const KeyRow* FindKey(const SectionRow& section, std::string_view name);
// The applied default of section.key as text; empty when the table has no such key.
std::string AppliedDefaultText(std::string_view section, std::string_view key);

// The record of a record section.
void* SectionRecord(Configuration& c, const SectionRow& s);
// A map section's subsection, or nullptr. With create, a missing subsection is added as a copy of
// the section's template (when it has one) or with every key zero.
void* Subsection(Configuration& c, const SectionRow& s, std::string_view sub, bool create);

// Sets a key from text with its type's text form (lists append one item, an empty text leaves an
// optional boolean absent). Booleans take true/yes/on/1 and false/no/off/0 in any case; integers
// are decimal or 0x-hexadecimal with an optional minus sign.
Error SetFromText(const KeyRow& key, void* record, std::string_view text);
// The key's value in its type's text form; a list's items joined by ",", an absent optional "".
std::string ToText(const KeyRow& key, const void* record);
// A list's items; a scalar's text as the one item.
std::vector<std::string> ToTexts(const KeyRow& key, const void* record);
// Empties a list key (a key written without a value).
void ClearList(const KeyRow& key, void* record);

// Typed access; T must be the member type of key.type (the caller switches on the type).
template <class T>
T& MemberAs(const KeyRow& key, void* record) {
  return *static_cast<T*>(key.Member(record));
}

}  // namespace qv::config
