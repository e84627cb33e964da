#include "foundation/text/time_layout.h"

#include <array>
#include <cstdint>
#include <optional>

#include "foundation/text/case.h"
#include "foundation/text/hex_quote.h"
#include "foundation/time/utc_stamp.h"

namespace qv::text {
namespace {

using time::Time;
using time::Zone;

// Element codes; the flags say which fields an element needs, the high bits carry a fraction's digit
// count and separator.
enum : int {
  kNeedDate = 1 << 8,
  kNeedClock = 2 << 8,
  kArgShift = 16,
  kSeparatorShift = 28,
  kMask = (1 << kArgShift) - 1,

  kLongMonth = 1 + kNeedDate,  // January
  kMonth,                      // Jan
  kNumMonth,                   // 1
  kZeroMonth,                  // 01
  kLongWeekDay,                // Monday
  kWeekDay,                    // Mon
  kDay,                        // 2
  kUnderDay,                   // _2
  kZeroDay,                    // 02
  kUnderYearDay,               // __2
  kZeroYearDay,                // 002
  kHour = 12 + kNeedClock,     // 15
  kHour12,                     // 3
  kZeroHour12,                 // 03
  kMinute,                     // 4
  kZeroMinute,                 // 04
  kSecond,                     // 5
  kZeroSecond,                 // 05
  kLongYear = 19 + kNeedDate,  // 2006
  kYear,                       // 06
  kPM = 21 + kNeedClock,       // PM
  kpm,                         // pm
  kTZ = 23,                    // MST
  kISO8601TZ,                  // Z0700
  kISO8601SecondsTZ,           // Z070000
  kISO8601ShortTZ,             // Z07
  kISO8601ColonTZ,             // Z07:00
  kISO8601ColonSecondsTZ,      // Z07:00:00
  kNumTZ,                      // -0700
  kNumSecondsTZ,               // -070000
  kNumShortTZ,                 // -07
  kNumColonTZ,                 // -07:00
  kNumColonSecondsTZ,          // -07:00:00
  kFracSecond0,                // .000
  kFracSecond9,                // .999
};

constexpr std::array<int, 6> kStd0x = {kZeroMonth, kZeroDay, kZeroHour12, kZeroMinute, kZeroSecond, kYear};

constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 7> kShortDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 12> kLongMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

bool IsDigit(std::string_view s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }
bool StartsWithLower(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }
bool CommaOrPeriod(char c) { return c == '.' || c == ','; }

int FracCode(int code, size_t digits, char sep) {
  int std = code | (static_cast<int>(digits & 0xfff) << kArgShift);
  if (sep == ',') std |= 1 << kSeparatorShift;
  return std;
}
int FracDigits(int std) { return (std >> kArgShift) & 0xfff; }
char FracSeparator(int std) { return (std >> kSeparatorShift) == 0 ? '.' : ','; }

struct Chunk {
  std::string_view prefix;
  int std = 0;  // 0: no element left, prefix is the rest
  std::string_view suffix;
};

Chunk NextChunk(std::string_view l) {
  auto at = [&](size_t i, size_t n, int std) { return Chunk{l.substr(0, i), std, l.substr(i + n)}; };
  auto has = [&](size_t i, std::string_view w) { return l.substr(i, w.size()) == w; };
  for (size_t i = 0; i < l.size(); ++i) {
    switch (l[i]) {
      case 'J':
        if (has(i, "Jan")) {
          if (has(i, "January")) return at(i, 7, kLongMonth);
          if (!StartsWithLower(l.substr(i + 3))) return at(i, 3, kMonth);
        }
        break;
      case 'M':
        if (has(i, "Mon")) {
          if (has(i, "Monday")) return at(i, 6, kLongWeekDay);
          if (!StartsWithLower(l.substr(i + 3))) return at(i, 3, kWeekDay);
        }
        if (has(i, "MST")) return at(i, 3, kTZ);
        break;
      case '0':
        if (i + 1 < l.size() && l[i + 1] >= '1' && l[i + 1] <= '6') return at(i, 2, kStd0x[l[i + 1] - '1']);
        if (has(i, "002")) return at(i, 3, kZeroYearDay);
        break;
      case '1':
        if (has(i, "15")) return at(i, 2, kHour);
        return at(i, 1, kNumMonth);
      case '2':
        if (has(i, "2006")) return at(i, 4, kLongYear);
        return at(i, 1, kDay);
      case '_':
        if (has(i, "_2")) {
          // "_2006" is a literal underscore and the year.
          if (has(i + 1, "2006")) return Chunk{l.substr(0, i + 1), kLongYear, l.substr(i + 5)};
          return at(i, 2, kUnderDay);
        }
        if (has(i, "__2")) return at(i, 3, kUnderYearDay);
        break;
      case '3':
        return at(i, 1, kHour12);
      case '4':
        return at(i, 1, kMinute);
      case '5':
        return at(i, 1, kSecond);
      case 'P':
        if (has(i, "PM")) return at(i, 2, kPM);
        break;
      case 'p':
        if (has(i, "pm")) return at(i, 2, kpm);
        break;
      case '-':
        if (has(i, "-070000")) return at(i, 7, kNumSecondsTZ);
        if (has(i, "-07:00:00")) return at(i, 9, kNumColonSecondsTZ);
        if (has(i, "-0700")) return at(i, 5, kNumTZ);
        if (has(i, "-07:00")) return at(i, 6, kNumColonTZ);
        if (has(i, "-07")) return at(i, 3, kNumShortTZ);
        break;
      case 'Z':
        if (has(i, "Z070000")) return at(i, 7, kISO8601SecondsTZ);
        if (has(i, "Z07:00:00")) return at(i, 9, kISO8601ColonSecondsTZ);
        if (has(i, "Z0700")) return at(i, 5, kISO8601TZ);
        if (has(i, "Z07:00")) return at(i, 6, kISO8601ColonTZ);
        if (has(i, "Z07")) return at(i, 3, kISO8601ShortTZ);
        break;
      case '.':
      case ',':
        if (i + 1 < l.size() && (l[i + 1] == '0' || l[i + 1] == '9')) {
          char ch = l[i + 1];
          size_t j = i + 1;
          while (j < l.size() && l[j] == ch) ++j;
          // Only a run that ends the digits is a fraction ("05.0001" is not).
          if (!IsDigit(l, j)) {
            int code = ch == '9' ? kFracSecond9 : kFracSecond0;
            return Chunk{l.substr(0, i), FracCode(code, j - (i + 1), l[i]), l.substr(j)};
          }
        }
        break;
      default:
        break;
    }
  }
  return Chunk{l, 0, {}};
}

void AppendInt(std::string& b, int64_t x, int width) {
  uint64_t u = static_cast<uint64_t>(x);
  if (x < 0) {
    b += '-';
    u = -u;
  }
  char buf[20];
  int i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u > 0);
  for (int w = static_cast<int>(sizeof buf) - i; w < width; ++w) b += '0';
  b.append(buf + i, sizeof buf - static_cast<size_t>(i));
}

void AppendNano(std::string& b, int nanosec, int std) {
  bool trim = (std & kMask) == kFracSecond9;
  int n = FracDigits(std);
  if (trim && (n == 0 || nanosec == 0)) return;
  char sep = FracSeparator(std);
  b += sep;
  std::string digits;
  AppendInt(digits, nanosec, 9);
  if (n < 9) digits.resize(static_cast<size_t>(n));
  b += digits;
  if (trim) {
    while (!b.empty() && b.back() == '0') b.pop_back();
    if (!b.empty() && b.back() == sep) b.pop_back();
  }
}

bool IsISO(int std) {
  return std == kISO8601TZ || std == kISO8601ColonTZ || std == kISO8601SecondsTZ || std == kISO8601ShortTZ ||
         std == kISO8601ColonSecondsTZ;
}

// The calendar elements: year, month, weekday, day of the month and of the year.
void AppendDateElement(std::string& b, int std, const time::Civil& c) {
  switch (std & kMask) {
    case kYear: {
      int64_t y = c.year < 0 ? -c.year : c.year;
      AppendInt(b, y % 100, 2);
      break;
    }
    case kLongYear:
      AppendInt(b, c.year, 4);
      break;
    case kMonth:
      b += kShortMonths[c.month - 1];
      break;
    case kLongMonth:
      b += kLongMonths[c.month - 1];
      break;
    case kNumMonth:
      AppendInt(b, c.month, 0);
      break;
    case kZeroMonth:
      AppendInt(b, c.month, 2);
      break;
    case kWeekDay:
      b += kShortDays[c.weekday];
      break;
    case kLongWeekDay:
      b += kLongDays[c.weekday];
      break;
    case kDay:
      AppendInt(b, c.day, 0);
      break;
    case kUnderDay:
      if (c.day < 10) b += ' ';
      AppendInt(b, c.day, 0);
      break;
    case kZeroDay:
      AppendInt(b, c.day, 2);
      break;
    case kUnderYearDay:
      if (c.yday < 100) b += c.yday < 10 ? "  " : " ";
      AppendInt(b, c.yday, 0);
      break;
    case kZeroYearDay:
      AppendInt(b, c.yday, 3);
      break;
    default:
      break;
  }
}

// The clock elements: hours on either dial, minutes, seconds and the AM/PM mark.
void AppendClockElement(std::string& b, int std, const time::Civil& c) {
  switch (std & kMask) {
    case kHour:
      AppendInt(b, c.hour, 2);
      break;
    case kHour12:
    case kZeroHour12: {
      int hr = c.hour % 12;  // noon is 12PM, midnight 12AM
      if (hr == 0) hr = 12;
      AppendInt(b, hr, (std & kMask) == kZeroHour12 ? 2 : 0);
      break;
    }
    case kMinute:
      AppendInt(b, c.minute, 0);
      break;
    case kZeroMinute:
      AppendInt(b, c.minute, 2);
      break;
    case kSecond:
      AppendInt(b, c.second, 0);
      break;
    case kZeroSecond:
      AppendInt(b, c.second, 2);
      break;
    case kPM:
      b += c.hour >= 12 ? "PM" : "AM";
      break;
    case kpm:
      b += c.hour >= 12 ? "pm" : "am";
      break;
    default:
      break;
  }
}

// A numeric offset in the element's form (-07, -0700, -07:00, with seconds); the ISO forms write Z
// for UTC.
void AppendZoneOffset(std::string& b, int std, int offset) {
  if (offset == 0 && IsISO(std)) {
    b += 'Z';
    return;
  }
  int minutes = offset / 60;
  int abs_offset = offset;
  if (minutes < 0) {
    b += '-';
    minutes = -minutes;
    abs_offset = -abs_offset;
  } else {
    b += '+';
  }
  AppendInt(b, minutes / 60, 2);
  if (std == kISO8601ColonTZ || std == kNumColonTZ || std == kISO8601ColonSecondsTZ ||
      std == kNumColonSecondsTZ)
    b += ':';
  if (std != kNumShortTZ && std != kISO8601ShortTZ) AppendInt(b, minutes % 60, 2);
  if (std == kISO8601SecondsTZ || std == kNumSecondsTZ || std == kNumColonSecondsTZ ||
      std == kISO8601ColonSecondsTZ) {
    if (std == kNumColonSecondsTZ || std == kISO8601ColonSecondsTZ) b += ':';
    AppendInt(b, abs_offset % 60, 2);
  }
}

void AppendZoneName(std::string& b, const Zone::Info& zone) {
  if (!zone.abbrev.empty()) {
    b += zone.abbrev;
    return;
  }
  // A zone without a name still prints something: -0700.
  int minutes = zone.offset / 60;
  if (minutes < 0) {
    b += '-';
    minutes = -minutes;
  } else {
    b += '+';
  }
  AppendInt(b, minutes / 60, 2);
  AppendInt(b, minutes % 60, 2);
}

}  // namespace

