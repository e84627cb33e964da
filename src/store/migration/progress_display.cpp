#include "store/migration/progress_display.h"

#include <unistd.h>

#include <fmt/format.h>

namespace qv::migration {

void ProgressBar::Increment() { Advance(1); }

void ProgressBar::Advance(std::int64_t n) {
  std::lock_guard lock(owner_->mu_);
  owner_->UpdateLocked(*this, current_ + n);
}

void ProgressBar::SetCurrent(std::int64_t n) { owner_->Update(*this, n); }

std::int64_t ProgressBar::Current() const {
  std::lock_guard lock(owner_->mu_);
  return current_;
}

ProgressDisplay::ProgressDisplay(size_t name_width, bool draw, std::FILE* out)
    : width_(name_width), draw_(draw), out_(out) {}

bool ProgressDisplay::StdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

ProgressBar* ProgressDisplay::AddBar(const std::string& name, std::int64_t total) {
  std::lock_guard lock(mu_);
  std::string label = name;
  if (label.size() < width_) label.append(width_ - label.size(), ' ');
  bars_.push_back(ProgressBar(*this, std::move(label), total));
  DrawLocked();
  return &bars_.back();
}

void ProgressDisplay::Update(ProgressBar& bar, std::int64_t n) {
  std::lock_guard lock(mu_);
  UpdateLocked(bar, n);
}

void ProgressDisplay::UpdateLocked(ProgressBar& bar, std::int64_t n) {
  const bool was_complete = bar.current_ >= bar.total_;
  const std::int64_t before = bar.current_;
  bar.current_ = n;
  // Redraw on completion and whenever the count moves into another of about a hundred steps over the
  // bar's run (either way), not for every row; a batch moves it by many rows at once.
  const std::int64_t step = bar.total_ / 100 + 1;
  if ((bar.current_ >= bar.total_ && !was_complete) || n / step != before / step) DrawLocked();
}

void ProgressDisplay::DrawLocked() {
  if (!draw_) return;
  std::string frame;
  for (size_t i = 0; i < drawn_lines_; ++i) frame += "\x1b[1A\x1b[2K";
  drawn_lines_ = 0;
  for (const ProgressBar& b : bars_) {
    if (b.current_ >= b.total_) continue;
    const int cells = 20;
    const int filled = b.total_ > 0 ? static_cast<int>(b.current_ * cells / b.total_) : 0;
    frame += fmt::format("{} {} / {} [{}{}]\n", b.label_, b.current_, b.total_,
                         std::string(static_cast<size_t>(filled), '='),
                         std::string(static_cast<size_t>(cells - filled), ' '));
    ++drawn_lines_;
  }
  std::fputs(frame.c_str(), out_);
  std::fflush(out_);
}

void ProgressDisplay::Wait() {
  std::lock_guard lock(mu_);
  if (!draw_) return;
  std::string frame;
  for (size_t i = 0; i < drawn_lines_; ++i) frame += "\x1b[1A\x1b[2K";
  drawn_lines_ = 0;
  std::fputs(frame.c_str(), out_);
  std::fflush(out_);
}

}  // namespace qv::migration
