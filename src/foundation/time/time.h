// The project's point in time: an instant (seconds and nanoseconds since the Unix epoch, wide enough
// for year 1 to year 9999 and beyond) and the zone it is shown in. The zero value is
// 0001-01-01 00:00:00 UTC, the form the server writes for an unset time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "foundation/time/zone.h"

namespace qv::time {

using SysNanos = std::chrono::sys_time<std::chrono::nanoseconds>;

// The calendar and clock fields of a time in its zone.
struct Civil {
  int64_t year;
  int month;    // 1..12
  int day;      // 1..31
  int hour;     // 0..23
  int minute;   // 0..59
  int second;   // 0..59
  int nanosecond;
  int weekday;  // 0 = Sunday
  int yday;     // 1..366
};

// An instant and the zone it is shown in; Equal, Before and After compare the instants only.
class Time {
 public:
  Time() = default;  // the zero time

  // The time of those fields in zone; out-of-range fields carry over (month 13 is January of the next
  // year, day 0 the last day of the previous month). A local wall time that a transition skips or
  // repeats gets one of the two offsets around the transition.
  static Time Date(int64_t year, int month, int day, int hour, int minute, int second, int64_t nanosecond,
                   const Zone& zone);
  // In UTC; use In() for another zone.
  static Time FromUnix(int64_t seconds, int64_t nanoseconds = 0);
  static Time FromUnixNano(int64_t nanoseconds);
  static Time FromSys(SysNanos t) { return FromUnixNano(t.time_since_epoch().count()); }

  int64_t Unix() const { return sec_; }
  // Nanoseconds since the epoch, saturated at the 64-bit limits outside the years 1678 to 2262
  // (the zero time gives the minimum).
  int64_t UnixNano() const;
  SysNanos ToSys() const { return SysNanos(std::chrono::nanoseconds(UnixNano())); }
  int Nanosecond() const { return nsec_; }

  const Zone& Location() const { return zone_; }
  // The abbreviation and offset in effect at this instant.
  Zone::Info ZoneInfo() const { return zone_.Lookup(sec_); }
  Civil Fields() const;

  Time In(const Zone& zone) const;
  Time UTC() const { return In(Zone::UTC()); }
  Time Local() const { return In(Zone::Local()); }

  bool IsZero() const;
  // Same instant, whatever the zones.
  bool Equal(const Time& o) const { return sec_ == o.sec_ && nsec_ == o.nsec_; }
  bool Before(const Time& o) const { return sec_ < o.sec_ || (sec_ == o.sec_ && nsec_ < o.nsec_); }
  bool After(const Time& o) const { return o.Before(*this); }

  Time Add(int64_t nanoseconds) const;
  // This minus o in nanoseconds, saturated at the 64-bit limits.
  int64_t Sub(const Time& o) const;

  // "2006-01-02 15:04:05.999999999 -0700 MST".
  std::string String() const;

 private:
  int64_t sec_ = kZeroUnix;
  int32_t nsec_ = 0;
  Zone zone_;

  static constexpr int64_t kZeroUnix = -62135596800;  // 0001-01-01T00:00:00Z
};

// Days since 1970-01-01 of a proleptic Gregorian date; month and day may be out of range.
int64_t DaysFromCivil(int64_t year, int month, int day);
bool IsLeapYear(int64_t year);
int DaysInMonth(int month, int64_t year);

}  // namespace qv::time