std::string FormatTime(const Time& t, std::string_view layout) {
  std::string b;
  b.reserve(layout.size() + 10);
  Zone::Info zone = t.ZoneInfo();
  time::Civil c{};
  bool have_fields = false;
  while (!layout.empty()) {
    Chunk ch = NextChunk(layout);
    b += ch.prefix;
    if (ch.std == 0) break;
    layout = ch.suffix;
    int std = ch.std;
    if (!have_fields && (std & (kNeedDate | kNeedClock)) != 0) {
      c = t.Fields();
      have_fields = true;
    }
    switch (std & kMask) {
      case kISO8601TZ:
      case kISO8601ColonTZ:
      case kISO8601SecondsTZ:
      case kISO8601ShortTZ:
      case kISO8601ColonSecondsTZ:
      case kNumTZ:
      case kNumColonTZ:
      case kNumSecondsTZ:
      case kNumShortTZ:
      case kNumColonSecondsTZ:
        AppendZoneOffset(b, std, zone.offset);
        break;
      case kTZ:
        AppendZoneName(b, zone);
        break;
      case kFracSecond0:
      case kFracSecond9:
        AppendNano(b, t.Nanosecond(), std);
        break;
      default:
        if ((std & kNeedDate) != 0) {
          AppendDateElement(b, std, c);
        } else if ((std & kNeedClock) != 0) {
          AppendClockElement(b, std, c);
        }
        break;
    }
  }
  return b;
}

