// Snapshot names as the snapshot readers give them (seconds since the epoch for PyPI, YYYYMMDD for
// CRAN) with their date reading, and the per-snapshot counts and package actions.
#pragma once

#include <cstdint>
#include <string>

#include "kinds/reader_type.h"
#include "foundation/errors.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"

namespace qv::snapshots {

// A snapshot's name and the reader kind that gave it.
struct SnapshotName {
  std::string Name;
  kinds::ReaderType Type;

  // Midnight UTC of the snapshot's day; the zero time when the name does not read as a date of its
  // reader kind (a PyPI name of 0 included) or the kind has no dated names.
  time::Time ToDate() const;
  // "2024-03-15" from ToDate; the name itself when ToDate gives the zero time.
  std::string String() const;
  const std::string& RawString() const { return Name; }

  // The name's characters as they are, unquoted: digit names become JSON numbers. A name that is not
  // a JSON value fails the write. Reading takes the record form {"Name": ..., "Type": ...}, the only
  // one the type has besides its own written form.
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "rsf.SnapshotName"; }
};

// One snapshot with its counts of additions, updates and deletions.
struct Snapshot {
  SnapshotName Name;
  int64_t Adds = 0;
  int64_t Updates = 0;
  int64_t Deletes = 0;

  QV_RECORD(Snapshot,
            QV_FIELD(Name, "", ""),
            QV_FIELD(Adds, "", ""),
            QV_FIELD(Updates, "", ""),
            QV_FIELD(Deletes, "", ""))
};

// One package and the action a snapshot took on it.
struct SnapshotPackage {
  std::string Name;
  std::string Version;
  std::string Action;

  QV_RECORD(SnapshotPackage,
            QV_FIELD(Name, "", ""),
            QV_FIELD(Version, "", ""),
            QV_FIELD(Action, "", ""))
};

}  // namespace qv::snapshots
