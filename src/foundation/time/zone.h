// A time zone: UTC, the process's local zone (the TZ rules of the C library) or a fixed offset with a
// name. It answers which abbreviation and offset are in effect at an instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::time {

// A zone value: which kind of zone, and the name and offset of a fixed one.
class Zone {
 public:
  struct Info {
    std::string abbrev;  // "UTC", "CEST"; empty for a fixed zone made without a name
    int offset;          // seconds east of UTC
  };

  Zone() = default;  // UTC
  static Zone UTC() { return Zone(); }
  // The zone of the TZ environment variable (unset: /etc/localtime; empty: UTC). The C library reads TZ
  // once; call ReloadLocal after changing it.
  static Zone Local();
  static Zone Fixed(std::string name, int offset_seconds);
  static void ReloadLocal();

  // "UTC", "Local" or the fixed zone's name.
  const std::string& Name() const { return name_; }
  bool IsUTC() const { return kind_ == Kind::kUTC; }
  bool IsLocal() const { return kind_ == Kind::kLocal; }

  Info Lookup(int64_t unix_seconds) const;
  // The offset of the abbreviation when this zone uses it around that instant (a local zone knows its
  // standard and daylight names; a fixed zone only its own name).
  std::optional<int> LookupAbbrev(std::string_view abbrev, int64_t unix_seconds) const;

  // The zone a time text's numeric offset (and abbreviation, when it has one) names at that instant:
  // this zone when it has them there, else a fixed zone made for them.
  Zone ForOffset(std::string_view abbrev, int offset, int64_t unix_seconds) const;

  bool operator==(const Zone& other) const {
    return kind_ == other.kind_ && name_ == other.name_ && offset_ == other.offset_;
  }

 private:
  enum class Kind { kUTC, kLocal, kFixed };
  Zone(Kind kind, std::string name, int offset) : kind_(kind), name_(std::move(name)), offset_(offset) {}

  Kind kind_ = Kind::kUTC;
  std::string name_ = "UTC";
  int offset_ = 0;
};

}  // namespace qv::time