namespace {

struct Bad {};  // an element that does not match; the caller reports it

// Leading digits as an integer; false on overflow past 2^63.
bool LeadingInt(std::string_view& s, uint64_t& x) {
  x = 0;
  size_t i = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (x > (uint64_t{1} << 63) / 10) return false;
    x = x * 10 + static_cast<uint64_t>(s[i] - '0');
    if (x > (uint64_t{1} << 63)) return false;
  }
  s.remove_prefix(i);
  return true;
}

// A whole string as a signed decimal.
bool Atoi(std::string_view s, int64_t& out) {
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t q = 0;
  if (!LeadingInt(s, q) || !s.empty()) return false;
  out = static_cast<int64_t>(q);
  if (neg) out = -out;
  return true;
}

// One or two digits (exactly two when fixed).
bool GetNum(std::string_view& s, bool fixed, int& out) {
  if (!IsDigit(s, 0)) return false;
  if (!IsDigit(s, 1)) {
    if (fixed) return false;
    out = s[0] - '0';
    s.remove_prefix(1);
    return true;
  }
  out = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  return true;
}

// One to three digits (exactly three when fixed).
bool GetNum3(std::string_view& s, bool fixed, int& out) {
  int n = 0;
  size_t i = 0;
  for (; i < 3 && IsDigit(s, i); ++i) n = n * 10 + (s[i] - '0');
  if (i == 0 || (fixed && i != 3)) return false;
  out = n;
  s.remove_prefix(i);
  return true;
}

