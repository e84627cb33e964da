// The terminal progress display of the copy and the verification: one line per table with its name
// and "done / total" counters, removed when complete. It draws only when standard output is a
// terminal, so that logs and pipes keep the plain progress lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <string>

namespace qv::migration {

class ProgressDisplay;

// One table's line: its count toward the total, which several copying threads may move on at once.
class ProgressBar {
 public:
  void Increment();
  // Moves the count on by n; safe when several threads write parts of one table.
  void Advance(std::int64_t n);
  void SetCurrent(std::int64_t n);
  std::int64_t Current() const;

 private:
  friend class ProgressDisplay;
  ProgressBar(ProgressDisplay& owner, std::string label, std::int64_t total)
      : owner_(&owner), label_(std::move(label)), total_(total) {}
  ProgressDisplay* owner_;
  std::string label_;
  std::int64_t total_;
  std::int64_t current_ = 0;
};

// The lines of every table, drawn together while the work runs when drawing is on.
class ProgressDisplay {
 public:
  // name_width: the names are padded to it. Drawing goes to out when draw is set.
  ProgressDisplay(size_t name_width, bool draw, std::FILE* out = stdout);
  // Whether standard output is a terminal.
  static bool StdoutIsTerminal();

  ProgressBar* AddBar(const std::string& name, std::int64_t total);
  // Clears what was drawn; bars stay valid until the display is destroyed.
  void Wait();

 private:
  friend class ProgressBar;
  void Update(ProgressBar& bar, std::int64_t n);
  void UpdateLocked(ProgressBar& bar, std::int64_t n);
  void DrawLocked();

  mutable std::mutex mu_;
  size_t width_;
  bool draw_;
  std::FILE* out_;
  std::list<ProgressBar> bars_;
  size_t drawn_lines_ = 0;
};

}  // namespace qv::migration
