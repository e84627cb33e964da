#include "domain/snapshots/snapshot_name.h"

#include <limits>

#include <fmt/format.h>

#include "foundation/json/json.h"
#include "foundation/text/number.h"

namespace qv::snapshots {
namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool Digits(std::string_view s, int& out) {
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

time::Time PyPIDate(std::string_view name) {
  std::optional<int64_t> parsed = text::ParseDecimalInt64(name);
  if (!parsed || *parsed == 0) return {};
  int64_t seconds = *parsed;
  // A count within a day of either end of the 64-bit range names a day that the seconds cannot hold
  // whole (near the lower end its midnight lies below the range); it gives no date, as a name that
  // does not parse.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  if (seconds < kMin + kSecondsPerDay || seconds > kMax - kSecondsPerDay) return {};
  int64_t days = seconds / kSecondsPerDay;
  if (seconds % kSecondsPerDay < 0) --days;  // floor, for times before 1970
  return time::Time::FromUnix(days * kSecondsPerDay);
}

// time.Parse("20060102", name): four digits of year, then month and day of two digits each, all
// in range.
time::Time CRANDate(std::string_view name) {
  int year = 0, month = 0, day = 0;
  if (name.size() != 8 || !Digits(name.substr(0, 4), year) ||
      !Digits(name.substr(4, 2), month) || !Digits(name.substr(6, 2), day))
    return {};
  if (month < 1 || month > 12 || day < 1 || day > time::DaysInMonth(month, year)) return {};
  return time::Time::Date(year, month, day, 0, 0, 0, 0, time::Zone::UTC());
}

struct SnapshotNameFields {
  std::string Name;
  int16_t Type = 0;
  QV_RECORD(SnapshotNameFields, QV_FIELD(Name, "", ""), QV_FIELD(Type, "", ""))
};

}  // namespace

time::Time SnapshotName::ToDate() const {
  switch (Type.value()) {
    case kinds::kPyPI.value(): return PyPIDate(Name);
    case kinds::kCRAN.value(): return CRANDate(Name);
    default: return {};
  }
}

std::string SnapshotName::String() const {
  time::Time t = ToDate();
  if (t.IsZero()) return Name;
  time::Civil c = t.Fields();
  std::string year = c.year < 0 ? fmt::format("-{:04}", -c.year) : fmt::format("{:04}", c.year);
  return fmt::format("{}-{:02}-{:02}", year, c.month, c.day);
}

void SnapshotName::WriteJSON(json::Writer& w) const { w.Raw(Name); }

Error SnapshotName::ReadJSON(const json::Node& n) {
  if (n.is_null()) return {};
  if (n.kind() != json::Kind::kObject) return json::TypeError(std::string(n.KindName()), "rsf.SnapshotName");
  SnapshotNameFields f{Name, Type.value()};
  Error err = json::Read(n, f);
  Name = f.Name;
  Type = f.Type;
  return err;
}

}  // namespace qv::snapshots