void CutSpace(std::string_view& s) {
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
}

// Removes prefix from value, a run of blanks matching any run of blanks.
bool Skip(std::string_view& value, std::string_view prefix) {
  while (!prefix.empty()) {
    if (prefix[0] == ' ') {
      if (!value.empty() && value[0] != ' ') return false;
      CutSpace(prefix);
      CutSpace(value);
      continue;
    }
    if (value.empty() || value[0] != prefix[0]) return false;
    prefix.remove_prefix(1);
    value.remove_prefix(1);
  }
  return true;
}

template <size_t N>
bool LookupName(const std::array<std::string_view, N>& tab, std::string_view& val, int& index) {
  for (size_t i = 0; i < N; ++i) {
    if (val.size() >= tab[i].size() && EqualFoldAscii(val.substr(0, tab[i].size()), tab[i])) {
      index = static_cast<int>(i);
      val.remove_prefix(tab[i].size());
      return true;
    }
  }
  return false;
}

// A signed hour offset such as "+3" or "-11" (at most 23); its length, or 0.
size_t ParseSignedOffset(std::string_view value) {
  if (value.empty() || (value[0] != '-' && value[0] != '+')) return 0;
  std::string_view rest = value.substr(1);
  uint64_t x = 0;
  if (!LeadingInt(rest, x) || rest.size() == value.size() - 1) return 0;
  if (x > 23) return 0;
  return value.size() - rest.size();
}

// The length of a zone abbreviation at the start of value: three upper-case letters, four or five
// ending in T, a few special names, GMT with an optional hour offset, or a bare signed hour offset.
size_t ParseTimeZone(std::string_view value) {
  if (value.size() < 3) return 0;
  if (value.substr(0, 4) == "ChST" || value.substr(0, 4) == "MeST") return 4;
  if (value.substr(0, 3) == "GMT") return value.size() == 3 ? 3 : 3 + ParseSignedOffset(value.substr(3));
  if (value[0] == '+' || value[0] == '-') return ParseSignedOffset(value);
  size_t upper = 0;
  while (upper < 6 && upper < value.size() && value[upper] >= 'A' && value[upper] <= 'Z') ++upper;
  switch (upper) {
    case 5:
      return value[4] == 'T' ? 5 : 0;
    case 4:
      return value[3] == 'T' || value.substr(0, 4) == "WITA" ? 4 : 0;
    case 3:
      return 3;
    default:
      return 0;
  }
}

