#include "foundation/time/zone.h"

#include <atomic>
#include <climits>
#include <iterator>
#include <mutex>

#include "platform/time_zone.h"

namespace qv::time {
namespace {

std::once_flag tz_loaded;
std::atomic<unsigned> tz_generation{0};  // moves on with every reload of the rules

void EnsureTZ() { std::call_once(tz_loaded, [] { platform::LoadZoneRules(); }); }

Zone::Info AskLibrary(int64_t unix_seconds) {
  Zone::Info info{"", 0};
  if (!platform::LocalZoneAt(unix_seconds, &info.abbrev, &info.offset)) return {"UTC", 0};  // year beyond the C library's range
  return info;
}

bool Same(const Zone::Info& a, const Zone::Info& b) { return a.offset == b.offset && a.abbrev == b.abbrev; }

// The local zone is asked about by the million (a database time text with a zero offset names it
// when it has that offset) from several threads at once, and the C library answers each under one
// lock of the process. Each thread keeps the answers for a few hours (a row's several time columns
// lie in different hours), each hour kept once its two ends and the instant asked agree, checked
// the second time that hour is asked about; no zone's rules change the offset and change it back
// within an hour.
struct HourAnswer {
  int64_t hour = INT64_MIN;   // the hour kept
  Zone::Info info;
  int64_t asked = INT64_MIN;  // the hour of the last instant not kept
};
// NOLINTNEXTLINE(bugprone-reserved-identifier): the name it reports is the compiler's, in the copy of slots
struct HourAnswers {
  unsigned generation = 0;
  HourAnswer slots[8];  // by the hour's low bits
};
thread_local HourAnswers kept_hours;

Zone::Info LocalAt(int64_t unix_seconds) {
  EnsureTZ();
  constexpr int64_t kHour = 3600;
  const int64_t hour = unix_seconds >= 0 ? unix_seconds / kHour : -((kHour - 1 - unix_seconds) / kHour);
  HourAnswers& kept = kept_hours;
  const unsigned generation = tz_generation.load(std::memory_order_acquire);
  if (kept.generation != generation) {
    kept = HourAnswers();
    kept.generation = generation;
  }
  HourAnswer& slot = kept.slots[static_cast<uint64_t>(hour) % std::size(kept.slots)];
  if (slot.hour == hour) return slot.info;
  Zone::Info info = AskLibrary(unix_seconds);
  if (slot.asked == hour && Same(info, AskLibrary(hour * kHour)) && Same(info, AskLibrary(hour * kHour + kHour - 1))) {
    slot.hour = hour;
    slot.info = info;
  }
  slot.asked = hour;
  return info;
}

}  // namespace

Zone Zone::Local() { return Zone(Kind::kLocal, "Local", 0); }

Zone Zone::Fixed(std::string name, int offset_seconds) {
  return Zone(Kind::kFixed, std::move(name), offset_seconds);
}

void Zone::ReloadLocal() {
  EnsureTZ();
  platform::LoadZoneRules();
  tz_generation.fetch_add(1, std::memory_order_release);
}

Zone::Info Zone::Lookup(int64_t unix_seconds) const {
  switch (kind_) {
    case Kind::kUTC:
      return {"UTC", 0};
    case Kind::kFixed:
      return {name_, offset_};
    case Kind::kLocal:
      return LocalAt(unix_seconds);
  }
  return {"UTC", 0};
}

Zone Zone::ForOffset(std::string_view abbrev, int offset, int64_t unix_seconds) const {
  const Info info = Lookup(unix_seconds);
  if (info.offset == offset && (abbrev.empty() || info.abbrev == abbrev)) return *this;
  return Fixed(std::string(abbrev), offset);
}

std::optional<int> Zone::LookupAbbrev(std::string_view abbrev, int64_t unix_seconds) const {
  if (kind_ != Kind::kLocal) {
    Info info = Lookup(unix_seconds);
    if (info.abbrev == abbrev) return info.offset;
    return std::nullopt;
  }
  // The C library does not list a zone's abbreviations, so probe the instant and half a year either
  // side, which finds both the standard and the daylight name of the current rules. A name in effect
  // at the instant itself (read as local wall time) wins.
  constexpr int64_t kHalfYear = 183 * 86400;
  std::optional<int> any;
  for (int64_t probe : {unix_seconds, unix_seconds - kHalfYear, unix_seconds + kHalfYear}) {
    Info info = LocalAt(probe);
    if (info.abbrev != abbrev) continue;
    if (LocalAt(unix_seconds - info.offset).abbrev == abbrev) return info.offset;
    if (!any) any = info.offset;
  }
  return any;
}

}  // namespace qv::time
