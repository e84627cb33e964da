// Test support for the printers of commands: runs a printer under one --output-format value and
// returns what it wrote, expecting the write to succeed; builds the source records they print.
#pragma once

#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "commands/process.h"
#include "domain/records/source_records.h"

namespace qv::commands {

// Sets --output-format for one scope and puts the default back.
class Format {
 public:
  explicit Format(std::string f) { Globals().output_format = std::move(f); }
  ~Format() { Globals().output_format = "human"; }
  Format(const Format&) = delete;
  Format& operator=(const Format&) = delete;
};

// What print(out) writes with the given format; print returns an Error that must be empty.
template <class F>
std::string Printed(const std::string& format, F print) {
  Format f(format);
  std::ostringstream out;
  EXPECT_FALSE(print(out));
  return out.str();
}

// A source record with the fields the printers show.
inline records::SourceRecord Src(std::uint64_t id, std::string name, source::SourceType type,
                                 std::string snapshot = "", bool strict = false, bool no_archived = false,
                                 std::string bioc = "") {
  records::SourceRecord s;
  s.Id = id;
  s.Name = std::move(name);
  s.Type = type;
  s.Snapshot = std::move(snapshot);
  s.Strict = strict;
  s.NoArchived = no_archived;
  s.BiocVersion = std::move(bioc);
  return s;
}

}  // namespace qv::commands