// Reads a fraction: the separator and nbytes - 1 digits (only the first nine count).
bool ParseNanoseconds(std::string_view value, size_t nbytes, int& ns, std::string& range_err) {
  if (!CommaOrPeriod(value[0])) return false;
  if (nbytes > 10) nbytes = 10;
  int64_t n = 0;
  if (!Atoi(value.substr(1, nbytes - 1), n)) return false;
  if (n < 0) {
    range_err = "fractional second";
    return true;
  }
  for (size_t i = nbytes; i < 10; ++i) n *= 10;
  ns = static_cast<int>(n);
  return true;
}

Error NewParseError(std::string_view layout, std::string_view value, std::string_view layout_elem,
                    std::string_view value_elem, std::string message) {
  auto detail = std::make_shared<TimeParseError>();
  detail->layout = std::string(layout);
  detail->value = std::string(value);
  detail->layout_elem = std::string(layout_elem);
  detail->value_elem = std::string(value_elem);
  detail->message = message;
  std::string text;
  if (message.empty()) {
    text = "parsing time " + QuoteWithHexEscapes(value) + " as " + QuoteWithHexEscapes(layout) +
           ": cannot parse " + QuoteWithHexEscapes(value_elem) + " as " + QuoteWithHexEscapes(layout_elem);
  } else {
    text = "parsing time " + QuoteWithHexEscapes(value) + message;
  }
  return Error::WithDetail(std::move(text), std::move(detail));
}

constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// What the elements of a value have said so far; -1 marks a date field the value did not give.
struct ParsedFields {
  int64_t year = 0;
  int month = -1, day = -1, yday = -1, hour = 0, min = 0, sec = 0, nsec = 0;
  bool am_set = false, pm_set = false;
  bool have_zone = false;  // the zone is UTC, set by "Z" or "UTC"
  int zone_offset = -1;
  bool have_offset = false;
  std::string_view zone_name;
};

// The calendar elements. False when the text does not match; a value out of range sets range_err.
bool ParseDateElement(int std, std::string_view& value, ParsedFields& f, std::string& range_err) {
  bool ok = true;
  switch (std & kMask) {
    case kYear: {
      if (value.size() < 2) {
        ok = false;
        break;
      }
      int64_t y = 0;
      ok = Atoi(value.substr(0, 2), y);
      value.remove_prefix(2);
      if (!ok) break;
      f.year = y >= 69 ? y + 1900 : y + 2000;  // Unix time starts Dec 31 1969 in some zones
      break;
    }
    case kLongYear:
      if (value.size() < 4 || !IsDigit(value, 0)) {
        ok = false;
        break;
      }
      ok = Atoi(value.substr(0, 4), f.year);
      value.remove_prefix(4);
      break;
    case kMonth:
      ok = LookupName(kShortMonths, value, f.month);
      ++f.month;
      break;
    case kLongMonth:
      ok = LookupName(kLongMonths, value, f.month);
      ++f.month;
      break;
    case kNumMonth:
    case kZeroMonth:
      ok = GetNum(value, std == kZeroMonth, f.month);
      if (ok && (f.month <= 0 || f.month > 12)) range_err = "month";
      break;
    case kWeekDay: {
      int ignored = 0;  // the weekday is checked for syntax only
      ok = LookupName(kShortDays, value, ignored);
      break;
    }
    case kLongWeekDay: {
      int ignored = 0;
      ok = LookupName(kLongDays, value, ignored);
      break;
    }
    case kDay:
    case kUnderDay:
    case kZeroDay:
      if (std == kUnderDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
      // Any one or two digits; the whole date is checked at the end.
      ok = GetNum(value, std == kZeroDay, f.day);
      break;
    case kUnderYearDay:
    case kZeroYearDay:
      for (int i = 0; i < 2; ++i)
        if (std == kUnderYearDay && !value.empty() && value[0] == ' ') value.remove_prefix(1);
      ok = GetNum3(value, std == kZeroYearDay, f.yday);
      break;
    default:
      break;
  }
  return ok;
}

// The clock elements; layout is what follows the element, which decides whether a fraction after
// the seconds is theirs.
bool ParseClockElement(int std, std::string_view& value, std::string_view layout, ParsedFields& f,
                       std::string& range_err) {
  bool ok = true;
  switch (std & kMask) {
    case kHour:
      ok = GetNum(value, false, f.hour);
      if (f.hour < 0 || f.hour >= 24) range_err = "hour";
      break;
    case kHour12:
    case kZeroHour12:
      ok = GetNum(value, std == kZeroHour12, f.hour);
      if (f.hour < 0 || f.hour > 12) range_err = "hour";
      break;
    case kMinute:
    case kZeroMinute:
      ok = GetNum(value, std == kZeroMinute, f.min);
      if (f.min < 0 || f.min >= 60) range_err = "minute";
      break;
    case kSecond:
    case kZeroSecond: {
      ok = GetNum(value, std == kZeroSecond, f.sec);
      if (!ok) break;
      if (f.sec < 0 || f.sec >= 60) {
        range_err = "second";
        break;
      }
      // A fraction in the text that the layout does not ask for is read here.
      if (value.size() >= 2 && CommaOrPeriod(value[0]) && IsDigit(value, 1)) {
        int next = NextChunk(layout).std & kMask;
        if (next == kFracSecond0 || next == kFracSecond9) break;
        size_t n = 2;
        while (n < value.size() && IsDigit(value, n)) ++n;
        ok = ParseNanoseconds(value, n, f.nsec, range_err);
        value.remove_prefix(n);
      }
      break;
    }
    case kPM:
    case kpm: {
      if (value.size() < 2) {
        ok = false;
        break;
      }
      std::string_view p = value.substr(0, 2);
      value.remove_prefix(2);
      bool upper = (std & kMask) == kPM;
      if (p == (upper ? "PM" : "pm")) {
        f.pm_set = true;
      } else if (p == (upper ? "AM" : "am")) {
        f.am_set = true;
      } else {
        ok = false;
      }
      break;
    }
    default:
      break;
  }
  return ok;
}

// A numeric offset in the element's form; the ISO forms also take Z for UTC.
bool ParseZoneOffset(int std, std::string_view& value, ParsedFields& f, std::string& range_err) {
  if ((std == kISO8601TZ || std == kISO8601ShortTZ || std == kISO8601ColonTZ) && !value.empty() &&
      value[0] == 'Z') {
    value.remove_prefix(1);
    f.have_zone = true;
    return true;
  }
  std::string_view sign, hh, mm, ss;
  if (std == kISO8601ColonTZ || std == kNumColonTZ) {
    if (value.size() < 6 || value[3] != ':') return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2), ss = "00";
    value.remove_prefix(6);
  } else if (std == kNumShortTZ || std == kISO8601ShortTZ) {
    if (value.size() < 3) return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = "00", ss = "00";
    value.remove_prefix(3);
  } else if (std == kISO8601ColonSecondsTZ || std == kNumColonSecondsTZ) {
    if (value.size() < 9 || value[3] != ':' || value[6] != ':') return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(4, 2), ss = value.substr(7, 2);
    value.remove_prefix(9);
  } else if (std == kISO8601SecondsTZ || std == kNumSecondsTZ) {
    if (value.size() < 7) return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2), ss = value.substr(5, 2);
    value.remove_prefix(7);
  } else {
    if (value.size() < 5) return false;
    sign = value.substr(0, 1), hh = value.substr(1, 2), mm = value.substr(3, 2), ss = "00";
    value.remove_prefix(5);
  }
  int hr = 0, mi = 0, se = 0;
  bool ok = GetNum(hh, true, hr) && GetNum(mm, true, mi) && GetNum(ss, true, se);
  // Offsets of 24 hours or 60 minutes are written by some and let through.
  if (hr > 24) range_err = "time zone offset hour";
  if (mi > 60) range_err = "time zone offset minute";
  if (se > 60) range_err = "time zone offset second";
  f.zone_offset = (hr * 60 + mi) * 60 + se;
  f.have_offset = true;
  if (sign[0] == '-') {
    f.zone_offset = -f.zone_offset;
  } else if (sign[0] != '+') {
    ok = false;
  }
  return ok;
}

bool ParseZoneName(std::string_view& value, ParsedFields& f) {
  if (value.substr(0, 3) == "UTC") {
    f.have_zone = true;
    value.remove_prefix(3);
    return true;
  }
  size_t n = ParseTimeZone(value);
  if (n == 0) return false;
  f.zone_name = value.substr(0, n);
  value.remove_prefix(n);
  return true;
}

bool ParseFraction(int std, std::string_view& value, ParsedFields& f, std::string& range_err) {
  if ((std & kMask) == kFracSecond0) {
    // Exactly as many digits as the layout shows.
    size_t ndigit = 1 + static_cast<size_t>(FracDigits(std));
    if (value.size() < ndigit) return false;
    bool ok = ParseNanoseconds(value, ndigit, f.nsec, range_err);
    value.remove_prefix(ndigit);
    return ok;
  }
  if (value.size() < 2 || !CommaOrPeriod(value[0]) || value[1] < '0' || value[1] > '9') return true;
  // Any number of digits, as after the seconds.
  size_t i = 0;
  while (i + 1 < value.size() && IsDigit(value, i + 1)) ++i;
  bool ok = ParseNanoseconds(value, 1 + i, f.nsec, range_err);
  value.remove_prefix(1 + i);
  return ok;
}

// Reads one element from the start of value. False when the text does not match; a value out of
// range sets range_err.
bool ParseElement(int std, std::string_view& value, std::string_view layout, ParsedFields& f,
                  std::string& range_err) {
  switch (std & kMask) {
    case kISO8601TZ:
    case kISO8601ColonTZ:
    case kISO8601SecondsTZ:
    case kISO8601ShortTZ:
    case kISO8601ColonSecondsTZ:
    case kNumTZ:
    case kNumShortTZ:
    case kNumColonTZ:
    case kNumSecondsTZ:
    case kNumColonSecondsTZ:
      return ParseZoneOffset(std, value, f, range_err);
    case kTZ:
      return ParseZoneName(value, f);
    case kFracSecond0:
    case kFracSecond9:
      return ParseFraction(std, value, f, range_err);
    default:
      if ((std & kNeedDate) != 0) return ParseDateElement(std, value, f, range_err);
      if ((std & kNeedClock) != 0) return ParseClockElement(std, value, layout, f, range_err);
      return true;
  }
}

// Applies AM/PM to the hour and settles month and day: from the day of the year when one was given
// (which must then agree with them), else January and the 1st for what is missing. rest is the
// value's unread text, named by the errors.
Error ResolveDate(ParsedFields& f, std::string_view alayout, std::string_view avalue, std::string_view rest) {
  if (f.pm_set && f.hour < 12) {
    f.hour += 12;
  } else if (f.am_set && f.hour == 12) {
    f.hour = 0;
  }

  if (f.yday >= 0) {
    int d = 0, m = 0;
    if (time::IsLeapYear(f.year)) {
      if (f.yday == 31 + 29) {
        m = 2;
        d = 29;
      } else if (f.yday > 31 + 29) {
        --f.yday;
      }
    }
    if (f.yday < 1 || f.yday > 365)
      return NewParseError(alayout, avalue, "", rest, ": day-of-year out of range");
    if (m == 0) {
      m = (f.yday - 1) / 31 + 1;
      if (kDaysBefore[m] < f.yday) ++m;
      d = f.yday - kDaysBefore[m - 1];
    }
    if (f.month >= 0 && f.month != m)
      return NewParseError(alayout, avalue, "", rest, ": day-of-year does not match month");
    f.month = m;
    if (f.day >= 0 && f.day != d)
      return NewParseError(alayout, avalue, "", rest, ": day-of-year does not match day");
    f.day = d;
  } else {
    if (f.month < 0) f.month = 1;
    if (f.day < 0) f.day = 1;
  }
  if (f.day < 1 || f.day > time::DaysInMonth(f.month, f.year))
    return NewParseError(alayout, avalue, "", rest, ": day out of range");
  return {};
}

// The instant the fields name: in UTC, at the given offset (named after a zone of local that has it),
// at a zone abbreviation that local knows, or else in default_zone.
Time ResolveZone(const ParsedFields& f, const Zone& default_zone, const Zone& local) {
  if (f.have_zone) return Time::Date(f.year, f.month, f.day, f.hour, f.min, f.sec, f.nsec, Zone::UTC());

  if (f.have_offset) {
    Time t = Time::Date(f.year, f.month, f.day, f.hour, f.min, f.sec, f.nsec, Zone::UTC())
                 .Add(-int64_t{f.zone_offset} * 1000000000);
    return t.In(local.ForOffset(f.zone_name, f.zone_offset, t.Unix()));
  }

  if (!f.zone_name.empty()) {
    Time t = Time::Date(f.year, f.month, f.day, f.hour, f.min, f.sec, f.nsec, Zone::UTC());
    if (auto offset = local.LookupAbbrev(f.zone_name, t.Unix()))
      return t.Add(-int64_t{*offset} * 1000000000).In(local);
    // An unknown abbreviation keeps its name with offset zero, except that "GMT+3" says its hours.
    int offset = 0;
    if (f.zone_name.size() > 3 && f.zone_name.substr(0, 3) == "GMT") {
      int64_t hours = 0;
      Atoi(f.zone_name.substr(3), hours);
      offset = static_cast<int>(hours) * 3600;
    }
    return t.In(Zone::Fixed(std::string(f.zone_name), offset));
  }
  return Time::Date(f.year, f.month, f.day, f.hour, f.min, f.sec, f.nsec, default_zone);
}

Result<Time> Parse(std::string_view layout, std::string_view value, const Zone& default_zone,
                   const Zone& local) {
  const std::string_view alayout = layout, avalue = value;
  std::string range_err;
  ParsedFields f;

  for (;;) {
    Chunk ch = NextChunk(layout);
    std::string_view stdstr = layout.substr(ch.prefix.size(), layout.size() - ch.prefix.size() - ch.suffix.size());
    if (!Skip(value, ch.prefix)) return NewParseError(alayout, avalue, ch.prefix, value, "");
    if (ch.std == 0) {
      if (!value.empty())
        return NewParseError(alayout, avalue, "", value, ": extra text: " + QuoteWithHexEscapes(value));
      break;
    }
    layout = ch.suffix;
    const std::string_view hold = value;
    const bool ok = ParseElement(ch.std, value, layout, f, range_err);
    if (!range_err.empty())
      return NewParseError(alayout, avalue, stdstr, value, ": " + range_err + " out of range");
    if (!ok) return NewParseError(alayout, avalue, stdstr, hold, "");
  }
  if (Error err = ResolveDate(f, alayout, avalue, value)) return err;
  return ResolveZone(f, default_zone, local);
}

}  // namespace

Result<Time> ParseTime(std::string_view layout, std::string_view value) {
  return Parse(layout, value, Zone::UTC(), Zone::Local());
}

Result<Time> ParseTimeInLocation(std::string_view layout, std::string_view value, const Zone& zone) {
  return Parse(layout, value, zone, zone);
}

Result<std::string> MarshalTimeText(const Time& t) {
  std::string b = FormatTime(t, kRFC3339Nano);
  // Not every time is valid RFC 3339: the year must be four digits and the offset hour below 24.
  if (b.size() < 5 || b[4] != '-') return Error::New("Time.MarshalText: year outside of range [0,9999]");
  if (b.back() != 'Z') {
    char c = b[b.size() - 6];
    int hour = (b[b.size() - 5] - '0') * 10 + (b[b.size() - 4] - '0');
    if ((c >= '0' && c <= '9') || hour >= 24)
      return Error::New("Time.MarshalText: timezone hour outside of range [0,23]");
  }
  return b;
}

namespace {

// The form the server writes, "2006-01-02T15:04:05[.fraction of 1 to 9 digits]Z", with every field in
// range, is read without the layout machinery; anything else (an offset, a field out of range) is left
// to ParseTime, which gives its error. Listings carry a few of these per record.
constexpr time::UtcTimeForms kServerStamp{.zero_offset = {}, .t_separator = true, .blank_separator = false};

}  // namespace

Result<Time> UnmarshalTimeText(std::string_view s) {
  if (std::optional<Time> stamp = time::ParseUtcTimeFast(s, kServerStamp)) return *stamp;
  auto t = ParseTime(kRFC3339, s);
  if (!t) return t;
  // Checks the layout cannot express. A successful parse guarantees "2006-01-02T" and a zone at the end.
  auto num2 = [](std::string_view d) { return (d[0] - '0') * 10 + (d[1] - '0'); };
  constexpr size_t kDateT = 11;  // len("2006-01-02T")
  if (s[kDateT + 1] == ':') return NewParseError(kRFC3339, s, "15", s.substr(kDateT, 1), "");
  if (s.size() > 19 && s[19] == ',') return NewParseError(kRFC3339, s, ".", ",", "");
  if (s.back() != 'Z') {
    std::string_view zone = s.substr(s.size() - 6);
    if (num2(zone.substr(1)) >= 24)
      return NewParseError(kRFC3339, s, "Z07:00", zone, ": timezone hour out of range");
    if (num2(zone.substr(4)) >= 60)
      return NewParseError(kRFC3339, s, "Z07:00", zone, ": timezone minute out of range");
  }
  return t;
}

}  // namespace qv::text
